#pragma once

#include "insight/gui/chart_widget.h"
#include "insight/insight_rules.h"

#include <QVector>
#include <array>

// Goals by area: one stacked bar per life area (finished at the bottom, open above, cancelled on
// top) with the area's average progress under its name. Hovering a bar shows its counts.
class GoalBarChart : public ChartWidget
{
    Q_OBJECT

public:
    explicit GoalBarChart(QWidget *parent = nullptr);

    // `scope` names the levels counted in the tips ("全部层级", "月计划").
    void setCounts(const QString &title, const QString &scope,
                   const std::array<InsightRules::AreaCounts, InsightRules::kAreas> &counts);
    // The whole bar of area 1 to 6 as drawn (its full height for an empty area).
    QRect barRect(int area) const;
    // The tip of a bar as hovering shows it.
    QString tipText(int area) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect plotRect() const;
    int axisMaximum() const;

    QString title_;
    QString scope_;
    std::array<InsightRules::AreaCounts, InsightRules::kAreas> counts_{};
};

// Week and month plans finished per period over the last year: one line per week, one per month.
class FinishedLineChart : public ChartWidget
{
    Q_OBJECT

public:
    explicit FinishedLineChart(QWidget *parent = nullptr);

    void setSeries(const QVector<InsightRules::PeriodCount> &weeks, const QVector<InsightRules::PeriodCount> &months);
    // Where the point of week i (0 oldest) and month i is drawn.
    QPoint weekPoint(int i) const;
    QPoint monthPoint(int i) const;
    // The tip of the point nearest to `point` within reach, empty without one.
    QString tipAt(const QPoint &point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect plotRect() const;
    int axisMaximum() const;
    int xOf(const QDate &day) const;
    int yOf(int count) const;
    QDate firstDay() const;
    QDate endDay() const;

    QVector<InsightRules::PeriodCount> weeks_;
    QVector<InsightRules::PeriodCount> months_;
};

// The top of a count axis: a round number at or above `value` with four or five steps.
int niceAxisMaximum(int value);
int niceAxisStep(int maximum);
