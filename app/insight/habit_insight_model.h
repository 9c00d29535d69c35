#pragma once

#include "insight/insight_rules.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QVector>

// The habits of one month with their figures: a row per habit name of that month (in the order
// of the rows given), the columns below. Display texts are the report's; Qt::UserRole gives the
// plain number (the rate as a fraction, -1 when the month has no counted day).
class HabitInsightModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, CurrentColumn, BestColumn, StrengthColumn, MonthColumn, ColumnCount };

    struct Row {
        InsightRules::HabitSeries series;
        InsightRules::HabitInsight insight;
    };

    explicit HabitInsightModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    // The habits whose month is `monthFirst`, with their series over every row of `all`.
    void setHabits(const QVector<InsightRules::HabitMonth> &all, const QDate &monthFirst, const QDate &today);
    const QVector<Row> &habits() const { return rows_; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVector<Row> rows_;
};
