#pragma once

#include "habits/habit_store.h"
#include "store/store_result.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QVector>
#include <optional>

class Clock;
class Database;

// The diary days in tb_cjrj: one row per day and stored item (1 to 22), texts with CR LF line
// breaks. Everything goes through the second shared connection. Failures come back to the
// caller, which shows them.
class DiaryStore
{
public:
    DiaryStore(Database &database, const Clock &clock) : database_(database), clock_(clock), habits_(database, clock) {}

    // Texts of a page, indexed by item number 1 to 22 (entry 0 unused).
    using DayTexts = QVector<QString>;
    static DayTexts emptyDay() { return DayTexts(23); }

    // The number of distinct days that have rows.
    StoreResult<int> dayCount();

    // The stored texts of a day; an item without a row is empty. After a failure the page keeps
    // what it shows.
    StoreResult<DayTexts> loadDay(const QDate &day);

    struct SaveResult {
        bool ok = false;               // every item processed
        bool habitSlotWritten = false; // a habit name was inserted or deleted: the grid may need a reload
        // In the order they happened. The save's transaction has ended when they come back, so
        // showing them never holds the write lock.
        QVector<StoreFailure> failures;
        // The items written, with the text as stored (the plan without its blank lines).
        QHash<int, QString> written;
        // The items whose stored text had changed elsewhere since the page loaded them: the user's
        // text was written, the other one went to the conflict list.
        QVector<int> conflictItems;
    };
    // One item the user changed. `loaded` is the stored text the page showed before: where the
    // store holds another by now, the item changed elsewhere meanwhile.
    struct ItemEdit {
        int item = 0;
        QString text;
        std::optional<QString> loaded;
    };
    // Writes the edited items of `day` in save order: insert, update or delete one row per item,
    // and marks or unmarks the day of a ticked or cleared habit. Items not named are left as they
    // are stored. Stops at the first failure; the items before it stay written.
    SaveResult saveEdits(const QDate &day, const QVector<ItemEdit> &edits);
    // Writes every item of a page (a day made outside the page, a whole page restored).
    SaveResult saveDay(const QDate &day, const DayTexts &texts);

    enum class CarryOver { NothingToDo, ShowToday };
    // Runs once per calendar day (lastCheck remembers the day of the last run): a new day
    // without rows gets the open lines of the latest today plan as its own plan. ShowToday
    // means the page should now show today; after a failure there is nothing to do.
    StoreResult<CarryOver> carryOverCheck(QDate &lastCheck);

    HabitStore &habits() { return habits_; }

private:
    void saveItems(const QDate &day, const QVector<ItemEdit> &edits, SaveResult &result);
    StoreResult<int> countRows(const QDate &day, int item);
    // The item's stored text (the first of its rows), empty without a row.
    StoreResult<QString> storedText(const QDate &day, int item);
    bool keepConflict(const QDate &day, int item, const QString &lost, const QString &kept);
    bool markHabit(int item, const QDate &day, const QString &text, bool inserted, SaveResult &result);

    Database &database_;
    const Clock &clock_;
    HabitStore habits_;
};
