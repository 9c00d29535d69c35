#pragma once

#include <QDate>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// The text forms of an export. Markdown is written to be read by a person in any viewer (Obsidian,
// Joplin, a plain text editor): the days and item words as headings, each stored line of an item
// as one line of text, LF line ends. Markdown's own marks and HTML in a text are escaped, so that
// nothing in a diary turns into a link, a list, a tag or markup, and readMarkdownDiary gives every
// text back as stored (CR LF line breaks included).
namespace ExportRules {

// A diary day's stored items in the page's order: item number and text, empty items left out.
using DayItems = QVector<QPair<int, QString>>;
// The stored items (1 to 22) in the order the page shows them.
const QVector<int> &pageOrder();

// "星期二".
QString weekdayName(const QDate &day);
// "2024-03-05 星期二", the day as the exports head it.
QString dayHeading(const QDate &day);

// An item's text as the exports show it: a habit name item without the plan id its label carries
// ("5259.晨跑" shows as "晨跑"); every other item as stored.
QString shownItemText(int item, const QString &text);

QString markdownTitle(const QDate &from, const QDate &to);
// One day of a range file (the day under "##", its items under "###").
QString markdownDay(const QDate &day, const DayItems &items);
// One day as a file of its own, for a folder of day notes (the day under "#", its items under "##").
QString markdownDayFile(const QDate &day, const DayItems &items);
// A text for a Markdown file: HTML escaped as the HTML export does, Markdown's marks escaped with
// a backslash where they would mean something, one line per stored line (LF).
QString markdownText(const QString &text);
// A text inside a line that begins with Markdown of its own (a list item's name): escaped the same
// way, its line breaks as spaces.
QString markdownInline(const QString &text);
// The text markdownText wrote, as it was (its lines joined with CR LF).
QString plainFromMarkdown(const QString &markdown);
// The days of an exported Markdown diary (a range file or a day file), their texts as stored.
struct MarkdownDay {
    QDate day;
    DayItems items;
};
QVector<MarkdownDay> readMarkdownDiary(const QString &markdown);

QString htmlHead(const QDate &from, const QDate &to);
QString htmlDay(const QDate &day, const DayItems &items);
QString htmlTail();

// One CSV field as RFC 4180 quotes it (only where it must), and a whole row ending in CR LF. A
// field that begins with "=", "+", "-", "@", a tab or a CR gets a leading "'", so that no
// spreadsheet program takes it for a formula.
QString csvField(const QString &text);
QString csvRow(const QStringList &fields);
// The rows of a CSV text; fields unquoted. The leading byte order mark is skipped.
QVector<QStringList> parseCsv(const QString &text);

// The date as the exports write it: 2024-03-01.
QString dayText(const QDate &day);

} // namespace ExportRules
