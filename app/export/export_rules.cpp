/*
 * Turns diary days into Markdown, HTML and CSV text, and reads Markdown and CSV text back. On the
 * way out, markdownText splits a stored text at its CR LF breaks, markdownLine escapes each line,
 * and the lines are joined with LF. On the way in, readMarkdownDiary finds the heading lines,
 * opens a day at each day heading and gives it the text under each item-word heading, which
 * plainFromMarkdown unescapes. The item layout that markdownItems writes is the layout
 * readMarkdownDiary relies on when it cuts out each text.
 */
#include "export/export_rules.h"

#include "diary/diary_items.h"
#include "goals/goal_model.h"

#include <QHash>

namespace ExportRules {

namespace {

// The stored line break; CSV rows and the HTML text also end with it.
const QString kLineEnd = QStringLiteral("\r\n");
const QChar kMarkdownLineEnd = QLatin1Char('\n');

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// A blank as an entity: leading blanks would indent the line into a code block, trailing ones
// would be dropped or read as a line break.
QString blankEntity(QChar c)
{
    return c == QLatin1Char(' ') ? QStringLiteral("&#32;") : QStringLiteral("&#9;");
}

// One stored line (no CR LF in it) for a Markdown file; atLineStart when it begins a line of the
// file (a list mark or a heading underline only means something there).
QString markdownLine(const QString &line, bool atLineStart = true)
{
    // With atLineStart, the leading and trailing blanks (first and last mark the span between
    // them) become entities; otherwise first is 0 and last is the size, so none do. For "  -x ",
    // first is 2 and last is 4, and the output is "&#32;&#32;\-x&#32;".
    qsizetype first = 0;
    while (atLineStart && first < line.size() && isBlank(line.at(first)))
        ++first;
    qsizetype last = line.size();
    while (atLineStart && last > first && isBlank(line.at(last - 1)))
        --last;
    // The mark that would open a list item ("1." or "1)" after leading digits).
    qsizetype listMark = -1;
    // For "12. a" the digits stop at index 2, whose character is '.', so listMark is 2 and the
    // output is "12\. a". For "12" alone, digits reaches last and there is no mark.
    qsizetype digits = first;
    while (digits < last && line.at(digits).unicode() >= '0' && line.at(digits).unicode() <= '9')
        ++digits;
    if (atLineStart && digits > first && digits < last &&
        (line.at(digits) == QLatin1Char('.') || line.at(digits) == QLatin1Char(')')))
        listMark = digits;

    QString out;
    out.reserve(line.size() + 8);
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (i < first || i >= last) {
            out += blankEntity(c);
            continue;
        }
        const char16_t u = c.unicode();
        // True when a neighbour is the same character. "a==b" gives "a\=\=b", while a single "a=b"
        // stays as it is.
        const auto doubled = [&] {
            return (i > 0 && line.at(i - 1) == c) || (i + 1 < line.size() && line.at(i + 1) == c);
        };
        switch (u) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        // Only a lone CR or LF can reach this point, because markdownText splits at CR LF and
        // markdownInline replaces only CR LF pairs. Entities keep such a character from breaking
        // the Markdown line.
        case u'\r':
            out += QStringLiteral("&#13;");
            break;
        case u'\n':
            out += QStringLiteral("&#10;");
            break;
        // Emphasis, code, links, tags, tables, strike-through, maths and the escape itself.
        case u'\\':
        case u'`':
        case u'*':
        case u'_':
        case u'[':
        case u']':
        case u'#':
        case u'|':
        case u'~':
        case u'$':
            out += QLatin1Char('\\');
            out += c;
            break;
        // Lists and heading underlines at the start of a line; "==mark==" and "%%comment%%" anywhere.
        case u'-':
        case u'+':
        case u'=':
        case u'%':
            // '-' and '+' are escaped only as the first non-blank character of a line. '=' and '%'
            // are also escaped wherever they are doubled.
            if ((atLineStart && i == first) || ((u == u'=' || u == u'%') && doubled()))
                out += QLatin1Char('\\');
            out += c;
            break;
        default:
            if (i == listMark)
                out += QLatin1Char('\\');
            out += c;
        }
    }
    return out;
}

