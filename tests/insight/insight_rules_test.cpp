/*
 * Tests the pure InsightRules functions on hand-built values, with no database. Monthly habit rows
 * are merged by name into a day-by-day series. From a series the rules derive the current and best
 * streaks, a strength score that halves after 14 missed days, per-month completion rates, and a
 * one-pass set of monthly figures that must match the month-by-month ones. Further functions cover
 * a 53-week heatmap grid with its cell values and shades, counts of plans by level and area,
 * finished week and month plans per period, and percent text.
 */
#include "insight/insight_rules.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace InsightRules;

namespace {

// A record whose days `from` to `to` (counting from 1) are "1", padded with "0" to 93 characters.
QString doneDays(int from, int to, int length = 93)
{
    QString record(length, QLatin1Char('0'));
    // Marks past the record's length are dropped, so doneDays(1, 40, 40) fills all 40 characters.
    for (int day = from; day <= to && day <= length; ++day)
        record[day - 1] = QLatin1Char('1');
    return record;
}

// A row holds a name, the first day of its month, and one character per day.
HabitMonth row(const QString &name, int year, int month, const QString &record)
{
    return {name, QDate(year, month, 1), record};
}

// The score after `done` days done from 0, then `missed` days missed, worked out by hand from the
// half-life: 14 days done reach 1 - 2^-1, each 14 days missed halve what is there.
double handWorked(int done, int missed)
{
    // For example, handWorked(14, 0) is 0.5, handWorked(14, 14) is 0.25 and handWorked(28, 0) is
    // 0.75.
    return (1.0 - std::pow(0.5, done / 14.0)) * std::pow(0.5, missed / 14.0);
}

// Used as "today" when no day should still be open.
const QDate kLongAfter(2030, 1, 1);

TEST(HabitStrength, HalfLifeIsFourteenDays)
{
    const double alpha = strengthAlpha();
    // That is 1 - 2^(-1/14): 2^(-1/14) is about 0.951696, which leaves 0.048304.
    EXPECT_NEAR(alpha, 0.048304, 1e-6);
    // Fourteen steps toward zero leave exactly half the score.
    EXPECT_NEAR(std::pow(1.0 - alpha, kStrengthHalfLifeDays), 0.5, 1e-12);
}

// asOf is the day the figures are taken on, and today is the day that is still open. A strength
// below 0 means the score is not checked.
struct Case {
    const char *what;
    QVector<HabitMonth> rows;
    QString name;
    QDate asOf;
    QDate today;
    int current;
    int best;
    double strength;
};

TEST(HabitInsightRules, StreaksAndStrengthOnHandWorkedSeries)
{
    const QString run = QStringLiteral("跑步");
    const QString morningRun = QStringLiteral("晨跑");
    // Worked example for the case of a month without the habit. Days 18 to 31 of January leave
    // handWorked(14, 0). The untracked February adds 28 misses, giving s = handWorked(14, 28).
    // Then 14 done days in March close half the gap to 1, giving 1 - (1 - s) * 0.5. February 2013
    // has 28 days, so days 29 to 31 of its record are skipped, and the run of 31 is 28 February
    // days plus 3 in March.
    const Case cases[] = {
        {"14 days done from the 1st",
         {row(run, 2013, 1, doneDays(1, 14))},
         run,
         QDate(2013, 1, 14),
         kLongAfter,
         14,
         14,
         0.5},
        {"28 days done", {row(run, 2013, 1, doneDays(1, 28))}, run, QDate(2013, 1, 28), kLongAfter, 28, 28, 0.75},
        {"14 done, 14 missed: the score halves",
         {row(run, 2013, 1, doneDays(1, 14))},
         run,
         QDate(2013, 1, 28),
         kLongAfter,
         0,
         14,
         0.25},
        {"only the first day",
         {row(run, 2013, 1, doneDays(1, 1))},
         run,
         QDate(2013, 1, 1),
         kLongAfter,
         1,
         1,
         1.0 - std::pow(0.5, 1.0 / 14)},
        // 17 days missed leave the score at 0; then 14 in January and 14 in February.
        {"a run across the month border",
         {row(run, 2013, 1, doneDays(18, 31)), row(run, 2013, 2, doneDays(1, 14))},
         run,
         QDate(2013, 2, 14),
         kLongAfter,
         28,
         28,
         0.75},
        {"rows given newest first",
         {row(run, 2013, 2, doneDays(1, 14)), row(run, 2013, 1, doneDays(18, 31))},
         run,
         QDate(2013, 2, 14),
         kLongAfter,
         28,
         28,
         0.75},
        {"renamed in February: the new name starts afresh",
         {row(run, 2013, 1, doneDays(18, 31)), row(morningRun, 2013, 2, doneDays(1, 14))},
         morningRun,
         QDate(2013, 2, 14),
         kLongAfter,
         14,
         14,
         0.5},
        {"renamed: the old name stops at its last month, its score fades",
         {row(run, 2013, 1, doneDays(18, 31)), row(morningRun, 2013, 2, doneDays(1, 14))},
         run,
         QDate(2013, 2, 28),
         kLongAfter,
         0,
         14,
         handWorked(14, 28)},
        // February 2013 has 28 days: the marks of days 29 to 31 are not days, the run goes on
        // into March.
        {"February 2013",
         {row(run, 2013, 2, doneDays(1, 31)), row(run, 2013, 3, doneDays(1, 3))},
         run,
         QDate(2013, 3, 3),
         kLongAfter,
         31,
         31,
         handWorked(31, 0)},
        {"February 2012 has 29 days",
         {row(run, 2012, 2, doneDays(1, 31)), row(run, 2012, 3, doneDays(1, 3))},
         run,
         QDate(2012, 3, 3),
         kLongAfter,
         32,
         32,
         handWorked(32, 0)},
        {"a month without the habit breaks the run and counts as missed",
         {row(run, 2013, 1, doneDays(18, 31)), row(run, 2013, 3, doneDays(1, 14))},
         run,
         QDate(2013, 3, 14),
         kLongAfter,
         14,
         14,
         1.0 - (1.0 - handWorked(14, 28)) * 0.5},
        // Today (the 10th) is still open: it neither ends the run nor lowers the score.
        {"today not done yet",
         {row(run, 2013, 4, doneDays(1, 9))},
         run,
         QDate(2013, 4, 30),
         QDate(2013, 4, 10),
         9,
         9,
         handWorked(9, 0)},
        {"today done",
         {row(run, 2013, 4, doneDays(1, 10))},
         run,
         QDate(2013, 4, 30),
         QDate(2013, 4, 10),
         10,
         10,
         handWorked(10, 0)},
        {"yesterday missed",
         {row(run, 2013, 4, doneDays(1, 8))},
         run,
         QDate(2013, 4, 30),
         QDate(2013, 4, 10),
         0,
         8,
         handWorked(8, 1)},
        // Days after today never count, whatever the record says.
        {"a future month",
         {row(run, 2013, 4, doneDays(1, 9)), row(run, 2013, 5, doneDays(1, 31))},
         run,
         QDate(2013, 5, 31),
         QDate(2013, 4, 10),
         9,
         9,
         handWorked(9, 0)},
        {"only a future month",
         {row(run, 2013, 5, doneDays(1, 31))},
         run,
         QDate(2013, 5, 31),
         QDate(2013, 4, 10),
         0,
         0,
         0.0},
        {"an empty record", {row(run, 2013, 1, QString())}, run, QDate(2013, 1, 31), kLongAfter, 0, 0, 0.0},
        {"a short record: the days it lacks are missed",
         {row(run, 2013, 1, QStringLiteral("11"))},
         run,
         QDate(2013, 1, 16),
         kLongAfter,
         0,
         2,
         handWorked(2, 14)},
        // April has 30 days: a 40-character record's marks past the 30th are no days.
        {"a long record",
         {row(run, 2013, 4, doneDays(1, 40, 40)), row(run, 2013, 5, doneDays(2, 3))},
         run,
         QDate(2013, 5, 1),
         kLongAfter,
         0,
         30,
         handWorked(30, 1)},
        {"other characters are misses",
         {row(run, 2013, 1, QStringLiteral("1x1 1"))},
         run,
         QDate(2013, 1, 5),
         kLongAfter,
         1,
         1,
         -1.0},
        {"two rows of one name in one month add up",
         {row(run, 2013, 1, doneDays(1, 7)), row(QStringLiteral(" 跑步 "), 2013, 1, doneDays(8, 14))},
         run,
         QDate(2013, 1, 14),
         kLongAfter,
         14,
         14,
         0.5},
        {"a name no row has",
         {row(run, 2013, 1, doneDays(1, 14))},
         morningRun,
         QDate(2013, 1, 14),
         kLongAfter,
         0,
         0,
         0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the rows whose name matches go into the series; the name-trimming case shows that
        // spaces around a name still match.
        const HabitSeries series = seriesOf(c.rows, c.name);
        // The one-pass figures of every month agree with the figures of each month.
        const QVector<HabitInsight> monthly = monthlyInsights(series, c.today);
        int i = 0;
        // A name with no rows gives an invalid first date. The loop then never runs, and the check
        // after it needs monthly to be empty.
        for (QDate month = series.first; series.first.isValid() && month <= series.last();
             month = month.addMonths(1), ++i) {
            ASSERT_LT(i, monthly.size());
            // Each month is worked out again on its own, at that month's end.
            const HabitInsight one = habitInsight(series, month, c.today);
            EXPECT_EQ(monthly.at(i).currentStreak, one.currentStreak) << i;
            EXPECT_EQ(monthly.at(i).bestStreak, one.bestStreak) << i;
            EXPECT_NEAR(monthly.at(i).strength, one.strength, 1e-12) << i;
            EXPECT_EQ(monthly.at(i).month.done, one.month.done) << i;
            EXPECT_EQ(monthly.at(i).month.counted, one.month.counted) << i;
        }
        EXPECT_EQ(i, monthly.size());
        EXPECT_EQ(currentStreak(series, c.asOf, c.today), c.current);
        EXPECT_EQ(bestStreak(series, c.asOf, c.today), c.best);
        if (c.strength >= 0.0) {
            // The score is compared with a tolerance, since it is built up day by day.
            EXPECT_NEAR(strength(series, c.asOf, c.today), c.strength, 1e-9);
        }
    }
}

TEST(HabitInsightRules, ScoreOfAMixedSeriesStepByStep)
{
    // 1, 0, 1 by the formula s += a(x - s): a, a(1-a), a(1-a)^2... worked out step by step.
    const double a = strengthAlpha();
    // The record is 1, 0, 1. Day 1 gives a. Day 2 decays that to a(1-a). Day 3 adds a times the
    // gap to 1.
    const double afterThree = (a * (1 - a)) + a * (1 - a * (1 - a));
    const HabitSeries series =
        seriesOf({row(QStringLiteral("读书"), 2013, 1, QStringLiteral("101"))}, QStringLiteral("读书"));
    // The figures are taken on January 3, right after the last marked day.
    EXPECT_NEAR(strength(series, QDate(2013, 1, 3), kLongAfter), afterThree, 1e-12);
}

TEST(HabitInsightRules, SeriesAreKeptApartByNameInOrderOfTheirFirstMonth)
{
    // The rows are given out of date order, and 读书 has two months with a gap between them.
    const QVector<HabitSeries> series = habitSeries({
        row(QStringLiteral("读书"), 2013, 3, doneDays(1, 2)),
        row(QStringLiteral("早起"), 2013, 1, doneDays(1, 1)),
        row(QStringLiteral("读书"), 2013, 1, doneDays(5, 5)),
        row(QStringLiteral("冥想"), 2013, 2, QString()),
    });
    // The three names become three series, and 冥想 counts even though its record is empty.
    ASSERT_EQ(series.size(), 3);
    // Both 读书 and 早起 first appear in January, and the expected order puts 读书 first.
    EXPECT_EQ(series.at(0).name, QStringLiteral("读书"));
    EXPECT_EQ(series.at(1).name, QStringLiteral("早起"));
    EXPECT_EQ(series.at(2).name, QStringLiteral("冥想"));
    // January to March, February untracked.
    const HabitSeries &reading = series.at(0);
    // first is day 1 of the earliest month, and last() is the final day of the latest month.
    EXPECT_EQ(reading.first, QDate(2013, 1, 1));
    EXPECT_EQ(reading.last(), QDate(2013, 3, 31));
    EXPECT_EQ(reading.on(QDate(2013, 1, 5)), Day::Done);
    EXPECT_EQ(reading.on(QDate(2013, 1, 6)), Day::Missed);
    // February has no row, so its days are untracked, not missed.
    EXPECT_EQ(reading.on(QDate(2013, 2, 14)), Day::Untracked);
    EXPECT_EQ(reading.on(QDate(2013, 3, 2)), Day::Done);
    // Days outside the series' months are untracked too.
    EXPECT_EQ(reading.on(QDate(2012, 12, 31)), Day::Untracked);
    EXPECT_EQ(reading.on(QDate(2013, 4, 1)), Day::Untracked);
}

TEST(HabitInsightRules, CompletionRatePerMonth)
{
    const QString name = QStringLiteral("跑步");
    // March has no row, and today falls inside April.
    const QVector<HabitMonth> rows = {
        row(name, 2013, 1, doneDays(1, 31)),
        row(name, 2013, 2, doneDays(1, 7)),
        row(name, 2013, 4, doneDays(1, 5)),
        row(name, 2013, 5, doneDays(1, 31)),
    };
    const HabitSeries series = seriesOf(rows, name);
    const QDate today(2013, 4, 10);
    struct RateCase {
        QDate month;
        int done;
        int counted;
    };
    // April counts 9 days, because the 10th is today and still open. Months after today, or before
    // the first row, count nothing.
    const RateCase cases[] = {
        {QDate(2013, 1, 1), 31, 31}, {QDate(2013, 2, 1), 7, 28}, // February 2013: 28 days
        {QDate(2013, 3, 1), 0, 0},                               // no row in March
        {QDate(2013, 4, 1), 5, 9},                               // up to yesterday: today is still open
        {QDate(2013, 5, 1), 0, 0},                               // a future month
        {QDate(2012, 12, 1), 0, 0},                              // before the first row
    };
    for (const RateCase &c : cases) {
        SCOPED_TRACE(c.month.toString(Qt::ISODate).toStdString());
        const MonthRate rate = monthRate(series, c.month, today);
        EXPECT_EQ(rate.done, c.done);
        EXPECT_EQ(rate.counted, c.counted);
        // known() is true only when at least one day was counted.
        EXPECT_EQ(rate.known(), c.counted > 0);
    }
    // 7 done out of 28 counted.
    EXPECT_DOUBLE_EQ(monthRate(series, QDate(2013, 2, 1), today).rate(), 0.25);

    // The figures of a month are taken at that month's end.
    const HabitInsight february = habitInsight(series, QDate(2013, 2, 1), today);
    EXPECT_EQ(february.currentStreak, 0);
    EXPECT_EQ(february.bestStreak, 38);
    EXPECT_EQ(february.month.done, 7);
    // The untracked March broke the 38-day run, so April's 5 days do not extend it.
    const HabitInsight april = habitInsight(series, QDate(2013, 4, 1), today);
    EXPECT_EQ(april.currentStreak, 0) << "the 6th to the 9th were missed";
    EXPECT_EQ(april.bestStreak, 38);
}

TEST(Heatmap, FiftyThreeWeeksEndingInTheWeekOfTheEndDay)
{
    // 15 June 2025 is a Sunday: the last column ends on it; the first starts on Monday 10 June 2024.
    const HeatmapGrid grid(QDate(2025, 6, 15));
    // The end day's week began on June 9, 2025, and 52 weeks (364 days) earlier is June 10, 2024.
    EXPECT_EQ(grid.firstDay(), QDate(2024, 6, 10));
    EXPECT_EQ(grid.firstDay().dayOfWeek(), 1);
    EXPECT_EQ(grid.lastDay(), QDate(2025, 6, 15));
    // A cell is (column, row): column 0 to 52 counts weeks, and row 0 is Monday while row 6 is
    // Sunday.
    EXPECT_EQ(grid.cellOf(QDate(2025, 6, 15)), QPoint(52, 6));
    EXPECT_EQ(grid.cellOf(QDate(2024, 6, 10)), QPoint(0, 0));
    // Days outside the grid give (-1, -1).
    EXPECT_EQ(grid.cellOf(QDate(2024, 6, 9)), QPoint(-1, -1));
    EXPECT_EQ(grid.cellOf(QDate(2025, 6, 16)), QPoint(-1, -1));
    // June 10, 2024 plus 21 days is July 1.
    EXPECT_EQ(grid.dateAt(3, 0), QDate(2024, 7, 1));
    EXPECT_EQ(grid.dateAt(52, 0), QDate(2025, 6, 9));

    // A Wednesday end day: the rest of its week is in the grid too.
    const HeatmapGrid wednesday(QDate(2025, 6, 11));
    // The grid always runs to the Sunday of the end day's week.
    EXPECT_EQ(wednesday.lastDay(), QDate(2025, 6, 15));

    const QVector<HeatmapGrid::MonthLabel> labels = grid.monthLabels();
    // In this grid each label sits at the column holding the 1st of its month: July 1, 2024 falls
    // in column 3 and June 1, 2025 in column 50. June 2024 began before the grid, which leaves 12
    // labels.
    ASSERT_EQ(labels.size(), 12);
    EXPECT_EQ(labels.first().column, 3);
    EXPECT_EQ(labels.first().month, 7);
    EXPECT_EQ(labels.last().column, 50);
    EXPECT_EQ(labels.last().month, 6);
}

TEST(Heatmap, EveryDayOfAYearShowsInItsOwnOrThePreviousYearsGrid)
{
    // A year's grid ends in the week of 31 December; 1 January 2012, a Sunday, falls in the last
    // column of the grid of 2011.
    for (const int year : {2011, 2012, 2013, 2016, 2020, 2024, 2028}) {
        const HeatmapGrid own(QDate(year, 12, 31));
        const HeatmapGrid previous(QDate(year - 1, 12, 31));
        // Every day of the year must fall in one of the two grids.
        for (QDate day(year, 1, 1); day.year() == year; day = day.addDays(1))
            ASSERT_TRUE(own.indexOf(day) >= 0 || previous.indexOf(day) >= 0) << day.toString().toStdString();
    }
    // 2011's grid ends on Sunday, January 1, 2012, so that day takes its last cell.
    EXPECT_EQ(HeatmapGrid(QDate(2011, 12, 31)).cellOf(QDate(2012, 1, 1)), QPoint(52, 6));
}

TEST(Heatmap, ValuesPerCell)
{
    const HeatmapGrid grid(QDate(2025, 6, 15));
    // The input is (day, count) pairs, and the pair dated before the grid is dropped.
    const QVector<int> diary = diaryValues(grid, {{QDate(2025, 6, 15), 22},
                                                  {QDate(2024, 6, 10), 3},
                                                  {QDate(2024, 6, 9), 5}, // before the grid
                                                  {QDate(2025, 1, 1), 7}});
    // There is one value per cell, in the same order as indexOf.
    ASSERT_EQ(diary.size(), HeatmapGrid::kCells);
    EXPECT_EQ(diary.at(grid.indexOf(QDate(2025, 6, 15))), 22);
    EXPECT_EQ(diary.at(0), 3);
    EXPECT_EQ(diary.at(grid.indexOf(QDate(2025, 1, 1))), 7);
    int sum = 0;
    for (const int value : diary)
        sum += value;
    // 22 + 3 + 7: the value 5 that falls outside the grid does not count.
    EXPECT_EQ(sum, 32);

    const HabitSeries series = seriesOf({row(QStringLiteral("早起"), 2025, 5, doneDays(2, 3))}, QStringLiteral("早起"));
    const QVector<int> habit = habitValues(grid, series);
    // -1 marks an untracked day, 0 a missed day and 1 a done day.
    EXPECT_EQ(habit.at(grid.indexOf(QDate(2025, 4, 30))), -1);
    EXPECT_EQ(habit.at(grid.indexOf(QDate(2025, 5, 1))), 0);
    EXPECT_EQ(habit.at(grid.indexOf(QDate(2025, 5, 2))), 1);
    EXPECT_EQ(habit.at(grid.indexOf(QDate(2025, 5, 3))), 1);
    EXPECT_EQ(habit.at(grid.indexOf(QDate(2025, 5, 31))), 0);
    EXPECT_EQ(habit.at(grid.indexOf(QDate(2025, 6, 1))), -1);
}

TEST(Heatmap, ShadeLevels)
{
    // With a maximum of 22, the levels match 4 * value / maximum rounded up and capped at 4: 5
    // gives 0.91 (level 1), 6 gives 1.09 (level 2), and 17 gives 3.09 (level 4). Values of zero or
    // below, or a maximum of 0, give level 0.
    const std::tuple<int, int, int> cases[] = {
        {0, 22, 0},  {1, 22, 1},  {5, 22, 1},  {6, 22, 2}, {11, 22, 2}, {12, 22, 3}, {16, 22, 3},
        {17, 22, 4}, {22, 22, 4}, {30, 22, 4}, {1, 1, 4},  {0, 1, 0},   {-1, 1, 0},  {3, 0, 0},
    };
    for (const auto &[value, maximum, level] : cases)
        EXPECT_EQ(shadeLevel(value, maximum), level) << value << " of " << maximum;
}

TEST(GoalRules, StateOfAPlan)
{
    // The finished state string wins at pace 0.99 and the cancelled one wins even at pace 1.0.
    // Under any other state, including an empty one, only a pace of at least 1.0 finishes the
    // plan, so 0.999 stays open.
    const std::tuple<const char *, double, PlanState> cases[] = {
        {"正常", 0.5, PlanState::Open},      {"正常", 1.0, PlanState::Finished},  {"完成", 0.99, PlanState::Finished},
        {"取消", 1.0, PlanState::Cancelled}, {"取消", 0.0, PlanState::Cancelled}, {"", 0.0, PlanState::Open},
        {"正常", 0.999, PlanState::Open},
    };
    for (const auto &[state, pace, expected] : cases)
        EXPECT_EQ(planState(QString::fromUtf8(state), pace), expected) << state << " " << pace;
}

TEST(GoalRules, CountsPerLevelAndArea)
{
    const QDate day(2025, 1, 6);
    // The fields are level, area, state, pace and start. Level 0, area 0 and area 100 are left
    // out, and so is level 9, since only the first six plans are counted.
    const QVector<PlanFact> plans = {
        {7, 1, QStringLiteral("正常"), 0.2, day},
        {7, 1, QStringLiteral("完成"), 0.99, day},
        {7, 1, QStringLiteral("正常"), 1.0, day},
        {7, 1, QStringLiteral("取消"), 0.5, day},
        {8, 6, QStringLiteral("正常"), 0.4, day},
        {1, 6, QStringLiteral("正常"), 1.5, day},   // progress past 100 % counts as 100 %
        {0, 0, QStringLiteral("正常"), 0.0, day},   // the root
        {0, 100, QStringLiteral("正常"), 0.0, day}, // a habit
        {5, 100, QStringLiteral("正常"), 0.0, day},
        {9, 1, QStringLiteral("正常"), 0.0, day},
    };
    const GoalTable table = goalCounts(plans);
    // Areas count from 1, so area 1 is at index 0 and area 6 at index 5.
    const AreaCounts &career = table[7][0];
    EXPECT_EQ(career.open, 1);
    EXPECT_EQ(career.finished, 2);
    EXPECT_EQ(career.cancelled, 1);
    // Cancelled and finished plans count in the average too.
    EXPECT_NEAR(career.averagePace(), (0.2 + 0.99 + 1.0 + 0.5) / 4, 1e-12);
    EXPECT_EQ(table[8][5].open, 1);
    EXPECT_NEAR(table[8][5].averagePace(), 0.4, 1e-12);
    EXPECT_EQ(table[1][5].finished, 1);
    // A pace of 1.5 counts as 1.0.
    EXPECT_NEAR(table[1][5].averagePace(), 1.0, 1e-12);
    // Every level together.
    EXPECT_EQ(table[0][0].total(), 4);
    EXPECT_EQ(table[0][5].total(), 2);
    EXPECT_NEAR(table[0][5].averagePace(), 0.7, 1e-12);
    int counted = 0;
    for (int level = 1; level <= kLevels; ++level) {
        for (const AreaCounts &counts : table[level])
            counted += counts.total();
    }
    EXPECT_EQ(counted, 6);
    // An empty cell averages 0, not a division by zero.
    EXPECT_DOUBLE_EQ(table[2][2].averagePace(), 0.0);
}

TEST(GoalRules, FinishedWeekAndMonthPlansPerPeriod)
{
    // Week plans are counted from the Monday of their week.
    const QDate today(2025, 6, 15); // a Sunday; its week began on 9 June
    const auto plan = [](int level, const QString &state, double pace, const QDate &start) {
        return PlanFact{level, 1, state, pace, start};
    };
    const QString normal = QStringLiteral("正常");
    const QString done = QStringLiteral("完成");
    const QVector<PlanFact> plans = {
        plan(8, done, 0.3, QDate(2025, 6, 11)),                   // this week
        plan(8, normal, 1.0, QDate(2025, 6, 9)),                  // this week, by its progress
        plan(8, normal, 0.5, QDate(2025, 6, 10)),                 // open
        plan(8, QStringLiteral("取消"), 1.0, QDate(2025, 6, 10)), // cancelled
        plan(8, done, 1.0, QDate(2024, 6, 17)),                   // the first week shown
        plan(8, done, 1.0, QDate(2024, 6, 16)),                   // the week before it
        plan(8, done, 1.0, QDate(2025, 6, 16)),                   // next week
        plan(7, done, 1.0, QDate(2025, 6, 12)),                   // a month plan
        plan(7, done, 1.0, QDate(2024, 7, 31)),                   // the first month shown
        plan(7, done, 1.0, QDate(2024, 6, 30)),                   // the month before it
        plan(7, done, 1.0, QDate(2025, 7, 1)),                    // next month
        plan(6, done, 1.0, QDate(2025, 6, 1)),                    // a quarter plan
    };
    // The 52 weeks run from June 17, 2024 to the week of June 9, 2025, so the week of June 10,
    // 2024 is left out.
    const QVector<PeriodCount> weeks = finishedPerWeek(plans, today);
    ASSERT_EQ(weeks.size(), 52);
    EXPECT_EQ(weeks.first().start, QDate(2024, 6, 17));
    EXPECT_EQ(weeks.last().start, QDate(2025, 6, 9));
    EXPECT_EQ(weeks.first().finished, 1);
    // This week has the plan marked finished at pace 0.3 and the normal one at pace 1.0, while the
    // open and cancelled ones do not count.
    EXPECT_EQ(weeks.last().finished, 2);
    int weekTotal = 0;
    for (const PeriodCount &week : weeks)
        weekTotal += week.finished;
    EXPECT_EQ(weekTotal, 3);

    // The 12 months run from July 2024 to June 2025, only month plans count, and the quarter plan
    // is ignored.
    const QVector<PeriodCount> months = finishedPerMonth(plans, today);
    ASSERT_EQ(months.size(), 12);
    EXPECT_EQ(months.first().start, QDate(2024, 7, 1));
    EXPECT_EQ(months.last().start, QDate(2025, 6, 1));
    EXPECT_EQ(months.first().finished, 1);
    EXPECT_EQ(months.last().finished, 1);
    int monthTotal = 0;
    for (const PeriodCount &month : months)
        monthTotal += month.finished;
    EXPECT_EQ(monthTotal, 2);
}

TEST(InsightRules, PercentText)
{
    EXPECT_EQ(percentText(0.0), QStringLiteral("0%"));
    EXPECT_EQ(percentText(0.5), QStringLiteral("50%"));
    // 82.49 shows as 82%.
    EXPECT_EQ(percentText(0.8249), QStringLiteral("82%"));
    EXPECT_EQ(percentText(1.0), QStringLiteral("100%"));
}

} // namespace
