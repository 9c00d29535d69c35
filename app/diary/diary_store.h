#pragma once

#include "habits/habit_store.h"
#include "store/held_messages.h"

#include <QDate>
#include <QString>
#include <QVector>
#include <optional>

class Clock;
class Database;

// The diary days in tb_cjrj: one row per day and stored item (1 to 22), texts with CR LF line
// breaks. Everything goes through the second shared connection.
class DiaryStore
{
public:
    DiaryStore(Database &database, const Clock &clock, Notifier &notifier)
        // The habit rows are written inside save day's transaction: their failures wait with
        // the diary's own until the transaction has ended.
        : database_(database), clock_(clock), notifier_(notifier), habits_(database, clock, notifier_)
    {
    }

    // Texts of a page, indexed by item number 1 to 22 (entry 0 unused).
    using DayTexts = QVector<QString>;
    static DayTexts emptyDay() { return DayTexts(23); }

    // The number of distinct days that have rows; 0 after a failure (reported).
    int dayCount();

    // The stored texts of a day; an item without a row is empty. Nothing after a failure
    // (reported): the page keeps what it shows.
    std::optional<DayTexts> loadDay(const QDate &day);

    struct SaveResult {
        bool ok = false;            // every item processed
        bool habitSlotWritten = false;  // a habit name was inserted or deleted: the grid may need a reload
    };
    // Writes the page of `day` item by item in save order: insert, update or delete one row
    // per item, and marks or unmarks the day of a ticked or cleared habit. Stops at the first
    // failure (reported); the items before it stay written.
    SaveResult saveDay(const QDate &day, const DayTexts &texts);

    enum class CarryOver { NothingToDo, ShowToday };
    // Runs once per calendar day (lastCheck remembers the day of the last run): a new day
    // without rows gets the open lines of the latest today plan as its own plan. ShowToday
    // means the page should now show today.
    CarryOver carryOverCheck(QDate &lastCheck);

    HabitStore &habits() { return habits_; }

private:
    SaveResult saveItems(const QDate &day, const DayTexts &texts);
    bool countRows(const QDate &day, int item, int &rows);
    bool markHabit(int item, const QDate &day, const QString &text, bool inserted);

    Database &database_;
    const Clock &clock_;
    HeldMessages notifier_;
    HabitStore habits_;
};
