/*
 * Turns plain habit rows, diary counts and plan rows into the report's figures without touching a
 * database or widget. Habit rows are first grouped by trimmed name into day-by-day series
 * (habitSeries, markRow). Every habit figure (streaks, strength, month rate) is read from such a
 * series up to lastCountedDay, so an unfinished today never counts as a miss. HeatmapGrid fixes a
 * 53-week window that ends in a given week and maps dates to cells, which diaryValues and
 * habitValues fill and shadeLevel grades. Plan rows are classified by planState and tallied per
 * level and area, or per week and month of their finishing.
 */
#include "insight/insight_rules.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace InsightRules {

namespace {

QString trimmedName(const QString &name)
{
    return name.trimmed();
}

QDate mondayOf(const QDate &day)
{
    // dayOfWeek is 1 for Monday to 7 for Sunday, so a Sunday moves back 6 days and a Monday stays
    // where it is.
    return day.addDays(1 - day.dayOfWeek());
}

// Marks the days of one row into a series whose first day is `first`; a day already done stays
// done (two rows of one name in one month add up).
void markRow(HabitSeries &series, const HabitMonth &row)
{
    // The series' first day is a 1st, so the offset lands on day 1 of this row's month; character
    // d of the record is day d + 1.
    const QDate monthFirst(row.monthFirst.year(), row.monthFirst.month(), 1);
    const int offset = static_cast<int>(series.first.daysTo(monthFirst));
    const int days = monthFirst.daysInMonth();
    for (int d = 0; d < days; ++d) {
        Day &day = series.days[offset + d];
        const bool done = d < row.record.size() && row.record.at(d) == QLatin1Char('1');
        // A done day always wins, while a miss only fills an untracked day, so when two rows share
        // a name and month a day is done if either row has it.
        if (done)
            day = Day::Done;
        else if (day == Day::Untracked)
            day = Day::Missed;
    }
}

} // namespace

Day HabitSeries::on(const QDate &day) const
{
    // An empty series (no valid first day) and dates outside its span both read as untracked.
    if (!first.isValid() || !day.isValid())
        return Day::Untracked;
    const qint64 index = first.daysTo(day);
    if (index < 0 || index >= days.size())
        return Day::Untracked;
    return days.at(index);
}

QVector<HabitSeries> habitSeries(const QVector<HabitMonth> &rows)
{
    // First and last month per name, then one pass to mark the days.
    QVector<QString> order;
    QHash<QString, std::pair<QDate, QDate>> spans;
    for (const HabitMonth &row : rows) {
        // Rows without a valid month are left out of both passes, so every name marked later has a
        // span and an index.
        if (!row.monthFirst.isValid())
            continue;
        const QString name = trimmedName(row.name);
        const QDate month(row.monthFirst.year(), row.monthFirst.month(), 1);
        auto it = spans.find(name);
        if (it == spans.end()) {
            spans.insert(name, {month, month});
            order.append(name);
        } else {
            it->first = std::min(it->first, month);
            it->second = std::max(it->second, month);
        }
    }
    // stable_sort keeps names that share a first month in the order they first appeared in the
    // rows.
    std::stable_sort(order.begin(), order.end(), [&spans](const QString &a, const QString &b) {
        return spans.value(a).first < spans.value(b).first;
    });

    QVector<HabitSeries> result;
    result.reserve(order.size());
    QHash<QString, int> indexOf;
    for (const QString &name : order) {
        const auto [firstMonth, lastMonth] = spans.value(name);
        HabitSeries series;
        series.name = name;
        series.first = firstMonth;
        // The span runs from the 1st of the first month to the last day of the last month, with
        // the months between untracked until marked; January to March of a non-leap year gives 31
        // + 28 + 31 = 90 days.
        const QDate end = lastMonth.addMonths(1).addDays(-1);
        series.days.fill(Day::Untracked, static_cast<int>(firstMonth.daysTo(end)) + 1);
        indexOf.insert(name, static_cast<int>(result.size()));
        result.append(std::move(series));
    }
    // Marking runs only after every span is known, so each row's offset falls inside its own
    // series.
    for (const HabitMonth &row : rows) {
        if (row.monthFirst.isValid())
            markRow(result[indexOf.value(trimmedName(row.name))], row);
    }
    return result;
}

