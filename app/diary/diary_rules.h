#pragma once

#include <QDate>
#include <QString>

// Rules of the diary that need no database and no widgets.
namespace DiaryRules {

// Year, separator, two-digit month, separator, two-digit day: 2013/04/08.
QString dateText(const QDate &day, const QString &separator);

// The caption of the day header: 2013年4月8日——第12天使用Vintrel系统 (day count plus one).
QString dayHeaderCaption(const QDate &today, int dayCount);

// Removes every match of \n[\s| ]*\r: in CR LF text, the lines holding only blanks or "|"
// disappear and the lines around them are joined; the first and last line stay.
QString removeBlankLines(const QString &text);

// Whether save day treats the text of an item as empty (deletes the row instead of storing it).
// Item 5's text must already have had its blank lines removed.
bool isItemEmpty(int item, const QString &text);

// The open tasks of a today plan: every CR LF line that does not contain "OK" in any letter
// case and is not blank, each followed by CR LF.
QString carryOverText(const QString &planText);

// The shifts of the navigation buttons.
enum class Shift { PreviousMonth, PreviousDay, NextDay, NextMonth };
// A month shift keeps the day, clamped to the target month's last day; years stay in 100..9999.
QDate shiftDate(const QDate &day, Shift shift);

// The tip texts carry the balloon's own markup ("</br>", "<b color:blue>"); this is the same
// text as Qt rich text.
QString tipMarkupToHtml(const QString &tip);

// Item texts are stored with CR LF line breaks; the edit boxes work with LF. Every other line
// break a box can hold (CR, LF, U+2028, U+2029) is stored as CR LF too.
QString toStoredText(const QString &boxText);
QString toBoxText(const QString &storedText);

} // namespace DiaryRules
