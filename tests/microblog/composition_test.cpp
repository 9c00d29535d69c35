/*
 * Checks the text helpers behind a post. extractBetween finds text between two markers, and
 * parseNoticePage turns a notice page into a default share id and tails. itemOfContentPosition and
 * contentPositionOfItem map the eleven content positions to item ids. composePost builds a post
 * from the selected items and their per-position sent states, and splitPost cuts a text into
 * headed, numbered pieces with tails. ComposeTest reads items through a lambda and keeps one state
 * list across calls, because composePost rewrites those states in place; piece sizes are measured
 * in GBK bytes through gbk.
 */
#include "common/textcodec.h"
#include "microblog/composition.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {

TEST(ExtractBetween, MarkersPositionsAndMissingEnds)
{
    // One search: the text, the start and end markers and the 1-based position to search from,
    // then the expected text and its 1-based position, which is 0 when nothing is found.
    struct Case {
        QString text, start, end;
        int from;
        QString expected;
        int position;
    };
    // Traced: "#start" sits at index 2 of "ab#startXYZ#endcd", so XYZ begins at index 8, position
    // 9. In "[a][b]" a search from position 3 skips the first "[" and finds "b" at 5. A missing
    // start, a missing end or a start marker in another letter case gives an empty text. An empty
    // end marker takes the rest of the text, and an end marker standing before the start is
    // ignored.
    const Case cases[] = {
        {QStringLiteral("ab#startXYZ#endcd"), QStringLiteral("#start"), QStringLiteral("#end"), 1,
         QStringLiteral("XYZ"), 9},
        {QStringLiteral("copy_code('abc123')"), QStringLiteral("copy_code('"), QStringLiteral("'"), 1,
         QStringLiteral("abc123"), 12},
        {QStringLiteral("[a][b]"), QStringLiteral("["), QStringLiteral("]"), 3, QStringLiteral("b"), 5},
        {QStringLiteral("no start here"), QStringLiteral("#start"), QStringLiteral("#end"), 1, QString(), 0},
        {QStringLiteral("#startdangling"), QStringLiteral("#start"), QStringLiteral("#end"), 1, QString(), 0},
        {QStringLiteral("#startto the end"), QStringLiteral("#start"), QString(), 1, QStringLiteral("to the end"), 7},
        {QStringLiteral("#START x #end"), QStringLiteral("#start"), QStringLiteral("#end"), 1, QString(), 0},
        {QStringLiteral("#end first #start then #end"), QStringLiteral("#start"), QStringLiteral("#end"), 1,
         QStringLiteral(" then "), 18},
    };
    for (const Case &c : cases) {
        const MarkerMatch match = extractBetween(c.text, c.start, c.end, c.from);
        EXPECT_EQ(match.text, c.expected) << c.text.toStdString();
        EXPECT_EQ(match.position, c.position) << c.text.toStdString();
        // The length is that of the found text, so a failed search reports length 0 as well.
        EXPECT_EQ(match.length, c.expected.size());
    }
}

TEST(NoticePage, TailsAndShareIdWithTheirReplacements)
{
    // The default share id sits between its two markers, and the tails section holds tails split
    // at "|". In both, "&nbsp;" becomes a space and a <br /> in either case is dropped. In tails,
    // the share-id placeholder, written with "id" or "ID", takes the share id; the line-break
    // placeholder becomes "\r\n"; and "http :" closes up to "http:".
    const QString page =
        QStringLiteral("<html>#默认分享id开始123&nbsp;456<BR />#默认分享id结束 ... "
                       "#微博尾部开始A&nbsp;http :x.cn #分享id#换行符|B #分享ID<br />|C#微博尾部结束</html>");
    // A blank share id argument falls back to the id read from the page, so both filled tails show
    // "123 456".
    NoticePageData data = parseNoticePage(page, QStringLiteral("  "), QStringLiteral("http://dl"));
    EXPECT_EQ(data.defaultShareId, QStringLiteral("123 456"));
    EXPECT_EQ(data.tails, QStringList({QStringLiteral("A http:x.cn 123 456\r\n"), QStringLiteral("B 123 456"),
                                       QStringLiteral("C")}));

    // A given share id is trimmed and used in the tails in place of the page's own id.
    data = parseNoticePage(page, QStringLiteral(" 777 "), QStringLiteral("http://dl"));
    EXPECT_EQ(data.tails.at(1), QStringLiteral("B 777"));

    // Only an empty page gets the built-in share id and a single tail that names the download
    // address.
    data = parseNoticePage(QString(), QString(), QStringLiteral("http://dl/x"));
    EXPECT_EQ(data.defaultShareId, QStringLiteral("37059182912180240"));
    EXPECT_EQ(data.tails, QStringList(QStringLiteral("点击http://dl/x免费下载Vintrel系统")));

    // A non-empty page without the markers yields nothing at all, not the built-in values.
    data = parseNoticePage(QStringLiteral("a page without sections"), QString(), QStringLiteral("http://dl"));
    EXPECT_TRUE(data.defaultShareId.isEmpty());
    EXPECT_TRUE(data.tails.isEmpty());
}

