/*
 * Table tests for the goals helper functions. They cover path segments and new plan paths,
 * "id.name" plan labels, block heights and the type taken from a grid position, the page-to-level
 * mapping, unfinished state, percent and date texts, and how a partial time span is completed into
 * a start date from today. Every function is called with plain values, without a database or
 * widgets.
 */
#include "goals/goal_model.h"

#include <gtest/gtest.h>

using namespace goals;

namespace {

TEST(GoalModel, PathSegmentsPadToTwoDigitsAndKeepEveryDigit)
{
    const struct {
        int id;
        const char *segment;
    } cases[] = {{1, "01"}, {9, "09"}, {10, "10"}, {99, "99"}, {100, "100"}, {107, "107"}, {12345, "12345"}};
    for (const auto &c : cases)
        EXPECT_EQ(pathSegment(c.id), QString::fromLatin1(c.segment)) << c.id;
}

TEST(GoalModel, PathOfANewPlan)
{
    const struct {
        const char *parentPath;
        int id;
        const char *path;
    } cases[] = {
        {"", 3, "0-03"},         // ultimate goal
        {"0", 5, "0-05"},        // directly under the root
        {"0-03", 12, "0-03-12"}, // ten-year goal under ultimate goal 3
        {"0-03-12", 40, "0-03-12-40"},
        {"0-07", 107, "0-07-107"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(newPlanPath(QString::fromLatin1(c.parentPath), c.id), QString::fromLatin1(c.path));
    // Depth counts the '-' separators, so "0-03-12-40" has 3 and the root "0" has 0.
    EXPECT_EQ(pathDepth(QStringLiteral("0-03-12-40")), 3);
    EXPECT_EQ(pathDepth(QStringLiteral("0")), 0);
}

TEST(GoalModel, PlanLabelsCarryTheIdUpToTheFirstDot)
{
    const struct {
        QString label;
        int id;
        QString name;
    } cases[] = {
        {QStringLiteral("12.学英语"), 12, QStringLiteral("学英语")},
        {QStringLiteral("7.a.b"), 7, QStringLiteral("a.b")},
        {QStringLiteral("7"), 0, QString()},
        {QStringLiteral("abc.def"), 0, QStringLiteral("def")},
        {QStringLiteral(".x"), 0, QStringLiteral("x")},
        {QString(), 0, QString()},
        {QStringLiteral("105.O'Brien \"x\""), 105, QStringLiteral("O'Brien \"x\"")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(planLabelId(c.label), c.id) << c.label.toStdString();
        EXPECT_EQ(planLabelName(c.label), c.name) << c.label.toStdString();
    }
    EXPECT_EQ(planLabel(12, QStringLiteral("学英语")), QStringLiteral("12.学英语"));
    // A text already labelled with the same id is kept. "1.2" carries id 1, so it is treated as a
    // name and prefixed with "12.".
    EXPECT_EQ(relabel(12, QStringLiteral("学日语")), QStringLiteral("12.学日语"));
    EXPECT_EQ(relabel(12, QStringLiteral("12.学日语")), QStringLiteral("12.学日语"));
    EXPECT_EQ(relabel(12, QStringLiteral("1.2")), QStringLiteral("12.1.2"));
}

TEST(GoalModel, TypeLabels)
{
    EXPECT_EQ(typeLabel(1, QStringLiteral("事业")), QStringLiteral("1:事业"));
    EXPECT_EQ(typeLabel(100, QStringLiteral("习惯培养")), QStringLiteral("100:习惯培养"));
}

TEST(GoalModel, TypeFromPositionFollowsTheBlocks)
{
    // 24 rows: B1 = 10, B2 = 8, B3 = 6.
    const BlockHeights h = blockHeights(24);
    EXPECT_EQ(h.b1, 10);
    EXPECT_EQ(h.b2, 8);
    EXPECT_EQ(h.b3, 6);
    const struct {
        int row, column, type;
    } cases[] = {{0, 0, 1}, {9, 0, 1}, {10, 0, 2}, {17, 0, 2}, {18, 0, 3}, {23, 0, 3},
                 {0, 1, 4}, {9, 1, 4}, {10, 1, 5}, {17, 1, 5}, {18, 1, 6}, {23, 1, 6}};
    for (const auto &c : cases)
        EXPECT_EQ(typeFromPosition(c.row, c.column, h.b1, h.b2), c.type) << c.row << "," << c.column;
    EXPECT_EQ(blockHeaderRow(1, h), 10);
    EXPECT_EQ(blockHeaderRow(2, h), 18);
    const BlockHeights odd = blockHeights(13);
    EXPECT_EQ(odd.b1 + odd.b2 + odd.b3, 13);
    EXPECT_EQ(odd.b1, 5);
    EXPECT_EQ(odd.b2, 4);
}

TEST(GoalModel, LevelsAndPages)
{
    const struct {
        int page, level, mark;
    } cases[] = {{1, 8, 1}, {2, 7, 2}, {3, 6, 3}, {4, 5, 4}, {5, 4, 5}, {6, 3, 6}, {7, 2, 7}, {8, 1, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(levelOfPage(c.page), c.level);
        EXPECT_EQ(pageOfLevel(c.level), c.page);
        EXPECT_EQ(markPosition(c.level), c.mark);
    }
    EXPECT_EQ(levelOfPage(0), 0);
    EXPECT_EQ(levelOfPage(9), 0);
    EXPECT_EQ(levelGridName(7), QStringLiteral("高表目标月"));
    EXPECT_EQ(treeListName(3), QStringLiteral("高表目标中期树"));
}

TEST(GoalModel, UnfinishedMeansNeitherDoneNorCancelledAndBelowFullPace)
{
    const struct {
        QString state;
        double pace;
        bool unfinished;
    } cases[] = {
        {QStringLiteral("正常"), 0, true},     {QStringLiteral("正常"), 0.99, true}, {QStringLiteral("正常"), 1, false},
        {QStringLiteral("完成"), 0.99, false}, {QStringLiteral("取消"), 0, false},   {QString(), 0.5, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isUnfinished(c.state, c.pace), c.unfinished) << c.state.toStdString() << c.pace;
}

TEST(GoalModel, PercentTextIsTheWholePart)
{
    const struct {
        double pace;
        const char *text;
    } cases[] = {{0.355, "35%"}, {0, "0%"}, {1, "100%"}, {0.29, "29%"}, {0.57, "57%"}, {0.999, "99%"}};
    for (const auto &c : cases)
        EXPECT_EQ(percentText(c.pace), QString::fromLatin1(c.text)) << c.pace;
}

TEST(GoalModel, TodayAndDateTexts)
{
    // todayText pads the month and day with zeros; dateText writes them without padding.
    EXPECT_EQ(todayText(QDate(2014, 3, 5)), QStringLiteral("2014-03-05"));
    EXPECT_EQ(dateText(QDate(2013, 5, 13)), QStringLiteral("2013年5月13日"));
    EXPECT_EQ(dateText(QDate(2014, 12, 1)), QStringLiteral("2014年12月1日"));
}

TEST(GoalModel, CompletePeriodTextTakesTheRestFromToday)
{
    const QDate today(2026, 12, 13);
    const struct {
        const char *span;
        const char *complete;
        QDate start;
    } cases[] = {
        {"201305", "20130513", QDate(2013, 5, 13)},
        {"2014", "20141213", QDate(2014, 12, 13)},
        {" 2014 ", "20141213", QDate(2014, 12, 13)},
        {"20130102", "20130102", QDate(2013, 1, 2)},
        {"2013010203", "2013010203", QDate()},
        {"", "20261213", QDate(2026, 12, 13)},
        {"201302", "20130213", QDate(2013, 2, 13)},
        {"abcd", "abcd1213", QDate()},
        {"201313", "20131313", QDate()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(completePeriodText(QString::fromLatin1(c.span), today), QString::fromLatin1(c.complete)) << c.span;
        EXPECT_EQ(periodStartDate(QString::fromLatin1(c.span), today), c.start) << c.span;
    }
}

TEST(GoalModel, ADayTakenFromTodayStopsAtTheEndOfAShortMonth)
{
    const struct {
        const char *span;
        QDate today;
        QDate start;
    } cases[] = {
        {"202602", QDate(2026, 1, 31), QDate(2026, 2, 28)},
        {"202402", QDate(2026, 3, 30), QDate(2024, 2, 29)},
        {"202604", QDate(2026, 5, 31), QDate(2026, 4, 30)},
        {"2026", QDate(2028, 2, 29), QDate(2026, 2, 28)},
        {"202602", QDate(2026, 1, 28), QDate(2026, 2, 28)},
        // A month or a day that does not exist is still refused.
        {"202613", QDate(2026, 1, 31), QDate()},
        {"202600", QDate(2026, 1, 31), QDate()},
        {"abcd", QDate(2026, 1, 31), QDate()},
        {"20260231", QDate(2026, 1, 31), QDate()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(periodStartDate(QString::fromLatin1(c.span), c.today), c.start) << c.span << " " << c.today.day();
}

TEST(GoalModel, PeriodKeysAndTimeSpans)
{
    const struct {
        int level;
        const char *key;
    } cases[] = {{5, "2013"}, {6, "201305"}, {7, "201305"}, {8, "20130509"}};
    for (const auto &c : cases)
        EXPECT_EQ(periodKey(QStringLiteral("2013-05-09"), c.level), QString::fromLatin1(c.key)) << c.level;
    const QDate today(2026, 2, 3);
    // With no stored date the span comes from today at the level's granularity: year and month at
    // level 7, the full date at level 8, the year at level 3.
    EXPECT_EQ(timeSpanText(QString(), 7, today), QStringLiteral("202602"));
    EXPECT_EQ(timeSpanText(QString(), 8, today), QStringLiteral("20260203"));
    EXPECT_EQ(timeSpanText(QString(), 3, today), QStringLiteral("2026"));
    EXPECT_EQ(timeSpanText(QStringLiteral("2013-05-09"), 2, today), QStringLiteral("2013"));
    EXPECT_EQ(timeSpanText(QStringLiteral("2013-05-09"), 6, today), QStringLiteral("201305"));
    EXPECT_EQ(levelWord(7), QStringLiteral("年月"));
}

} // namespace
