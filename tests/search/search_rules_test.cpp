/*
 * Tests the pure search helpers. They split a query into words at any white space, and build a
 * LIKE pattern that escapes %, _ and backslash. They find words ignoring case for Latin letters
 * only, mark every match in a one-line snippet, render it as HTML, and cut long texts around the
 * first match.
 */
#include "search/search_rules.h"

#include <gtest/gtest.h>

using SearchRules::Range;

TEST(SearchRules, WordsAreSplitAtAnyWhiteSpace)
{
    // Tab, the full-width space U+3000, CR and LF all separate words. Text made only of spaces
    // gives no words.
    EXPECT_EQ(SearchRules::queryWords(QStringLiteral("  跑步\t早起　Qt\r\n  ")),
              (QStringList{QStringLiteral("跑步"), QStringLiteral("早起"), QStringLiteral("Qt")}));
    EXPECT_TRUE(SearchRules::queryWords(QStringLiteral(" 　 ")).isEmpty());
}

TEST(SearchRules, PatternsEscapeTheWildcardsAndTheEscapeItself)
{
    // "100%_a\b'\"" becomes "%100\%\_a\\b'\"%": it is wrapped in %, and %, _ and the backslash
    // each gain a backslash. Quotes are left as they are.
    EXPECT_EQ(SearchRules::likePattern(QStringLiteral("100%_a\\b'\"")), QStringLiteral("%100\\%\\_a\\\\b'\"%"));
}

TEST(SearchRules, FindingIgnoresTheCaseOfLatinLettersOnly)
{
    EXPECT_EQ(SearchRules::findWord(QStringLiteral("学习QT编程"), QStringLiteral("qt")), 2);
    // The third argument is the position to start from: searching "abcABC" for "Bc" from position
    // 2 skips the match at 1 and finds the one at 4.
    EXPECT_EQ(SearchRules::findWord(QStringLiteral("abcABC"), QStringLiteral("Bc"), 2), 4);
    EXPECT_EQ(SearchRules::findWord(QStringLiteral("跑步"), QStringLiteral("步跑")), -1);
    EXPECT_TRUE(
        SearchRules::containsAll(QStringLiteral("早上跑步五公里"), {QStringLiteral("公里"), QStringLiteral("早上")}));
    EXPECT_FALSE(
        SearchRules::containsAll(QStringLiteral("早上跑步"), {QStringLiteral("早上"), QStringLiteral("晚上")}));
}

TEST(SearchRules, SnippetMarksEveryMatchOnOneLine)
{
    const QString text = QStringLiteral("第一行跑步\r\n第二行😀跑步和早起");
    const SearchRules::Snippet snippet =
        SearchRules::makeSnippet(text, {QStringLiteral("跑步"), QStringLiteral("早起")});
    // CRLF becomes a single ⏎. The emoji takes two QString units, so the ranges are counted in
    // those units.
    EXPECT_EQ(snippet.text, QStringLiteral("第一行跑步⏎第二行😀跑步和早起"));
    ASSERT_EQ(snippet.matches.size(), 3);
    for (const Range &range : snippet.matches) {
        const QString marked = snippet.text.mid(range.start, range.length);
        EXPECT_TRUE(marked == QStringLiteral("跑步") || marked == QStringLiteral("早起")) << marked.toStdString();
    }
    // < and > in the text are escaped, while each match is wrapped in a bold tag with fixed
    // colours.
    EXPECT_EQ(SearchRules::snippetHtml(SearchRules::makeSnippet(QStringLiteral("a<b>跑步"), {QStringLiteral("跑步")})),
              QStringLiteral("a&lt;b&gt;<b style=\"background-color:#ffe680; color:#000000\">跑步</b>"));
}

TEST(SearchRules, LongTextsAreCutAroundTheFirstMatch)
{
    const QString text = QString(200, QChar(u'甲')) + QStringLiteral("目标") + QString(200, QChar(u'乙'));
    // With a limit of 40, the cut text plus its two ellipses stays within 42 characters.
    const SearchRules::Snippet snippet = SearchRules::makeSnippet(text, {QStringLiteral("目标")}, 40);
    EXPECT_TRUE(snippet.text.startsWith(QStringLiteral("…")));
    EXPECT_TRUE(snippet.text.endsWith(QStringLiteral("…")));
    EXPECT_LE(snippet.text.size(), 42);
    ASSERT_EQ(snippet.matches.size(), 1);
    EXPECT_EQ(snippet.text.mid(snippet.matches[0].start, snippet.matches[0].length), QStringLiteral("目标"));
}