// "&amp;", "&#32;" and the like at `at`; the character and the entity's length, or 0.
QPair<QChar, int> entityAt(const QString &text, qsizetype at)
{
    // Returns the decoded character and the entity's length, which the caller uses to step past
    // the entity.
    static const QPair<QString, QChar> named[] = {
        {QStringLiteral("&amp;"), QLatin1Char('&')},
        {QStringLiteral("&lt;"), QLatin1Char('<')},
        {QStringLiteral("&gt;"), QLatin1Char('>')},
        {QStringLiteral("&quot;"), QLatin1Char('"')},
    };
    for (const auto &[entity, c] : named)
        if (QStringView(text).mid(at).startsWith(entity))
            return {c, int(entity.size())};
    // A numeric entity is decimal only. The check end > at + 2 needs at least one digit (indexOf
    // gives -1 when there is no ';'), and end - at < 9 allows at most six digits. For "&#9;", end
    // - at is 3, so the entity is a tab of length 4. "&#x20;" does not parse as an int and stays
    // text.
    if (QStringView(text).mid(at).startsWith(QLatin1String("&#"))) {
        const qsizetype end = text.indexOf(QLatin1Char(';'), at);
        bool ok = false;
        const int code = end > at + 2 && end - at < 9 ? QStringView(text).mid(at + 2, end - at - 2).toInt(&ok) : 0;
        if (ok && code > 0 && code < 0x10000)
            return {QChar(code), int(end - at + 1)};
    }
    return {QChar(), 0};
}

// The heading level and text of a Markdown heading line; level 0 for any other line.
QPair<int, QString> headingOf(const QString &line)
{
    int level = 0;
    while (level < line.size() && line.at(level) == QLatin1Char('#'))
        ++level;
    // Needs one to six '#' and then a space. "#" alone and "#######" give level 0, and so does
    // "\#", so an escaped stored line is never taken for a heading.
    if (level == 0 || level > 6 || level >= line.size() || line.at(level) != QLatin1Char(' '))
        return {0, QString()};
    return {level, line.mid(level + 1)};
}

QString markdownItems(const DayItems &items, const QString &itemMark)
{
    QString text;
    // Each item is written as a blank line, its heading, a blank line, its text and an LF.
    // readMarkdownDiary skips two lines after a heading and stops one line before the next heading
    // because of this layout.
    for (const auto &[item, itemText] : items) {
        text += kMarkdownLineEnd + itemMark + DiaryItems::itemWord(item) + kMarkdownLineEnd + kMarkdownLineEnd +
                markdownText(shownItemText(item, itemText)) + kMarkdownLineEnd;
    }
    return text;
}

} // namespace

const QVector<int> &pageOrder()
{
    // Built once, on first use. It keeps buildOrder's sequence and drops the items outside the
    // stored range.
    static const QVector<int> order = [] {
        QVector<int> items;
        for (const DiaryItems::Description &description : DiaryItems::buildOrder())
            if (description.item >= DiaryItems::kFirstStored && description.item <= DiaryItems::kLastStored)
                items << description.item;
        return items;
    }();
    return order;
}

