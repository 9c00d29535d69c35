/*
 * Table model of one month's habits. setHabits makes one row for each distinct trimmed name among
 * that month's HabitMonth entries, builds the habit's series from all months and its insight, and
 * swaps the rows in inside a model reset. data gives display text (streaks in days, strength as a
 * percent, the month as done/counted with its rate) and gives the raw numbers under Qt::UserRole.
 * headerData supplies the captions and tool tips for the columns.
 */
#include "insight/habit_insight_model.h"

#include <QSet>

using namespace InsightRules;

void HabitInsightModel::setHabits(const QVector<HabitMonth> &all, const QDate &monthFirst, const QDate &today)
{
    const QDate month(monthFirst.year(), monthFirst.month(), 1);
    QVector<Row> rows;
    // Names are trimmed, so entries that differ only in surrounding spaces share one row; the
    // first matching entry in `all` fixes the row order.
    QSet<QString> seen;
    for (const HabitMonth &habit : all) {
        const QString name = habit.name.trimmed();
        if (habit.monthFirst != month || seen.contains(name))
            continue;
        seen.insert(name);
        Row row;
        // seriesOf receives the whole list rather than one month, so streaks can run across months
        // under the same name.
        row.series = seriesOf(all, name);
        row.insight = habitInsight(row.series, month, today);
        rows.append(std::move(row));
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int HabitInsightModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HabitInsightModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HabitInsightModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid indexes and any index with a valid parent, since the table is flat.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = rows_.at(index.row());
    const HabitInsight &insight = row.insight;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn:
            return row.series.name;
        case CurrentColumn:
            return QString(QString::number(insight.currentStreak) + QStringLiteral("天"));
        case BestColumn:
            return QString(QString::number(insight.bestStreak) + QStringLiteral("天"));
        case StrengthColumn:
            return percentText(insight.strength);
        case MonthColumn:
            // A month without known figures shows a dash, and under UserRole it gives −1.0 instead
            // of a rate.
            if (!insight.month.known())
                return QStringLiteral("—");
            return QStringLiteral("%1/%2天 %3")
                .arg(insight.month.done)
                .arg(insight.month.counted)
                .arg(percentText(insight.month.rate()));
        }
        break;
    case Qt::UserRole:
        switch (index.column()) {
        case NameColumn:
            return row.series.name;
        case CurrentColumn:
            return insight.currentStreak;
        case BestColumn:
            return insight.bestStreak;
        case StrengthColumn:
            return insight.strength;
        case MonthColumn:
            return insight.month.known() ? insight.month.rate() : -1.0;
        }
        break;
    case Qt::TextAlignmentRole:
        // The name is left-aligned; every figure column is centred.
        return QVariant::fromValue(index.column() == NameColumn ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    default:
        break;
    }
    return {};
}

QVariant HabitInsightModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and sections out of range fall back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole) {
        // The array is indexed by section, so its order must follow the column enum from
        // NameColumn to MonthColumn.
        static const QString captions[ColumnCount] = {QStringLiteral("习惯"), QStringLiteral("当前连续"),
                                                      QStringLiteral("最长连续"), QStringLiteral("习惯强度"),
                                                      QStringLiteral("本月完成")};
        return captions[section];
    }
    if (role == Qt::ToolTipRole) {
        switch (section) {
        case CurrentColumn:
            return QStringLiteral("到本月底（本月到今天）为止连续完成的天数；今天还没打卡不算中断");
        case BestColumn:
            return QStringLiteral("到本月底为止最长的连续完成天数，跨月同名习惯连在一起算");
        case StrengthColumn:
            return QStringLiteral("每天完成与否的加权平均，越近的日子分量越重：连续14天中断强度减半");
        case MonthColumn:
            return QStringLiteral("本月完成天数/已过天数");
        default:
            break;
        }
    }
    return {};
}
