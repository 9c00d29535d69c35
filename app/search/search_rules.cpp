/*
 * Holds the matching rules shared by the query and the display. queryWords splits the typed text,
 * and likePattern turns each word into an escaped LIKE pattern. findWord repeats LIKE's case rule
 * in memory, so containsAll, containsAny and makeSnippet agree with what the database found.
 * makeSnippet cuts a window of the text around the first match and turns match positions into
 * snippet positions, which snippetHtml then wraps in marks.
 */
#include "search/search_rules.h"

#include <algorithm>

namespace SearchRules {

namespace {

char16_t foldAscii(char16_t c)
{
    // Only A to Z are folded: 'Q' becomes 'q', while 'É' stays as it is.
    return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
}

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0x2028) || c == QChar(0x2029);
}

} // namespace

QStringList queryWords(const QString &text)
{
    QStringList words;
    QString word;
    for (const QChar c : text) {
        // Runs of spaces yield no empty words. For example, " 雪  马拉松 " gives 雪 and 马拉松.
        if (c.isSpace()) {
            if (!word.isEmpty())
                words.append(word);
            word.clear();
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

QChar likeEscape()
{
    return QLatin1Char('\\');
}

QString likePattern(const QString &word)
{
    QString pattern = QStringLiteral("%");
    pattern.reserve(word.size() * 2 + 2);
    for (const QChar c : word) {
        // For example, the word 50%_ gives the pattern %50\%\_%.
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == likeEscape())
            pattern.append(likeEscape());
        pattern.append(c);
    }
    pattern.append(QLatin1Char('%'));
    return pattern;
}

qsizetype findWord(const QString &text, const QString &word, qsizetype from)
{
    const qsizetype n = text.size();
    const qsizetype m = word.size();
    if (m == 0)
        return -1;
    const char16_t *t = reinterpret_cast<const char16_t *>(text.utf16());
    const char16_t *w = reinterpret_cast<const char16_t *>(word.utf16());
    const char16_t first = foldAscii(w[0]);
    // A negative from starts at 0, and the loop stops where fewer than m characters remain. For
    // example, findWord("Snow snow", "SNOW", 1) returns 5.
    for (qsizetype i = std::max<qsizetype>(from, 0); i + m <= n; ++i) {
        if (foldAscii(t[i]) != first)
            continue;
        qsizetype j = 1;
        while (j < m && foldAscii(t[i + j]) == foldAscii(w[j]))
            ++j;
        if (j == m)
            return i;
    }
    return -1;
}

bool containsAny(const QString &text, const QStringList &words)
{
    return std::any_of(words.begin(), words.end(), [&text](const QString &word) { return findWord(text, word) >= 0; });
}

bool containsAll(const QString &text, const QStringList &words)
{
    // An empty word list counts as not found, although all_of alone would return true for it.
    return !words.isEmpty() &&
           std::all_of(words.cbegin(), words.cend(), [&](const QString &word) { return findWord(text, word) >= 0; });
}

Snippet makeSnippet(const QString &text, const QStringList &words, int width)
{
    // Every match in the text, merged where they touch or overlap.
    QVector<Range> all;
    for (const QString &word : words) {
        for (qsizetype at = findWord(text, word); at >= 0; at = findWord(text, word, at + 1))
            all.append({at, word.size()});
    }
    std::sort(all.begin(), all.end(), [](const Range &a, const Range &b) { return a.start < b.start; });
    QVector<Range> merged;
    for (const Range &range : all) {
        // Ranges that touch count as one: [3,5) and [5,8) become start 3, length 5.
        if (!merged.isEmpty() && range.start <= merged.last().start + merged.last().length) {
            Range &last = merged.last();
            last.length = std::max(last.start + last.length, range.start + range.length) - last.start;
        } else {
            merged.append(range);
        }
    }

    const qsizetype first = merged.isEmpty() ? 0 : merged.first().start;
    // About a third of the width goes before the first match. With a match at 100 of length 4 and
    // width 80, start is 74 and end is 154.
    qsizetype start = std::max<qsizetype>(0, first - width / 3);
    qsizetype end = std::min<qsizetype>(text.size(), start + width);
    if (!merged.isEmpty())
        end = std::max(end, std::min<qsizetype>(text.size(), merged.first().start + merged.first().length));
    // Near the end, start is pulled back so the window keeps its full width. With a text of 100, a
    // match at 95 and width 80, start is 69 and end 100, and then start becomes 20.
    start = std::max<qsizetype>(0, std::min(start, end - width));
    // Never cut a character in half.
    if (start > 0 && text.at(start).isLowSurrogate())
        --start;
    if (end < text.size() && text.at(end).isLowSurrogate())
        ++end;

    Snippet snippet;
    // Maps every text index from start to end onto its index in snippet.text. Matches can then be
    // shifted past the leading "…" and the collapsed \r\n.
    QVector<qsizetype> position(end - start + 1);
    if (start > 0)
        snippet.text = QStringLiteral("…");
    for (qsizetype i = start; i < end; ++i) {
        position[i - start] = snippet.text.size();
        const QChar c = text.at(i);
        // A \r\n pair becomes one ⏎, and both of its characters map to the same snippet position.
        if (c == QLatin1Char('\r') && i + 1 < end && text.at(i + 1) == QLatin1Char('\n')) {
            position[i + 1 - start] = snippet.text.size();
            snippet.text.append(QChar(0x23CE));
            ++i;
        } else if (isLineBreak(c)) {
            snippet.text.append(QChar(0x23CE));
        } else if (c == QLatin1Char('\t')) {
            snippet.text.append(QLatin1Char(' '));
        } else {
            snippet.text.append(c);
        }
    }
    position[end - start] = snippet.text.size();
    if (end < text.size())
        snippet.text.append(QStringLiteral("…"));
    for (const Range &range : merged) {
        // Only matches wholly inside the window are marked.
        if (range.start < start || range.start + range.length > end)
            continue;
        const qsizetype from = position[range.start - start];
        const qsizetype to = position[range.start + range.length - start];
        snippet.matches.append({from, to - from});
    }
    return snippet;
}

QString snippetHtml(const Snippet &snippet)
{
    QString html;
    qsizetype at = 0;
    for (const Range &range : snippet.matches) {
        // Needs the matches in order and apart, as makeSnippet builds them, because at only moves
        // forward.
        html += snippet.text.mid(at, range.start - at).toHtmlEscaped();
        // Dark on the yellow ground also in a selected row, whose text is light.
        html += QStringLiteral("<b style=\"background-color:#ffe680; color:#000000\">") +
                snippet.text.mid(range.start, range.length).toHtmlEscaped() + QStringLiteral("</b>");
        at = range.start + range.length;
    }
    html += snippet.text.mid(at).toHtmlEscaped();
    return html;
}

} // namespace SearchRules