HabitSeries seriesOf(const QVector<HabitMonth> &rows, const QString &name)
{
    // Only rows of the wanted name go through habitSeries, so at most one series comes back; with
    // none, the result keeps the trimmed name but has no first day and no days.
    const QString wanted = trimmedName(name);
    QVector<HabitMonth> own;
    for (const HabitMonth &row : rows) {
        if (trimmedName(row.name) == wanted)
            own.append(row);
    }
    const QVector<HabitSeries> series = habitSeries(own);
    if (series.isEmpty()) {
        HabitSeries none;
        none.name = wanted;
        return none;
    }
    return series.first();
}

QDate lastCountedDay(const HabitSeries &series, const QDate &asOf, const QDate &today)
{
    // With asOf at the end of the current month, the last counted day is today if today is done
    // and yesterday otherwise; for a past month it stays that month's last day.
    QDate last = std::min(asOf, today);
    if (last == today && series.on(today) != Day::Done)
        last = today.addDays(-1);
    return last;
}

int currentStreak(const HabitSeries &series, const QDate &asOf, const QDate &today)
{
    int run = 0;
    // The walk stops at the first day that is not done, and that includes the untracked days
    // before the series' first day, so it always ends.
    for (QDate day = lastCountedDay(series, asOf, today); series.on(day) == Day::Done; day = day.addDays(-1))
        ++run;
    return run;
}

