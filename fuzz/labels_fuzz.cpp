// Texts the goal and habit pages read back from their cells and from the database: plan and
// type labels, habit execution records, reward/penalty settings, month and period texts.
// Fields: text, second text, a number.
#include "fuzz/fuzz_input.h"
#include "goals/goal_model.h"
#include "habits/habit_rules.h"

// Each broken property aborts through FUZZ_CHECK; reaching the end returns 0 so that the next
// input can run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput input(data, size);
    const QString text = input.text(0);
    const QString other = input.text(1);
    // number, today, day and days all come from the same field's bytes, each taken modulo its own
    // range.
    const int number = input.number(2, 0, 1000000);
    const QDate today = QDate(2000, 1, 1).addDays(input.number(2, 0, 20000));

    // Habits.
    const QStringList settings = HabitRules::splitSettings(text);
    FUZZ_CHECK(settings.size() == 4);
    // Any text splits into exactly four settings, and joining them and splitting again gives the
    // same four back.
    FUZZ_CHECK(HabitRules::splitSettings(HabitRules::joinSettings(settings)) == settings);
    FUZZ_CHECK(HabitRules::idOfLabel(text) >= 0);
    FUZZ_CHECK(HabitRules::idOfLabel(goals::planLabel(number, text)) == number);
    // The range -2..100 reaches days outside the record, where only the length of the result is
    // checked.
    const int day = input.number(2, -2, 100);
    const QString marked = HabitRules::markDay(text, day, QLatin1Char('1'));
    FUZZ_CHECK(marked.size() == HabitRules::kRecordLength);
    if (day >= 1 && day <= HabitRules::kRecordLength)
        FUZZ_CHECK(marked.at(day - 1) == QLatin1Char('1'));
    const int days = input.number(2, 0, 31);
    const HabitRules::Statistics counts = HabitRules::statistics(text, days);
    // Each of the first days counts once, either as a completion or as a break.
    FUZZ_CHECK(counts.totalCompletions + counts.totalBreaks == days);
    FUZZ_CHECK(counts.longestCompletionRun <= counts.totalCompletions);
    FUZZ_CHECK(counts.longestBreakRun <= counts.totalBreaks);
    const QDate first = HabitRules::monthFirstDay(text);
    // A text that names no month gives an invalid date, which is not checked any further.
    if (first.isValid()) {
        FUZZ_CHECK(first.day() == 1);
        FUZZ_CHECK(HabitRules::nextMonthStart(text) == first.addMonths(1));
    }

    // Goals.
    FUZZ_CHECK(goals::planLabelId(text) >= 0);
    FUZZ_CHECK(goals::planLabelId(goals::planLabel(number, text)) == number);
    FUZZ_CHECK(goals::planLabelName(goals::planLabel(number, text)) == text);
    FUZZ_CHECK(goals::planLabelId(goals::relabel(number, text)) == number);
    FUZZ_CHECK(goals::typeLabel(number, text) == QString::number(number) + QLatin1Char(':') + text);
    FUZZ_CHECK(goals::pathDepth(goals::newPlanPath(other, number)) == goals::pathDepth(other) + 1);
    const QString completed = goals::completePeriodText(text, today);
    // The completed period text is at least eight characters long, and it equals the start date as
    // yyyyMMdd whenever a start date can be read.
    FUZZ_CHECK(completed.size() >= 8);
    const QDate start = goals::periodStartDate(text, today);
    if (start.isValid())
        FUZZ_CHECK(start.toString(QStringLiteral("yyyyMMdd")) == completed);
    for (int level = goals::kFirstLevel; level <= goals::kLastLevel; ++level) {
        FUZZ_CHECK(goals::periodKey(text, level).size() <= goals::periodKeyLength(level));
        // The time span texts of levels up to 5 are held to level 5's key length.
        FUZZ_CHECK(goals::timeSpanText(other, level, today).size() <= goals::periodKeyLength(level <= 5 ? 5 : level));
    }
    return 0;
}
