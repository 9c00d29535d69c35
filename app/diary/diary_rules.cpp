/*
 * Pure helpers for the diary: date and header texts, the cleaning and emptiness test applied
 * before an item is stored, the filter that picks a plan's open tasks, date navigation kept within
 * the years 100 to 9999, tip markup conversion, and the line-break conversion between stored and
 * box text.
 */
#include "diary/diary_rules.h"

#include "common/text_util.h"
#include "diary/diary_items.h"

#include <QRegularExpression>
#include <QStringList>

namespace DiaryRules {

QString dateText(const QDate &day, const QString &separator)
{
    // The year is not padded: year 100 with "/" gives "100/01/01".
    return QString::number(day.year()) + separator + QStringLiteral("%1").arg(day.month(), 2, 10, QLatin1Char('0')) +
           separator + QStringLiteral("%1").arg(day.day(), 2, 10, QLatin1Char('0'));
}

QString dayHeaderCaption(const QDate &today, int dayCount)
{
    return QString::number(today.year()) + QStringLiteral("年") + QString::number(today.month()) +
           QStringLiteral("月") + QString::number(today.day()) + QStringLiteral("日——第") +
           QString::number(dayCount + 1) + QStringLiteral("天使用Vintrel系统");
}

QString removeBlankLines(const QString &text)
{
    // For "a\r\n  \r\nb" the greedy class first runs past the second CR LF, then backs off to the
    // last CR, so "\n  \r" is removed and "a\r\nb" remains.
    static const QRegularExpression blankLines(QStringLiteral("\\n[\\s| ]*\\r"));
    QString result = text;
    return result.replace(blankLines, QString());
}

bool isItemEmpty(int item, const QString &text)
{
    // The cleaned plan is measured as it is, and a habit name of blanks is still a name.
    if (item == DiaryItems::kTodayPlan || DiaryItems::habitSlotOfNameItem(item) >= 0)
        return text.isEmpty();
    // Other items ignore blanks at both ends, so a text of only spaces counts as empty and its row
    // is deleted.
    return trimSpaces(text).isEmpty();
}

QString carryOverText(const QString &planText)
{
    QString carried;
    const QStringList lines = planText.split(QStringLiteral("\r\n"));
    for (const QString &line : lines) {
        // Matches "ok" anywhere in the line and in any letter case, e.g. "call bank OK" is left
        // behind.
        if (line.contains(QLatin1String("ok"), Qt::CaseInsensitive))
            continue;
        if (trimSpaces(line).isEmpty())
            continue;
        carried += line + QStringLiteral("\r\n");
    }
    return carried;
}

QDate shiftDate(const QDate &day, Shift shift)
{
    static const QDate first(100, 1, 1);
    static const QDate last(9999, 12, 31);
    QDate shifted;
    switch (shift) {
    case Shift::PreviousMonth:
        shifted = day.addMonths(-1);
        break;
    case Shift::PreviousDay:
        shifted = day.addDays(-1);
        break;
    case Shift::NextDay:
        shifted = day.addDays(1);
        break;
    case Shift::NextMonth:
        shifted = day.addMonths(1);
        break;
    }
    // An invalid day stays as it is; QDate's month shifts already clamp the day, e.g. 31 March
    // minus one month gives the last day of February.
    if (!shifted.isValid())
        return day;
    // Example: 15 January of year 100 shifted back a month gives 15 December of year 99, which
    // becomes 1 January of year 100.
    if (shifted < first)
        return first;
    if (shifted > last)
        return last;
    return shifted;
}

QString tipMarkupToHtml(const QString &tip)
{
    QString html = tip;
    html.replace(QStringLiteral("</br>"), QStringLiteral("<br/>"));
    html.replace(QStringLiteral("<b color:blue>"), QStringLiteral("<b style=\"color:blue\">"));
    return html;
}

QString toStoredText(const QString &boxText)
{
    // The carry-over and the reminders split plans at CR LF only, so every break the box can
    // hold must arrive as CR LF: Shift+Enter's line separator, Enter's paragraph separator, and
    // the LF, CR or CR LF of pasted text.
    QString text;
    text.reserve(boxText.size() + boxText.size() / 8);
    for (qsizetype i = 0; i < boxText.size(); ++i) {
        const QChar c = boxText.at(i);
        // A CR followed by LF is one break: "a\r\nb\rc" plus U+2029 plus "d" becomes
        // "a\r\nb\r\nc\r\nd".
        if (c == QLatin1Char('\r')) {
            if (i + 1 < boxText.size() && boxText.at(i + 1) == QLatin1Char('\n'))
                ++i;
            text += QStringLiteral("\r\n");
        } else if (c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            text += QStringLiteral("\r\n");
        } else {
            text += c;
        }
    }
    return text;
}

QString toBoxText(const QString &storedText)
{
    QString text = storedText;
    // Only CR LF pairs change; anything else passes through unchanged.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace DiaryRules
