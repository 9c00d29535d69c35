#pragma once

#include "store/store_result.h"

#include <QDate>
#include <QString>
#include <QVector>

class Clock;
class Database;

// A habit row of tb_plan (target type 100) as the habit page shows it.
struct HabitRow {
    int planId = 0;
    QString uid;
    QDate startDate;
    QString newHabit; // planname
    QString oldHabit; // plancontent
    QString record;   // method: the execution record
    QString reward;   // profit: reward settings
    QString penalty;  // problem: penalty settings
};

// A habit as the diary's pick list offers it.
struct HabitEntry {
    int planId = 0;
    QString name;
    QString label() const { return QString::number(planId) + QLatin1Char('.') + name; }
};

// The habit rows of tb_plan, all through the second shared connection. Failures come back to
// the caller, which shows them.
class HabitStore
{
public:
    static constexpr int kHabitType = 100;
    static constexpr int kHabitsPerMonth = 3;

    HabitStore(Database &database, const Clock &clock) : database_(database), clock_(clock) {}

    // The habits of a month as the diary's habit slots see them: those whose start date is the
    // month's first day, by planid, at most three. Slot k shows entry k.
    StoreResult<QVector<HabitEntry>> slotHabits(const QDate &monthFirst);

    // The habits of the month "2013/04" as the habit grid shows them: by start date descending,
    // then planid.
    StoreResult<QVector<HabitRow>> monthHabits(const QString &monthText);

    // Sets day `day` (1 to 31) of a habit's execution record to executed or not. `slot` (1 to 3)
    // names the diary slot in a failure message.
    StoreStatus markDay(int planId, int day, bool executed, int slot);

    // The grid's edit of a stored habit: names and settings, never the execution record. The
    // habit is named as the page loaded it (id and uid); false, and nothing written, when no
    // habit is there under that id any more (deleted, or renumbered by a sync, meanwhile).
    StoreResult<bool> updateHabit(int planId, const QString &uid, const QString &newHabit, const QString &oldHabit,
                                  const QString &reward, const QString &penalty);
    // A new habit of the month starting on monthFirst, with an empty execution record and the
    // given uid (made by the database when empty). Returns its id.
    StoreResult<int> insertHabit(const QDate &monthFirst, const QString &newHabit, const QString &oldHabit,
                                 const QString &reward, const QString &penalty, const QString &uid = QString());

private:
    Database &database_;
    const Clock &clock_;
};
