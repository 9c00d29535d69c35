#pragma once

#include <QDate>
#include <QPoint>
#include <QString>
#include <QVector>

#include <array>

// The figures of the growth report ("成长报告"), computed from plain values: no database, no
// widgets.
namespace InsightRules {

// ---- Habits -------------------------------------------------------------------------------

// One habit row: the habit's name, the first day of its month and its execution record
// (character D is "1" when the habit was done on day D).
struct HabitMonth {
    QString name;
    QDate monthFirst;
    QString record;
};

// What a day of a habit's series holds.
enum class Day : qint8 {
    Untracked = -1, // the habit has no row in that month
    Missed = 0,
    Done = 1,
};

// A habit followed across months by its name. Rows of the same name (spaces around it ignored)
// make one series; a renamed habit starts a series of its own, since nothing ties the new name
// to the old one. Every day of every month from the first row's month to the last row's month
// is in the series: days of a month without a row are untracked, days past a month's end
// (29 to 31 in February) do not exist, characters after them are ignored; a short or empty
// record leaves its missing days missed, and any character but "1" is a miss.
struct HabitSeries {
    QString name;
    QDate first; // first day of the first month
    QVector<Day> days;

    QDate last() const { return first.addDays(days.size() - 1); }
    Day on(const QDate &day) const;
};

// One series per name, in the order of each name's first month (then of the rows as given).
QVector<HabitSeries> habitSeries(const QVector<HabitMonth> &rows);
// The series of one name; an empty series (no days) when no row has it.
HabitSeries seriesOf(const QVector<HabitMonth> &rows, const QString &name);

// The last day that counts when the figures are taken on `asOf` and the date is `today`: never
// after today, and today only once it is done (until then the day is still open, and an open day
// neither breaks a streak nor lowers the strength).
QDate lastCountedDay(const HabitSeries &series, const QDate &asOf, const QDate &today);

// The run of done days that ends on the last counted day (0 when that day was missed or
// untracked). A run goes on across a month border when the same name goes on next month.
int currentStreak(const HabitSeries &series, const QDate &asOf, const QDate &today);
// The longest run of done days up to the last counted day.
int bestStreak(const HabitSeries &series, const QDate &asOf, const QDate &today);

// The strength of a habit: an exponential moving average of the daily series (done 1, anything
// else 0) from the series' first day to the last counted day, starting from 0. Each day moves the
// score a fraction `kStrengthAlpha` of the way towards that day's value; the fraction is chosen
// so that a score halves after 14 missed days in a row (its half-life) and a new habit done every
// day reaches 50 % after 14 days and 75 % after 28. A month without the habit counts as missed.
constexpr int kStrengthHalfLifeDays = 14;
double strengthAlpha(); // 1 - 2^(-1/14), about 0.0483
double strength(const HabitSeries &series, const QDate &asOf, const QDate &today);

// Done days over counted days of one month: the days of the month up to the last counted day
// that the habit was tracked on. No counted day (a future month, a month without the habit,
// the 1st of the month before it is done) gives counted 0.
struct MonthRate {
    QDate month;
    int done = 0;
    int counted = 0;
    bool known() const { return counted > 0; }
    double rate() const { return counted > 0 ? double(done) / counted : 0.0; }
};
MonthRate monthRate(const HabitSeries &series, const QDate &monthFirst, const QDate &today);

// The figures of one habit on a day, as the report shows them.
struct HabitInsight {
    int currentStreak = 0;
    int bestStreak = 0;
    double strength = 0.0;
    MonthRate month;
};
// The figures as they stood at the end of the month `monthFirst` (up to today in the current
// month).
HabitInsight habitInsight(const HabitSeries &series, const QDate &monthFirst, const QDate &today);
// The same figures for every month of the series at once (entry i is the month i months after
// its first), in one pass over its days instead of one per month.
QVector<HabitInsight> monthlyInsights(const HabitSeries &series, const QDate &today);

// ---- Calendar heatmap ---------------------------------------------------------------------

// The calendar heatmap: 53 week columns of 7 days, Monday on top; the last column is the week
// that holds `endDay`.
class HeatmapGrid
{
public:
    static constexpr int kWeeks = 53;
    static constexpr int kWeekDays = 7;
    static constexpr int kCells = kWeeks * kWeekDays;

    explicit HeatmapGrid(const QDate &endDay);

    QDate firstDay() const { return first_; }
    QDate lastDay() const { return first_.addDays(kCells - 1); }
    // Column 0 to 52, row 0 (Monday) to 6 (Sunday).
    QDate dateAt(int column, int row) const;
    // The cell of a day, or (-1, -1) outside the grid.
    QPoint cellOf(const QDate &day) const;
    int indexOf(const QDate &day) const; // column * 7 + row, or -1

    // The columns where a month begins (the column holding its 1st), with the month's number.
    struct MonthLabel {
        int column;
        int month;
    };
    QVector<MonthLabel> monthLabels() const;

private:
    QDate first_;
};

// The diary's value per day: how many items were written that day.
struct DayCount {
    QDate day;
    int items = 0;
};
// One value per cell of the grid (index column * 7 + row); days without a diary hold 0.
QVector<int> diaryValues(const HeatmapGrid &grid, const QVector<DayCount> &days);
// One value per cell of a habit's grid: -1 untracked, 0 missed, 1 done.
QVector<int> habitValues(const HeatmapGrid &grid, const HabitSeries &series);

// The shade of a value in 0 (nothing) to 4 (the most): values up to `maximum` in four equal
// steps; anything at or past the maximum is the darkest.
int shadeLevel(int value, int maximum);

// The number of items of a diary page that are stored.
constexpr int kDiaryItems = 22;

// ---- Goals --------------------------------------------------------------------------------

constexpr int kLevels = 8; // 1 ultimate ... 8 week
constexpr int kAreas = 6;  // 1 事业 ... 6 健康休闲
QString areaName(int area);

// A goal or plan row as the report counts it.
struct PlanFact {
    int level = 0;
    int area = 0;
    QString state;
    double pace = 0.0;
    QDate start;
};

// Cancelled ("取消") first, then finished ("完成", or progress at 100 %), else open.
enum class PlanState { Open, Finished, Cancelled };
PlanState planState(const QString &state, double pace);

struct AreaCounts {
    int open = 0;
    int finished = 0;
    int cancelled = 0;
    double paceSum = 0.0; // progress of every counted plan, each between 0 and 1
    int total() const { return open + finished + cancelled; }
    // The average progress of the plans counted here, 0 to 1.
    double averagePace() const { return total() > 0 ? paceSum / total() : 0.0; }
};

// Counts per level (index 1 to 8; index 0 sums every level) and area (index 0 to 5 for areas 1
// to 6). Rows of another level or area (the root, habits) are not counted.
using GoalTable = std::array<std::array<AreaCounts, kAreas>, kLevels + 1>;
GoalTable goalCounts(const QVector<PlanFact> &plans);

// Plans finished per period over the last year.
struct PeriodCount {
    QDate start;
    int finished = 0;
};
// Week plans (level 8) finished, per week (Monday to Sunday) of a plan's start date: the 52
// weeks up to the one holding `today`, oldest first.
QVector<PeriodCount> finishedPerWeek(const QVector<PlanFact> &plans, const QDate &today);
// Month plans (level 7) finished, per month of a plan's start date: the 12 months up to the
// current one, oldest first.
QVector<PeriodCount> finishedPerMonth(const QVector<PlanFact> &plans, const QDate &today);

// "85%" for 0.85, rounded to a whole percent.
QString percentText(double fraction);

} // namespace InsightRules
