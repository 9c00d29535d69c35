#include "export/export_rules.h"

#include "diary/diary_items.h"

namespace ExportRules {

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

// A fence of backticks longer than the longest run of them in text (at least three).
QString fenceFor(const QString &text)
{
    int longest = 0;
    int run = 0;
    for (const QChar c : text) {
        run = c == QLatin1Char('`') ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return QString(std::max(3, longest + 1), QLatin1Char('`'));
}

} // namespace

const QVector<int> &pageOrder()
{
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

QString markdownTitle(const QDate &from, const QDate &to)
{
    return QStringLiteral("# 晨间日记 ") + dayText(from) + QStringLiteral(" — ") + dayText(to) + kLineEnd;
}

QString markdownDay(const QDate &day, const DayItems &items)
{
    QString text = kLineEnd + QStringLiteral("## ") + dayText(day) + kLineEnd;
    for (const auto &[item, itemText] : items) {
        const QString fence = fenceFor(itemText);
        text += kLineEnd + QStringLiteral("### ") + DiaryItems::itemWord(item) + kLineEnd + kLineEnd + fence +
                kLineEnd + itemText + kLineEnd + fence + kLineEnd;
    }
    return text;
}

QString htmlHead(const QDate &from, const QDate &to)
{
    const QString title = QStringLiteral("晨间日记 ") + dayText(from) + QStringLiteral(" — ") + dayText(to);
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
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) ||
                       text.startsWith(QChar(0xFEFF));
    if (!quote)
        return text;
    QString quoted = text;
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
    if (rowOpen) {
        row << field;
        rows << row;
    }
    return rows;
}

} // namespace ExportRules
