#pragma once

#include "insight/gui/chart_widget.h"
#include "insight/insight_rules.h"

#include <QDate>
#include <QVector>

// A calendar heatmap: 53 weeks of 7 days (Monday on top), months named above their first week,
// each day a square shaded by its value. Hovering a day shows its date and value; a left click
// on a day up to today reports it. Days after today are left empty.
class CalendarHeatmap : public ChartWidget
{
    Q_OBJECT

public:
    // Diary: values are the items written (shaded against the maximum). Habit: -1 untracked,
    // 0 missed, 1 done.
    enum class Kind { Diary, Habit };

    explicit CalendarHeatmap(Kind kind, QWidget *parent = nullptr);

    // The grid ending in the week of endDay, its values (one per cell, as the rules make them),
    // the title above it and, for a habit, its name for the tips.
    void setDays(const QDate &endDay, const QDate &today, QVector<int> values, const QString &title,
                 const QString &habitName = QString());

    // Where a day is drawn (an empty rectangle for a day that is not).
    QRect cellRect(const QDate &day) const;
    // The day under a point, or an invalid date.
    QDate dayAt(const QPoint &point) const;
    // The tip of a day as hovering shows it.
    QString tipText(const QDate &day) const;
    const InsightRules::HeatmapGrid &grid() const { return grid_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void dayClicked(const QDate &day);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct Metrics {
        int cell;
        int step; // cell and gap
        int left; // room for the day names
        int titleHeight;
        int top; // first row of squares
        int legendTop;
        int height;
        int width;
    };
    Metrics metrics() const;
    QColor colourOf(int value) const;
    void setHovered(const QDate &day);

    Kind kind_;
    // Until the first setDays: a placeholder grid and no today, so that no day is drawn.
    InsightRules::HeatmapGrid grid_;
    QDate today_;
    QVector<int> values_;
    QString title_;
    QString habitName_;
    QDate hovered_;
};
