/*
 * Pure helpers for habit data: day records stored as strings of '0' and '1', reward and penalty
 * settings joined by "@#", and month texts of the form "2013/04". The habit page uses them to turn
 * a stored record into its four statistics lines, to split and join settings for its cells, and to
 * map the month it shows to dates. Nothing here keeps state, so the functions can be called in any
 * order.
 */
#include "habits/habit_rules.h"

namespace HabitRules {

QString emptyRecord()
{
    return QString(kRecordLength, QLatin1Char('0'));
}

QString pathSegment(int planId)
{
    return QStringLiteral("%1").arg(planId, 2, 10, QLatin1Char('0'));
}

int idOfLabel(const QString &label)
{
    const qsizetype stop = label.indexOf(QLatin1Char('.'));
    if (stop < 0)
        return 0;
    // Leading spaces are skipped; reading stops at the first non-digit, so "12a.x" gives 12 and
    // "a12.x" gives 0.
    qsizetype pos = 0;
    while (pos < stop && label.at(pos) == QLatin1Char(' '))
        ++pos;
    int id = 0;
    for (; pos < stop && label.at(pos) >= QLatin1Char('0') && label.at(pos) <= QLatin1Char('9'); ++pos) {
        // Stops before the next digit could push id past the int range: at most 100000000 * 10 + 9
        // is ever computed.
        if (id > 100000000)
            return 0;
        id = id * 10 + (label.at(pos).unicode() - '0');
    }
    return id;
}

QString markDay(const QString &record, int day, QChar mark)
{
    // Cutting and padding first keeps the length at 93 even when `day` is out of range and nothing
    // is marked.
    QString result = record.left(kRecordLength);
    if (result.size() < kRecordLength)
        result += QString(kRecordLength - result.size(), QLatin1Char('0'));
    if (day >= 1 && day <= kRecordLength)
        result[day - 1] = mark;
    return result;
}

Statistics statistics(const QString &record, int days)
{
    Statistics counts;
    int completionRun = 0;
    int breakRun = 0;
    // The day before day 1 counts as executed, so a first missed day starts a break run.
    bool previousExecuted = true;
    // Example: "1101" over 4 days gives a longest completion run of 2, 3 completions, a longest
    // break run of 1 and 1 break.
    for (int day = 1; day <= days; ++day) {
        const bool executed = day <= record.size() && record.at(day - 1) == QLatin1Char('1');
        if (executed) {
            completionRun = previousExecuted ? completionRun + 1 : 1;
            counts.longestCompletionRun = qMax(counts.longestCompletionRun, completionRun);
            ++counts.totalCompletions;
        } else {
            breakRun = (previousExecuted || day == 1) ? 1 : breakRun + 1;
            counts.longestBreakRun = qMax(counts.longestBreakRun, breakRun);
            ++counts.totalBreaks;
        }
        previousExecuted = executed;
    }
    return counts;
}

int countedDays(const QDate &monthFirst, const QDate &today)
{
    if (monthFirst.year() == today.year() && monthFirst.month() == today.month())
        return today.day();
    return monthFirst.daysInMonth();
}

QString rewardCountText(int count)
{
    return QStringLiteral("次(实际") + QString::number(count) + QStringLiteral("次)，奖励自己");
}

QString penaltyCountText(int count)
{
    return QStringLiteral("次(实际") + QString::number(count) + QStringLiteral("次)，惩罚自己");
}

QString initialRewardText()
{
    return QStringLiteral("次，奖励自己");
}

QString initialPenaltyText()
{
    return QStringLiteral("次，惩罚自己");
}

QStringList splitSettings(const QString &settings)
{
    // "a@#b" becomes "a", "b", "", ""; any parts past the fourth are dropped.
    QStringList parts = settings.split(QStringLiteral("@#"));
    while (parts.size() < 4)
        parts.append(QString());
    return parts.mid(0, 4);
}

QString joinSettings(const QStringList &parts)
{
    return parts.join(QStringLiteral("@#"));
}

QString monthText(const QDate &day)
{
    return QString::number(day.year()) + QLatin1Char('/') +
           QStringLiteral("%1").arg(day.month(), 2, 10, QLatin1Char('0'));
}

QDate monthFirstDay(const QString &monthText)
{
    // A month that does not exist, as in "2013/13", still gets through the checks here, and QDate
    // then returns an invalid date.
    if (monthText.size() != 7 || monthText.at(4) != QLatin1Char('/'))
        return {};
    bool yearOk = false;
    bool monthOk = false;
    const int year = monthText.left(4).toInt(&yearOk);
    const int month = monthText.mid(5, 2).toInt(&monthOk);
    if (!yearOk || !monthOk)
        return {};
    return QDate(year, month, 1);
}

QDate nextMonthStart(const QString &monthText)
{
    const QDate first = monthFirstDay(monthText);
    // addMonths rolls the year over, so "2013/12" gives 2014-01-01.
    return first.isValid() ? first.addMonths(1) : QDate();
}

} // namespace HabitRules