TEST(ContentPositions, ItemsMapBothWays)
{
    // items[p - 1] is the item id at content position p: item 11 is position 1, and item 4 is
    // position 11.
    const int items[11] = {11, 1, 14, 5, 13, 2, 16, 10, 15, 3, 4};
    for (int p = 1; p <= 11; ++p) {
        EXPECT_EQ(itemOfContentPosition(p), items[p - 1]);
        EXPECT_EQ(contentPositionOfItem(items[p - 1]), p);
    }
    // Item ids that have no position, such as 9 and 12, give -1.
    EXPECT_EQ(contentPositionOfItem(9), -1);
    EXPECT_EQ(contentPositionOfItem(12), -1);
}

class ComposeTest : public ::testing::Test
{
protected:
    QString compose(Service service, const QString &list)
    {
        // composePost gets the state list to update and reads items through the lambda; an id
        // missing from items reads as an empty string.
        return composePost(service, list, states, [this](int item) { return items.value(item); });
    }
    QHash<int, QString> items;
    // One state per content position, all "0" before any compose.
    QStringList states = QStringList(11, QStringLiteral("0"));
};

TEST_F(ComposeTest, HabitsOnlyWithNoNamesGiveNothingAndClearTheState)
{
    // Position 1 is selected but no habit names exist, so the post is empty and position 1's state
    // stays "0".
    EXPECT_EQ(compose(Service::Sina, QStringLiteral("1|0|0|0|0|0|0|0|0|0|0")), QString());
    EXPECT_EQ(states.at(0), QStringLiteral("0"));
}

