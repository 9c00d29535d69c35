/*
 * Table-driven tests of the pure text and date functions of DiaryRules and of the static item
 * description of DiaryItems, with no widgets or database. Each case pairs an input with the
 * expected output, and a failure prints the input. The cases fix the edge behaviour: blank-line
 * collapsing, emptiness that depends on the item, carrying open plan lines over, month shifts
 * clamped to month ends and to the date range, and line breaks converted between the box and the
 * stored form.
 */
#include "diary/diary_items.h"
#include "diary/diary_rules.h"

#include <gtest/gtest.h>

using namespace DiaryRules;

namespace {

TEST(DiaryRules, DateTextPadsMonthAndDay)
{
    // Month and day are zero-padded to two digits, and an empty separator joins the parts
    // directly.
    EXPECT_EQ(dateText(QDate(2013, 4, 8), QStringLiteral("/")), QStringLiteral("2013/04/08"));
    EXPECT_EQ(dateText(QDate(2013, 12, 31), QString()), QStringLiteral("20131231"));
    EXPECT_EQ(dateText(QDate(2024, 10, 5), QStringLiteral("-")), QStringLiteral("2024-10-05"));
}

TEST(DiaryRules, DayHeaderNamesTheDayAfterTheCount)
{
    // The caption names the day after the count: 11 earlier days make today the 12th, and 0 makes
    // it the 1st.
    EXPECT_EQ(dayHeaderCaption(QDate(2013, 4, 8), 11), QStringLiteral("2013年4月8日——第12天使用Vintrel系统"));
    EXPECT_EQ(dayHeaderCaption(QDate(2026, 12, 13), 0), QStringLiteral("2026年12月13日——第1天使用Vintrel系统"));
}

TEST(DiaryRules, BlankLineRemovalJoinsAroundBlankLines)
{
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        // Two tasks with a line of blanks between them: joined by one CR LF.
        {QStringLiteral("1.写报告\r\n   \r\n2.跑步"), QStringLiteral("1.写报告\r\n2.跑步")},
        // Several blank and "|" lines in a row collapse at once.
        {QStringLiteral("a\r\n\r\n | |\r\n\t\r\nb"), QStringLiteral("a\r\nb")},
        // The first and the last line are never touched.
        {QStringLiteral("  \r\na\r\n  "), QStringLiteral("  \r\na\r\n  ")},
        // A plan of nothing but blank lines keeps what is left after the removal.
        {QStringLiteral(" \r\n \r\n "), QStringLiteral(" \r\n ")},
        {QStringLiteral("no breaks"), QStringLiteral("no breaks")},
        {QString(), QString()},
        // A line with text stops the match.
        {QStringLiteral("a\r\nb\r\nc"), QStringLiteral("a\r\nb\r\nc")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(removeBlankLines(c.input), c.expected) << c.input.toStdString();
}

TEST(DiaryRules, EmptinessDependsOnTheItem)
{
    struct Case {
        int item;
        QString text;
        bool empty;
    };
    // Items 3, 12, 17 and 22 count blanks-only text as empty, while items 5, 11 and 19 count any
    // text, even blanks, as content. Every item counts the empty string as empty.
    const Case cases[] = {
        {3, QStringLiteral("   "), true},
        {3, QString(), true},
        {3, QStringLiteral(" x "), false},
        {17, QStringLiteral("  "), true},
        {12, QStringLiteral(" "), true},
        {22, QStringLiteral(" "), true},
        {5, QStringLiteral("  "), false},
        {5, QString(), true},
        {11, QStringLiteral("  "), false},
        {19, QStringLiteral(" "), false},
        {21, QString(), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isItemEmpty(c.item, c.text), c.empty) << c.item << " '" << c.text.toStdString() << "'";
}

TEST(DiaryRules, CarryOverKeepsOpenNonBlankLines)
{
    struct Case {
        QString plan;
        QString carried;
    };
    // A line holding "ok" in any case is dropped, and so is a blank line. Each kept line, trailing
    // blanks included, ends with CR LF, so "4.买菜 " becomes "4.买菜 \r\n".
    const Case cases[] = {
        {QStringLiteral("1.写报告OK\r\n2.跑步\r\n3.读书 ok\r\n4.买菜 "), QStringLiteral("2.跑步\r\n4.买菜 \r\n")},
        {QStringLiteral("a Ok\r\nb oK "), QString()},
        {QStringLiteral("a\r\n   \r\n\r\nb "), QStringLiteral("a\r\nb \r\n")},
        {QStringLiteral(" "), QString()},
        // "book" contains "ok" as well and stays behind, as every line with those letters does.
        {QStringLiteral("read a book\r\nrun "), QStringLiteral("run \r\n")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(carryOverText(c.plan), c.carried) << c.plan.toStdString();
}

TEST(DiaryRules, NavigationShiftsClampTheDay)
{
    struct Case {
        QDate from;
        Shift shift;
        QDate to;
    };
    // Month shifts clamp to the target month's length: 2013-05-31 goes back to 2013-04-30, and
    // 2012-01-31 goes forward to the leap 2012-02-29. At the ends of the range the day stays put,
    // and 9999-12-05 plus a month clamps to 9999-12-31.
    const Case cases[] = {
        {QDate(2013, 12, 31), Shift::NextDay, QDate(2014, 1, 1)},
        {QDate(2013, 1, 1), Shift::PreviousDay, QDate(2012, 12, 31)},
        {QDate(2013, 5, 31), Shift::PreviousMonth, QDate(2013, 4, 30)},
        {QDate(2012, 2, 29), Shift::PreviousMonth, QDate(2012, 1, 29)},
        {QDate(2013, 3, 31), Shift::PreviousMonth, QDate(2013, 2, 28)},
        {QDate(2012, 1, 31), Shift::NextMonth, QDate(2012, 2, 29)},
        {QDate(2013, 1, 31), Shift::NextMonth, QDate(2013, 2, 28)},
        {QDate(2013, 12, 15), Shift::NextMonth, QDate(2014, 1, 15)},
        {QDate(9999, 12, 31), Shift::NextDay, QDate(9999, 12, 31)},
        {QDate(9999, 12, 5), Shift::NextMonth, QDate(9999, 12, 31)},
        {QDate(100, 1, 1), Shift::PreviousDay, QDate(100, 1, 1)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shiftDate(c.from, c.shift), c.to) << c.from.toString().toStdString();
}

TEST(DiaryRules, TipMarkupBecomesRichText)
{
    // "</br>" becomes "<br/>", and a bare "color:blue" inside a tag becomes a style attribute.
    EXPECT_EQ(tipMarkupToHtml(QStringLiteral("<p>a</br>b</p><b color:blue>c</b>")),
              QStringLiteral("<p>a<br/>b</p><b style=\"color:blue\">c</b>"));
}

TEST(DiaryRules, LineBreaksRoundTripBetweenStoreAndBox)
{
    const QString stored = QStringLiteral("a 'quote' \"double\"\r\n😀 emoji\r\n\u00a0nbsp");
    // Quotes, an emoji made of a surrogate pair and a no-break space pass through unchanged; only
    // CR LF and LF are swapped.
    EXPECT_EQ(toBoxText(stored), QStringLiteral("a 'quote' \"double\"\n😀 emoji\n\u00a0nbsp"));
    EXPECT_EQ(toStoredText(toBoxText(stored)), stored);
}

TEST(DiaryRules, EveryLineBreakOfABoxIsStoredAsCrLf)
{
    struct Case {
        const char *what;
        QString box;
        QString stored;
    };
    // Each of U+2028, U+2029, LF and a lone CR is one break, and only the pair CR LF counts as
    // one. "\n\r" is therefore two breaks, and breaks at either end are kept.
    const Case cases[] = {
        {"line separator (Shift+Enter)", QStringLiteral("a\u2028b"), QStringLiteral("a\r\nb")},
        {"paragraph separator (Enter)", QStringLiteral("a\u2029b"), QStringLiteral("a\r\nb")},
        {"LF", QStringLiteral("a\nb"), QStringLiteral("a\r\nb")},
        {"lone CR", QStringLiteral("a\rb"), QStringLiteral("a\r\nb")},
        {"CR LF stays one break", QStringLiteral("a\r\nb"), QStringLiteral("a\r\nb")},
        {"LF CR is two breaks", QStringLiteral("a\n\rb"), QStringLiteral("a\r\n\r\nb")},
        {"mixed, at both ends", QStringLiteral("\u2028a\u2029\u2028b\r"), QStringLiteral("\r\na\r\n\r\nb\r\n")},
        {"no break", QStringLiteral("a\tb"), QStringLiteral("a\tb")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(toStoredText(c.box), c.stored) << c.what;
}

TEST(DiaryItems, DescriptionCoversEveryItemOnce)
{
    QVector<int> seen;
    int posts = 0;
    // The description lists 25 distinct items and marks 11 of them for a post check box. The 22
    // items in the save order each have a word, and items 17 and 18 are the only ones without a
    // tip.
    for (const DiaryItems::Description &d : DiaryItems::buildOrder()) {
        EXPECT_FALSE(seen.contains(d.item));
        seen.append(d.item);
        posts += d.post ? 1 : 0;
        // Stored items have boxes, the three captions do not.
        EXPECT_EQ(!d.boxTag.isEmpty(), d.item <= DiaryItems::kLastStored) << d.item;
    }
    EXPECT_EQ(seen.size(), 25);
    EXPECT_EQ(posts, 11);
    EXPECT_EQ(DiaryItems::saveOrder().size(), 22);
    for (int item : DiaryItems::saveOrder()) {
        EXPECT_FALSE(DiaryItems::itemWord(item).isEmpty()) << item;
        EXPECT_EQ(DiaryItems::tipOfItem(item).isEmpty(), item == 17 || item == 18) << item;
    }
}

} // namespace
