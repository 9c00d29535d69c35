#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

// Rules of the habits that need no database and no widgets.
namespace HabitRules {

// A habit's execution record: one "0"/"1" character per day of its month, 93 characters long
// (only the first 31 are used).
constexpr int kRecordLength = 93;
QString emptyRecord();

// The path segment of a new habit row: every digit of the id, at least two (5 -> "05",
// 107 -> "107"), so that paths stay unique once ids pass 99.
QString pathSegment(int planId);

// The id in front of the first full stop of a plan label ("12.早起" -> 12); 0 when there is no
// full stop or no number in front of it.
int idOfLabel(const QString &label);

// The record with day `day` (from 1) set to `mark`, padded with "0" or cut to 93 characters
// first, so that marking never changes the record's length.
QString markDay(const QString &record, int day, QChar mark);

struct Statistics {
    int longestCompletionRun = 0;
    int totalCompletions = 0;
    int longestBreakRun = 0;
    int totalBreaks = 0;
    bool operator==(const Statistics &) const = default;
};

// The four counts over days 1 to `days` of the record; a missing character is a break.
Statistics statistics(const QString &record, int days);

// How many days of the displayed month count: up to today in the current month, the whole
// month otherwise (a future month too).
int countedDays(const QDate &monthFirst, const QDate &today);

// The count text of a statistics line: "次(实际3次)，奖励自己" / "次(实际3次)，惩罚自己".
QString rewardCountText(int count);
QString penaltyCountText(int count);
QString initialRewardText();  // "次，奖励自己"
QString initialPenaltyText(); // "次，惩罚自己"

// Reward and penalty settings: four texts joined by "@#". Splitting always gives four parts.
QStringList splitSettings(const QString &settings);
QString joinSettings(const QStringList &parts);

// The displayed month "2013/04" and its first day; an invalid date for a malformed text.
QString monthText(const QDate &day);
QDate monthFirstDay(const QString &monthText);
// The first day of the following month, as the habit query's upper bound.
QDate nextMonthStart(const QString &monthText);

} // namespace HabitRules