TEST_F(ComposeTest, HeadingsTextsAndSentStatesPerService)
{
    items = {{11, QStringLiteral(" 早起 ")},
             {12, QStringLiteral(" 1011 ")},
             {21, QStringLiteral("跑步")},
             {22, QStringLiteral("11")},
             {1, QStringLiteral("  成功一\r\n\r\n\r\n\r\n成功二 ")},
             {10, QStringLiteral("23:00")},
             {5, QString()}};
    // Positions 1, 2, 4 and 8 are selected; through the position table they are items 11 (habits),
    // 1 (successes), 5 and 10 (sleep time). Item 5 is empty, so it adds no section and its state
    // stays "0", while the three written positions turn "1".
    const QString list = QStringLiteral("1|1|0|1|0|0|0|1|0|0|0");
    const QString sina = compose(Service::Sina, list);
    // Habit names are trimmed, but their values keep their spaces. The success text is trimmed,
    // and its run of blank lines collapses to one line break.
    EXPECT_EQ(sina, QStringLiteral("★#习惯培养#:\r\n早起( 1011 )；跑步(11)；　　\r\n"
                                   "★#成功#三事:\r\n成功一\r\n成功二　　\r\n"
                                   "★睡觉时间:\r\n23:00,"));
    EXPECT_EQ(states, QStringList({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"),
                                   QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"),
                                   QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));

    // Sent to Sina already: Sina gets nothing more of it, Tencent still does.
    states[1] = QStringLiteral("2");
    EXPECT_FALSE(compose(Service::Sina, list).contains(QStringLiteral("成功")));
    EXPECT_TRUE(compose(Service::Tencent, list).contains(QStringLiteral("★#成功#三事:")));
    // With "4", Tencent leaves the section out as well.
    states[1] = QStringLiteral("4");
    EXPECT_FALSE(compose(Service::Tencent, list).contains(QStringLiteral("成功")));
}

TEST_F(ComposeTest, SecondHabitSlotAloneCarriesNoHeading)
{
    // Only the second habit slot, items 19 and 20, is filled: the post starts straight with its
    // name(value) entry and carries no heading.
    items = {{19, QStringLiteral("读书")}, {20, QStringLiteral("1")}};
    EXPECT_EQ(compose(Service::Tencent, QStringLiteral("1|0|0|0|0|0|0|0|0|0|0")), QStringLiteral("读书(1)；　　\r\n"));
}

QByteArray gbk(const QString &s)
{
    // GBK byte counts are what the size assertion on pieces is checked against.
    return toGbk(s);
}

TEST(SplitPost, ShortTextIsOnePieceWithHeaderAndTail)
{
    // The header's day number is the second argument plus one, so 11 gives 12. A single piece gets
    // no continuation marks but still gets the tail.
    const QStringList pieces = splitPost(QStringLiteral("今天很好"), 11, {QStringLiteral("[尾]")});
    EXPECT_EQ(pieces, QStringList(QStringLiteral("第12天使用#Vintrel-时间管理软件系统#　　　　\r\n今天很好[尾]")));
}

// Every chunk is cut after its last line break, the last one too: a text whose last line has
// no line break of its own ends in a piece that holds only that line.
TEST(SplitPost, TheLastChunkIsCutAfterItsLastLineBreakToo)
{
    struct Case {
        QString text;
        QStringList bodies; // each piece without its header, marks and tail
    };
    // A day argument of 0 gives day 1 in the header.
    const QString header = QStringLiteral("第1天使用#Vintrel-时间管理软件系统#　　　　\r\n");
    // The first case is short, yet it becomes two pieces only because its last line has no line
    // break.
    const Case cases[] = {
        {QStringLiteral("★睡觉时间:\r\n23:00,"), {QStringLiteral("★睡觉时间:\r\n"), QStringLiteral("23:00,")}},
        {QStringLiteral("一\r\n二\r\n三"), {QStringLiteral("一\r\n二\r\n"), QStringLiteral("三")}},
        {QStringLiteral("一\r\n二\r\n"), {QStringLiteral("一\r\n二\r\n")}},
        {QStringLiteral("没有换行"), {QStringLiteral("没有换行")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QStringList pieces = splitPost(c.text, 0, {QStringLiteral("[尾]")});
        QStringList expected;
        for (int i = 0; i < c.bodies.size(); ++i) {
            const bool last = i + 1 == c.bodies.size();
            // The first piece opens with the header and piece i after it with "(续i)\r\n". Every
            // piece but the last ends with the continuation mark, and every piece gets the tail.
            expected.append((i == 0 ? header : QStringLiteral("(续%1)\r\n").arg(i)) + c.bodies.at(i) +
                            (last ? QString() : QStringLiteral("\r\n(未完待续)")) + QStringLiteral("[尾]"));
        }
        EXPECT_EQ(pieces, expected);
    }
}

TEST(SplitPost, ThreeBudgetSizedParagraphsGiveThreeNumberedPiecesWithRotatingTails)
{
    // Each paragraph fills a piece's budget on its own, so each piece ends at its line break.
    const QString paragraph = QString(100, QChar(0x6668)) + QStringLiteral("\r\n"); // 202 bytes
    // Tails rotate from the second one: piece i gets tails[(i + 1) % 3], so the four pieces end in
    // T2, T3, T1, T2.
    const QStringList tails = {QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3")};
    // Four paragraphs of 202 bytes each give four pieces, each cut right after its own paragraph's
    // line break.
    const QStringList pieces = splitPost(paragraph + paragraph + paragraph + paragraph, 0, tails);
    ASSERT_EQ(pieces.size(), 4);
    EXPECT_TRUE(pieces[0].startsWith(QStringLiteral("第1天使用#Vintrel-时间管理软件系统#")));
    EXPECT_EQ(pieces[1], QStringLiteral("(续1)\r\n") + paragraph + QStringLiteral("\r\n(未完待续)T3"));
    EXPECT_TRUE(pieces[2].startsWith(QStringLiteral("(续2)\r\n")));
    const QString endings[4] = {QStringLiteral("\r\n(未完待续)T2"), QStringLiteral("\r\n(未完待续)T3"),
                                QStringLiteral("\r\n(未完待续)T1"), QStringLiteral("T2")};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(pieces[i].endsWith(endings[i])) << i;
    // Only the last piece lacks the continuation mark.
    EXPECT_FALSE(pieces[3].contains(QStringLiteral("(未完待续)")));
    for (const QString &piece : pieces)
        EXPECT_LE(gbk(piece).size(), 278 + 7 + 12 - 16);
}

TEST(SplitPost, NoTextIsLostOrRepeatedAndNoCharacterIsCut)
{
    // Mixed one-, two- and four-byte characters without line breaks; the leading run of "b"
    // shifts where the budget falls, so every way of cutting into a character is tried.
    QString pattern;
    // One step of the pattern is 1 + 2 + 4 = 7 bytes, and 300 iterations give 100 of each kind of
    // character.
    for (int i = 0; i < 300; ++i)
        pattern += (i % 3 == 0)   ? QStringLiteral("a")
                   : (i % 3 == 1) ? QStringLiteral("晨")
                                  : QString::fromUtf8("\xF0\x9F\x98\x80");
    // Shifts 0 to 6 move the pattern by one byte each, so the budget boundary lands at every byte
    // offset of a 7-byte step.
    for (int shift = 0; shift < 7; ++shift) {
        SCOPED_TRACE(shift);
        const QString text = QString(shift, QLatin1Char('b')) + pattern;
        const QStringList pieces = splitPost(text, 5, {});
        QString joined;
        for (int i = 0; i < pieces.size(); ++i) {
            QString body = pieces[i];
            if (i == 0)
                body.remove(0, body.indexOf(QStringLiteral("\r\n")) + 2);
            else
                body.remove(0, QStringLiteral("(续%1)\r\n").arg(i).size());
            body.remove(QStringLiteral("\r\n(未完待续)"));
            // Half a character left in a piece would show as U+FFFD.
            EXPECT_FALSE(body.contains(QChar(0xFFFD))) << "piece " << i << " holds half a character";
            joined += body;
        }
        // The stripped bodies must join back into exactly the text, so no piece loses or repeats
        // anything.
        EXPECT_EQ(joined, text);
    }
}

TEST(SplitPost, AtMostFourTopicMarksAPiece)
{
    // The first line has three "#" and the second four; together they exceed four, so the cut
    // falls at the first line break.
    const QString text = QStringLiteral("#a#b#\r\n#c#d#e#f\r\n");
    const QStringList pieces = splitPost(text, 0, {});
    ASSERT_GE(pieces.size(), 2);
    // The header holds "#" marks of its own, so the body is taken from after the header's line
    // break.
    const QString firstBody = pieces[0].mid(pieces[0].indexOf(QStringLiteral("\r\n")) + 2);
    EXPECT_EQ(firstBody, QStringLiteral("#a#b#\r\n\r\n(未完待续)")) << "cut before the fifth # at the line break";
    for (const QString &piece : pieces) {
        const QString body = piece.mid(piece.indexOf(QStringLiteral("\r\n")) + 2);
        EXPECT_LE(body.count(QLatin1Char('#')), 4);
    }
}

// NUL and DEL cannot be posted and are dropped; a long run of them between texts once filled a
// whole piece, which then went out holding nothing but its marks.
TEST(SplitPost, UnpostableCharactersTakeNoRoomAndNoPieceIsEmpty)
{
    // A run of 900 unpostable characters sits between two postable ones.
    const QString text =
        QStringLiteral("晨") + QString(600, QChar(0)) + QString(300, QChar(0x7F)) + QStringLiteral("计");
    const QStringList pieces = splitPost(text, 0, {});
    ASSERT_EQ(pieces.size(), 1);
    // The NUL and DEL run is dropped and takes no budget, so a single piece holds both characters
    // right after the header.
    EXPECT_TRUE(pieces[0].endsWith(QStringLiteral("\r\n晨计")));
}

TEST(SplitPost, AnOverlongTailCannotStallTheSplit)
{
    // The tail alone is half as long as the text; the split must still end with a bounded number
    // of pieces.
    const QStringList pieces = splitPost(QString(600, QLatin1Char('x')), 0, {QString(300, QLatin1Char('t'))});
    EXPECT_GE(pieces.size(), 3);
    EXPECT_LT(pieces.size(), 10);
}

} // namespace
