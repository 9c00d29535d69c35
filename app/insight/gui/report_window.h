#pragma once

#include "insight/insight_store.h"

#include <QDate>
#include <QWidget>

class CalendarHeatmap;
class Clock;
class FinishedLineChart;
class GoalBarChart;
class HabitInsightModel;
class Notifier;
class QComboBox;
class QLabel;
class QTableView;

// The growth report "成长报告": the habits of a month with their streaks, strength and rate, a
// year of a habit and of the diary as calendar heatmaps, and the goals by level and area with the
// week and month plans finished over the last year. A window of its own, made when first asked
// for; every showing reads the figures afresh.
class ReportWindow : public QWidget
{
    Q_OBJECT

public:
    ReportWindow(Database &database, const Clock &clock, Notifier &notifier, QWidget *parent = nullptr);

    // Reads the figures and shows the habits of the month of `month`, the heatmaps of its year.
    void showMonth(const QDate &month);
    QDate shownMonth() const { return month_; }

    HabitInsightModel *habitModel() const { return habitModel_; }
    CalendarHeatmap *diaryHeatmap() const { return diaryHeatmap_; }
    CalendarHeatmap *habitHeatmap() const { return habitHeatmap_; }
    GoalBarChart *goalChart() const { return goalChart_; }
    FinishedLineChart *finishedChart() const { return finishedChart_; }

signals:
    // A day of the diary heatmap was clicked: the diary page should show it.
    void diaryDayRequested(const QDate &day);

private:
    void buildControls();
    void fillYearBox();
    void chooseMonth();
    void showHabits();
    void chooseHabit(int index);
    void showHabitYear();
    void showDiaryYear();
    void showGoals();
    QDate heatmapEndDay() const;

    InsightStore store_;
    const Clock &clock_;
    Notifier &notifier_;
    InsightData data_;
    QVector<InsightRules::HabitSeries> series_;
    QDate month_;
    bool filling_ = false;

    QLabel *emptyHint_ = nullptr;
    QComboBox *yearBox_ = nullptr;
    QComboBox *monthBox_ = nullptr;
    QTableView *habitTable_ = nullptr;
    HabitInsightModel *habitModel_ = nullptr;
    QComboBox *habitBox_ = nullptr;
    CalendarHeatmap *habitHeatmap_ = nullptr;
    QLabel *monthRates_ = nullptr;
    CalendarHeatmap *diaryHeatmap_ = nullptr;
    QLabel *diarySummary_ = nullptr;
    QComboBox *levelBox_ = nullptr;
    GoalBarChart *goalChart_ = nullptr;
    FinishedLineChart *finishedChart_ = nullptr;
};