int bestStreak(const HabitSeries &series, const QDate &asOf, const QDate &today)
{
    if (series.days.isEmpty())
        return 0;
    // The last counted day can lie past the series' end (later months without rows) or before its
    // start; clamping to the last index keeps the scan inside days, and an end before the start
    // gives 0.
    const qint64 end =
        std::min<qint64>(series.first.daysTo(lastCountedDay(series, asOf, today)), series.days.size() - 1);
    int best = 0;
    int run = 0;
    for (qint64 i = 0; i <= end; ++i) {
        run = series.days.at(i) == Day::Done ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

double strengthAlpha()
{
    // After n done days from 0 the score is 1 - (1 - alpha)^n; since (1 - alpha)^14 = 1/2, that is
    // 0.5 after 14 days and 0.75 after 28.
    return 1.0 - std::pow(2.0, -1.0 / kStrengthHalfLifeDays);
}

double strength(const HabitSeries &series, const QDate &asOf, const QDate &today)
{
    if (series.days.isEmpty())
        return 0.0;
    const double alpha = strengthAlpha();
    const qint64 end = series.first.daysTo(lastCountedDay(series, asOf, today));
    double score = 0.0;
    for (qint64 i = 0; i <= end; ++i) {
        // Days after the series' end still count as zeros, so a habit with no rows in later months
        // keeps losing strength up to the last counted day.
        const double value = i < series.days.size() && series.days.at(i) == Day::Done ? 1.0 : 0.0;
        score += alpha * (value - score);
    }
    return score;
}

MonthRate monthRate(const HabitSeries &series, const QDate &monthFirst, const QDate &today)
{
    MonthRate rate;
    rate.month = QDate(monthFirst.year(), monthFirst.month(), 1);
    const QDate monthEnd = rate.month.addMonths(1).addDays(-1);
    // With asOf at the month's end, a future month gets a last counted day before its 1st and
    // counts nothing, and the current month stops at today or yesterday.
    const QDate last = lastCountedDay(series, monthEnd, today);
    for (QDate day = rate.month; day <= last; day = day.addDays(1)) {
        const Day value = series.on(day);
        // Untracked days are neither done nor counted, so a month without rows gives counted 0 and
        // known() false.
        if (value == Day::Untracked)
            continue;
        ++rate.counted;
        if (value == Day::Done)
            ++rate.done;
    }
    return rate;
}

HabitInsight habitInsight(const HabitSeries &series, const QDate &monthFirst, const QDate &today)
{
    const QDate month(monthFirst.year(), monthFirst.month(), 1);
    // The figures stand as of the month's last day, which lastCountedDay cuts back to today or
    // yesterday for the current month and for any later one.
    const QDate asOf = month.addMonths(1).addDays(-1);
    HabitInsight insight;
    insight.currentStreak = currentStreak(series, asOf, today);
    insight.bestStreak = bestStreak(series, asOf, today);
    insight.strength = strength(series, asOf, today);
    insight.month = monthRate(series, month, today);
    return insight;
}

QVector<HabitInsight> monthlyInsights(const HabitSeries &series, const QDate &today)
{
    QVector<HabitInsight> insights;
    if (series.days.isEmpty())
        return insights;
    const double alpha = strengthAlpha();
    double score = 0.0;
    int run = 0;
    int best = 0;
    qint64 next = 0; // the first day not taken in yet
    // The last counted day never moves back from one month to the next, so each day is taken
    // in once.
    for (QDate month = series.first; month <= series.last(); month = month.addMonths(1)) {
        // end is the index of this month's last counted day; for months after today it stays on
        // the same day, so the inner loop takes nothing new and those months repeat the streaks
        // and strength reached by today.
        const qint64 end = series.first.daysTo(lastCountedDay(series, month.addMonths(1).addDays(-1), today));
        for (; next <= end; ++next) {
            const bool done = next < series.days.size() && series.days.at(next) == Day::Done;
            score += alpha * ((done ? 1.0 : 0.0) - score);
            // These are the same recurrences as in currentStreak, bestStreak and strength, but
            // carried across months instead of restarted for each: run is the streak that ends on
            // the last day taken in.
            run = done ? run + 1 : 0;
            best = std::max(best, run);
        }
        HabitInsight insight;
        insight.currentStreak = run;
        insight.bestStreak = best;
        insight.strength = score;
        insight.month = monthRate(series, month, today);
        insights.append(insight);
    }
    return insights;
}

// The last column is the week of endDay, and the first column starts on the Monday 52 weeks
// earlier, so the grid covers 371 days and ends on that week's Sunday.
HeatmapGrid::HeatmapGrid(const QDate &endDay) : first_(mondayOf(endDay).addDays(-7 * (kWeeks - 1)))
{
    Q_ASSERT(endDay.isValid());
}

QDate HeatmapGrid::dateAt(int column, int row) const
{
    Q_ASSERT(column >= 0 && column < kWeeks && row >= 0 && row < kWeekDays);
    // Cells run down a column first: column 1, row 0 is the grid's 8th day.
    return first_.addDays(column * kWeekDays + row);
}

int HeatmapGrid::indexOf(const QDate &day) const
{
    const qint64 index = first_.daysTo(day);
    // An invalid day also gives -1; days before firstDay or after lastDay fall outside 0 to kCells
    // - 1.
    return day.isValid() && index >= 0 && index < kCells ? static_cast<int>(index) : -1;
}

QPoint HeatmapGrid::cellOf(const QDate &day) const
{
    const int index = indexOf(day);
    // Index 10 gives column 1, row 3, the Thursday of the second week.
    return index < 0 ? QPoint(-1, -1) : QPoint(index / kWeekDays, index % kWeekDays);
}

QVector<HeatmapGrid::MonthLabel> HeatmapGrid::monthLabels() const
{
    QVector<MonthLabel> labels;
    QDate month(first_.year(), first_.month(), 1);
    // When the grid starts mid-month, that month's 1st lies before the grid and gets no label, so
    // labels start with the next month.
    if (month < first_)
        month = month.addMonths(1);
    for (; month <= lastDay(); month = month.addMonths(1))
        labels.append({cellOf(month).x(), month.month()});
    return labels;
}

QVector<int> diaryValues(const HeatmapGrid &grid, const QVector<DayCount> &days)
{
    QVector<int> values(HeatmapGrid::kCells, 0);
    for (const DayCount &day : days) {
        const int index = grid.indexOf(day.day);
        // A day outside the grid is dropped, and a negative count shows as 0; of two entries for
        // one day, the later one stays.
        if (index >= 0)
            values[index] = std::max(0, day.items);
    }
    return values;
}

QVector<int> habitValues(const HeatmapGrid &grid, const HabitSeries &series)
{
    QVector<int> values(HeatmapGrid::kCells);
    for (int i = 0; i < HeatmapGrid::kCells; ++i)
        values[i] = static_cast<int>(series.on(grid.firstDay().addDays(i)));
    return values;
}

int shadeLevel(int value, int maximum)
{
    if (value <= 0 || maximum <= 0)
        return 0;
    if (value >= maximum)
        return 4;
    // 1 to 4 in equal steps: a quarter of the maximum or less is 1.
    return std::clamp((4 * value + maximum - 1) / maximum, 1, 4);
}

QString areaName(int area)
{
    static const QString names[kAreas] = {
        QStringLiteral("事业"),     QStringLiteral("财富"),     QStringLiteral("家庭生活"),
        QStringLiteral("学习成长"), QStringLiteral("人际关系"), QStringLiteral("健康休闲"),
    };
    // Area numbers start at 1; anything outside 1 to kAreas gives an empty name.
    return area >= 1 && area <= kAreas ? names[area - 1] : QString();
}

PlanState planState(const QString &state, double pace)
{
    // Cancellation is tested first, so a cancelled plan stays cancelled even at full progress.
    if (state == QStringLiteral("取消"))
        return PlanState::Cancelled;
    if (state == QStringLiteral("完成") || pace >= 1.0)
        return PlanState::Finished;
    return PlanState::Open;
}

GoalTable goalCounts(const QVector<PlanFact> &plans)
{
    GoalTable table{};
    for (const PlanFact &plan : plans) {
        // Rows outside the table's levels and areas are skipped before indexing, so every table
        // access stays in range.
        if (plan.level < 1 || plan.level > kLevels || plan.area < 1 || plan.area > kAreas)
            continue;
        // A non-finite progress adds 0 and any other is held to 0..1, so averagePace stays between
        // 0 and 1.
        const double pace = std::isfinite(plan.pace) ? std::clamp(plan.pace, 0.0, 1.0) : 0.0;
        // Each plan is counted twice: once in row 0, which sums every level, and once in its own
        // level's row.
        for (const int level : {0, plan.level}) {
            AreaCounts &counts = table[level][plan.area - 1];
            switch (planState(plan.state, plan.pace)) {
            case PlanState::Open:
                ++counts.open;
                break;
            case PlanState::Finished:
                ++counts.finished;
                break;
            case PlanState::Cancelled:
                ++counts.cancelled;
                break;
            }
            counts.paceSum += pace;
        }
    }
    return table;
}

QVector<PeriodCount> finishedPerWeek(const QVector<PlanFact> &plans, const QDate &today)
{
    constexpr int kWeeksShown = 52;
    // The 52 week starts run back from the Monday of today's week, oldest first.
    const QDate first = mondayOf(today).addDays(-7 * (kWeeksShown - 1));
    QVector<PeriodCount> weeks(kWeeksShown);
    for (int i = 0; i < kWeeksShown; ++i)
        weeks[i].start = first.addDays(7 * i);
    for (const PlanFact &plan : plans) {
        if (plan.level != 8 || !plan.start.isValid() || planState(plan.state, plan.pace) != PlanState::Finished)
            continue;
        // Both dates are Mondays, so the day difference divides by 7 exactly; a start before the
        // first week is rejected by the test below, and a start after today's week gives 52 or
        // more.
        const qint64 week = first.daysTo(mondayOf(plan.start)) / 7;
        if (plan.start >= first && week < kWeeksShown)
            ++weeks[week].finished;
    }
    return weeks;
}

QVector<PeriodCount> finishedPerMonth(const QVector<PlanFact> &plans, const QDate &today)
{
    constexpr int kMonthsShown = 12;
    // The 12 month starts end with the 1st of the current month.
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-(kMonthsShown - 1));
    QVector<PeriodCount> months(kMonthsShown);
    for (int i = 0; i < kMonthsShown; ++i)
        months[i].start = first.addMonths(i);
    for (const PlanFact &plan : plans) {
        if (plan.level != 7 || !plan.start.isValid() || planState(plan.state, plan.pace) != PlanState::Finished)
            continue;
        // This counts the months between the two dates: with first in month 5 and a start in month
        // 2 of the next year, 1 * 12 + 2 - 5 = 9.
        const int month = (plan.start.year() - first.year()) * 12 + plan.start.month() - first.month();
        if (month >= 0 && month < kMonthsShown)
            ++months[month].finished;
    }
    return months;
}

QString percentText(double fraction)
{
    // lround rounds halves away from zero, so 0.125 gives 13%.
    return QString::number(std::lround(fraction * 100.0)) + QLatin1Char('%');
}

} // namespace InsightRules
