#pragma once

#include <QDate>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// The text forms of an export. Diary texts keep every character: in Markdown each item's text
// stands in a fenced block (longer than any run of backticks in it), so that line breaks,
// leading marks and emoji come back exactly; every line of the files ends in CR LF, as the
// diary's own texts do.
namespace ExportRules {

// A diary day's stored items in the page's order: item number and text, empty items left out.
using DayItems = QVector<QPair<int, QString>>;
// The stored items (1 to 22) in the order the page shows them.
const QVector<int> &pageOrder();

QString markdownTitle(const QDate &from, const QDate &to);
QString markdownDay(const QDate &day, const DayItems &items);

QString htmlHead(const QDate &from, const QDate &to);
QString htmlDay(const QDate &day, const DayItems &items);
QString htmlTail();

// One CSV field as RFC 4180 quotes it (only where it must), and a whole row ending in CR LF.
QString csvField(const QString &text);
QString csvRow(const QStringList &fields);
// The rows of a CSV text; fields unquoted. The leading byte order mark is skipped.
QVector<QStringList> parseCsv(const QString &text);

// The date as the exports write it: 2024-03-01.
QString dayText(const QDate &day);

} // namespace ExportRules