QString dayText(const QDate &day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

QString weekdayName(const QDate &day)
{
    static const QString names[] = {QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"),
                                    QStringLiteral("星期四"), QStringLiteral("星期五"), QStringLiteral("星期六"),
                                    QStringLiteral("星期日")};
    // Qt numbers the days from Monday (1) to Sunday (7). An invalid date gives an empty name.
    return day.isValid() ? names[day.dayOfWeek() - 1] : QString();
}

QString dayHeading(const QDate &day)
{
    return dayText(day) + QLatin1Char(' ') + weekdayName(day);
}

QString shownItemText(int item, const QString &text)
{
    // Only a habit name item whose text carries a label with a positive plan id loses that id.
    if (DiaryItems::habitSlotOfNameItem(item) >= 0 && goals::planLabelId(text) > 0)
        return goals::planLabelName(text);
    return text;
}

QString markdownTitle(const QDate &from, const QDate &to)
{
    return QStringLiteral("# 晨间日记 ") + dayText(from) + QStringLiteral(" — ") + dayText(to) + kMarkdownLineEnd;
}

QString markdownDay(const QDate &day, const DayItems &items)
{
    return kMarkdownLineEnd + QStringLiteral("## ") + dayHeading(day) + kMarkdownLineEnd +
           markdownItems(items, QStringLiteral("### "));
}

QString markdownDayFile(const QDate &day, const DayItems &items)
{
    return QStringLiteral("# ") + dayHeading(day) + kMarkdownLineEnd + markdownItems(items, QStringLiteral("## "));
}

QString markdownText(const QString &text)
{
    // A text with no CR LF is a single line, and an empty text gives an empty result.
    const QStringList lines = text.split(kLineEnd);
    QStringList out;
    out.reserve(lines.size());
    for (const QString &line : lines)
        out << markdownLine(line);
    return out.join(kMarkdownLineEnd);
}

QString markdownInline(const QString &text)
{
    // Since atLineStart is false, nothing is written as a blank entity and no list or heading mark
    // is escaped. Doubled '=' and '%' are still escaped.
    QString flat = text;
    flat.replace(kLineEnd, QStringLiteral(" "));
    return markdownLine(flat, false);
}

QString plainFromMarkdown(const QString &markdown)
{
    QString text;
    text.reserve(markdown.size());
    for (qsizetype i = 0; i < markdown.size(); ++i) {
        const QChar c = markdown.at(i);
        // A backslash is dropped only before ASCII punctuation or a symbol, which is the set
        // markdownLine escapes. A backslash before any other character is kept.
        if (c == QLatin1Char('\\') && i + 1 < markdown.size() && markdown.at(i + 1).unicode() < 128 &&
            (markdown.at(i + 1).isPunct() || markdown.at(i + 1).isSymbol())) {
            text += markdown.at(++i);
        } else if (c == QLatin1Char('&') && entityAt(markdown, i).second > 0) {
            const auto [entity, length] = entityAt(markdown, i);
            text += entity;
            i += length - 1;
        } else if (c == kMarkdownLineEnd) {
            // An LF between lines becomes CR LF again, the stored line break.
            text += kLineEnd;
        } else {
            text += c;
        }
    }
    return text;
}

QVector<MarkdownDay> readMarkdownDiary(const QString &markdown)
{
    QHash<QString, int> itemOfWord;
    // The item-word headings that readMarkdownDiary accepts, mapped to their item numbers.
    for (int item = DiaryItems::kFirstStored; item <= DiaryItems::kLastStored; ++item)
        itemOfWord.insert(DiaryItems::itemWord(item), item);
    const QStringList lines = markdown.split(kMarkdownLineEnd);
    QVector<qsizetype> headings;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (headingOf(lines.at(i)).first > 0)
            headings << i;
    QVector<MarkdownDay> days;
    for (qsizetype h = 0; h < headings.size(); ++h) {
        const QString heading = headingOf(lines.at(headings.at(h))).second;
        // Works for both heading levels, so range files ("##") and day files ("#") are read alike.
        // The heading must equal dayHeading exactly, for example "2024-03-05 星期二". A title like
        // "晨间日记 …" fails the date parse and is not an item word, so it is passed over.
        const QDate day = QDate::fromString(heading.left(10), QStringLiteral("yyyy-MM-dd"));
        if (day.isValid() && heading == dayHeading(day)) {
            days.append({day, {}});
            continue;
        }
        // An item heading before the first day, or a heading that is not an item word, contributes
        // nothing.
        if (!itemOfWord.contains(heading) || days.isEmpty())
            continue;
        // The text stands between the blank line below its heading and the blank line before
        // the next heading (or the file's last line end).
        const qsizetype first = headings.at(h) + 2;
        // For the last heading, lines.size() - 1 drops the empty string that follows the file's
        // final LF.
        const qsizetype end = (h + 1 < headings.size() ? headings.at(h + 1) : lines.size()) - 1;
        days.last().items.append(
            {itemOfWord.value(heading), plainFromMarkdown(lines.mid(first, end - first).join(kMarkdownLineEnd))});
    }
    return days;
}

QString htmlHead(const QDate &from, const QDate &to)
{
    const QString title = QStringLiteral("晨间日记 ") + dayText(from) + QStringLiteral(" — ") + dayText(to);
    // The HTML text uses CR LF line ends. The title is escaped both where it is used as the page
    // title and where it is used as the heading.
    return QStringLiteral("<!DOCTYPE html>\r\n<html lang=\"zh-CN\">\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>") +
           title.toHtmlEscaped() +
           QStringLiteral("</title>\r\n<style>\r\nbody { font-family: \"WenQuanYi Micro Hei\", sans-serif; }\r\n"
                          "h2 { color: #39581f; border-bottom: 1px solid #b6cf7d; }\r\n"
                          "h3 { color: #39581f; margin-bottom: 2px; }\r\n"
                          ".item { white-space: pre-wrap; }\r\n</style>\r\n</head>\r\n<body>\r\n<h1>") +
           title.toHtmlEscaped() + QStringLiteral("</h1>\r\n");
}

QString htmlDay(const QDate &day, const DayItems &items)
{
    // The day is headed by the date alone, with no weekday. The "item" class's pre-wrap style
    // keeps the text's line breaks visible.
    QString html = QStringLiteral("<h2>") + dayText(day) + QStringLiteral("</h2>\r\n");
    for (const auto &[item, itemText] : items) {
        html += QStringLiteral("<h3>") + DiaryItems::itemWord(item).toHtmlEscaped() +
                QStringLiteral("</h3>\r\n<div class=\"item\">") + itemText.toHtmlEscaped() +
                QStringLiteral("</div>\r\n");
    }
    return html;
}

QString htmlTail()
{
    return QStringLiteral("</body>\r\n</html>\r\n");
}

QString csvField(const QString &text)
{
    // A leading byte order mark would be taken for the file's own at the start of the file.
    // A field a spreadsheet would run as a formula is given a leading "'", which it shows as text.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // The "'" prefix is added, and then the prefixed text goes through the same quoting. The
    // recursion ends because the text now starts with "'". "=1+1" gives '=1+1 unquoted, while
    // "-a,b" gives "'-a,b" in quotes.
    if (!text.isEmpty() && formulaStarts.contains(text.at(0)))
        return csvField(QLatin1Char('\'') + text);
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) ||
                       text.startsWith(QChar(0xFEFF));
    if (!quote)
        return text;
    QString quoted = text;
    // Under RFC 4180, a quote inside a quoted field is doubled.
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csvRow(const QStringList &fields)
{
    QStringList quoted;
    for (const QString &field : fields)
        quoted << csvField(field);
    return quoted.join(QLatin1Char(',')) + kLineEnd;
}

QVector<QStringList> parseCsv(const QString &input)
{
    QString text = input;
    // Only one leading byte order mark is removed.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QVector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool rowOpen = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        rowOpen = true;
        // Inside quotes, "" stands for one quote, a single quote closes the quoted part, and
        // commas and line breaks are taken as text.
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            row << field;
            rows << row;
            row.clear();
            field.clear();
            rowOpen = false;
            ++i;
        } else {
            field += c;
        }
    }
    // Text after the last CR LF still makes a row. An empty input, or one that ends in CR LF, adds
    // no empty row.
    if (rowOpen) {
        row << field;
        rows << row;
    }
    return rows;
}

} // namespace ExportRules
