/*
 * Tests the habit rules as pure functions, table-driven where possible. They cover run and total
 * statistics over a day record, how many days of a month count, and label and path parsing. They
 * also cover day marking at the fixed record length, the split and join of the four settings
 * fields, and month texts. The record helper pads a prefix with zeros to kRecordLength.
 */
#include "habits/habit_rules.h"

#include <gtest/gtest.h>

using namespace HabitRules;

namespace {

QString record(const QString &start)
{
    // The result is always kRecordLength characters, so a case only spells out its first days.
    return start + QString(kRecordLength - start.size(), QLatin1Char('0'));
}

TEST(HabitStatistics, CountsRunsAndTotals)
{
    struct Case {
        QString record;
        int days;
        Statistics expected;
    };
    // Expected values are in the order longest completion run, total completions, longest break
    // run, total breaks.
    const Case cases[] = {
        // 1101... seen on the 4th and on the 10th of its month.
        {record(QStringLiteral("1101")), 4, {2, 3, 1, 1}},
        {record(QStringLiteral("1101")), 10, {2, 3, 6, 7}},
        // Nothing executed, seen on the 1st.
        {record(QString()), 1, {0, 0, 1, 1}},
        // A future month: every day is a break.
        {record(QString()), 30, {0, 0, 30, 30}},
        {record(QStringLiteral("0111011110")), 10, {4, 7, 1, 3}},
        {QString(31, QLatin1Char('1')), 31, {31, 31, 0, 0}},
        // A short record from an old file: missing days are breaks.
        {QStringLiteral("11"), 5, {2, 2, 3, 3}},
    };
    for (const Case &c : cases) {
        const Statistics s = statistics(c.record, c.days);
        EXPECT_EQ(s, c.expected) << c.record.left(12).toStdString() << " over " << c.days << ": "
                                 << s.longestCompletionRun << "," << s.totalCompletions << "," << s.longestBreakRun
                                 << "," << s.totalBreaks;
        EXPECT_EQ(s.totalCompletions + s.totalBreaks, c.days);
    }
}

TEST(HabitStatistics, CountedDaysStopAtTodayInTheCurrentMonth)
{
    struct Case {
        QDate month;
        QDate today;
        int days;
    };
    // The current month counts up to today. A past month counts its full length, 28 in 2013 and 29
    // in leap 2012. A future month also counts every day.
    const Case cases[] = {
        {QDate(2013, 4, 1), QDate(2013, 4, 4), 4},   {QDate(2013, 4, 1), QDate(2013, 4, 10), 10},
        {QDate(2013, 2, 1), QDate(2013, 3, 5), 28},  {QDate(2012, 2, 1), QDate(2012, 3, 5), 29},
        {QDate(2013, 5, 1), QDate(2013, 4, 10), 31}, {QDate(2012, 4, 1), QDate(2013, 4, 10), 30},
    };
    for (const Case &c : cases)
        EXPECT_EQ(countedDays(c.month, c.today), c.days) << c.month.toString().toStdString();
}

TEST(HabitRules, CountTexts)
{
    EXPECT_EQ(rewardCountText(3), QStringLiteral("次(实际3次)，奖励自己"));
    EXPECT_EQ(penaltyCountText(12), QStringLiteral("次(实际12次)，惩罚自己"));
}

TEST(HabitRules, PathSegmentKeepsEveryDigit)
{
    // The id is zero-padded to at least two digits and never cut.
    const std::pair<int, QString> cases[] = {
        {5, QStringLiteral("05")},    {7, QStringLiteral("07")},      {12, QStringLiteral("12")},
        {107, QStringLiteral("107")}, {1234, QStringLiteral("1234")}, {0, QStringLiteral("00")},
    };
    for (const auto &[id, segment] : cases)
        EXPECT_EQ(pathSegment(id), segment) << id;
}

TEST(HabitRules, IdOfLabel)
{
    // The id is the number before the first dot, after any leading spaces. A label with no leading
    // digits gives 0.
    const std::pair<QString, int> cases[] = {
        {QStringLiteral("12.早起"), 12}, {QStringLiteral("7.a.b"), 7},
        {QStringLiteral("早起"), 0},     {QStringLiteral(".早起"), 0},
        {QStringLiteral("x3.a"), 0},     {QStringLiteral("  "), 0},
        {QStringLiteral(" 8.run"), 8},   {QString(), 0},
    };
    for (const auto &[label, id] : cases)
        EXPECT_EQ(idOfLabel(label), id) << label.toStdString();
}

TEST(HabitRules, MarkingKeepsTheRecordLength)
{
    struct Case {
        QString record;
        int day;
        QChar mark;
        QString expected;
    };
    // Marking day D sets character D-1. The record is first padded with zeros to 93 characters or
    // cut to 93, so the four extra characters of the long case are dropped.
    const Case cases[] = {
        {record(QString()), 8, QLatin1Char('1'), record(QStringLiteral("00000001"))},
        {record(QStringLiteral("00000001")), 8, QLatin1Char('0'), record(QString())},
        {record(QStringLiteral("1")), 1, QLatin1Char('1'), record(QStringLiteral("1"))},
        // Old records of the wrong length are padded or cut to 93 first.
        {QStringLiteral("1"), 3, QLatin1Char('1'), record(QStringLiteral("101"))},
        {record(QStringLiteral("11")) + QStringLiteral("1111"), 31, QLatin1Char('1'),
         record(QStringLiteral("11") + QString(28, QLatin1Char('0')) + QStringLiteral("1"))},
        {QString(), 2, QLatin1Char('1'), record(QStringLiteral("01"))},
    };
    for (const Case &c : cases) {
        const QString marked = markDay(c.record, c.day, c.mark);
        EXPECT_EQ(marked, c.expected) << c.record.left(10).toStdString() << " day " << c.day;
        EXPECT_EQ(marked.size(), kRecordLength);
    }
}

TEST(HabitRules, SettingsAlwaysSplitIntoFour)
{
    // The settings always split into four fields, padded with empty texts. Join puts @# between
    // all four fields, even empty ones.
    EXPECT_EQ(
        splitSettings(QStringLiteral("7@#看电影@#20@#旅行")),
        QStringList({QStringLiteral("7"), QStringLiteral("看电影"), QStringLiteral("20"), QStringLiteral("旅行")}));
    EXPECT_EQ(splitSettings(QStringLiteral("7")), QStringList({QStringLiteral("7"), QString(), QString(), QString()}));
    EXPECT_EQ(splitSettings(QString()), QStringList({QString(), QString(), QString(), QString()}));
    EXPECT_EQ(joinSettings({QStringLiteral("1"), QString(), QStringLiteral("3"), QString()}),
              QStringLiteral("1@#@#3@#"));
}

TEST(HabitRules, MonthTexts)
{
    EXPECT_EQ(monthText(QDate(2013, 4, 8)), QStringLiteral("2013/04"));
    EXPECT_EQ(monthFirstDay(QStringLiteral("2013/12")), QDate(2013, 12, 1));
    EXPECT_EQ(nextMonthStart(QStringLiteral("2013/12")), QDate(2014, 1, 1));
    EXPECT_EQ(nextMonthStart(QStringLiteral("2013/04")), QDate(2013, 5, 1));
    // A month text needs a slash and a two-digit month; any other form gives an invalid date.
    EXPECT_FALSE(monthFirstDay(QStringLiteral("2013/4")).isValid());
    EXPECT_FALSE(monthFirstDay(QStringLiteral("2013-04")).isValid());
}

} // namespace
