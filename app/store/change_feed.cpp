/*
 * Collects what writes changed into one DataChanges and hands it to listeners once per event-loop
 * turn. The factories each build a single-item change; add() merges them, and announce() queues at
 * most one deliverNow() per batch, tagging each change with the page an active OwnWrites scope
 * named.
 */
#include "store/change_feed.h"

#include <utility>

DataChanges DataChanges::all()
{
    DataChanges changes;
    changes.everything = true;
    return changes;
}

DataChanges DataChanges::diaryDay(const QDate &day)
{
    DataChanges changes;
    changes.diaryDays.insert(day);
    return changes;
}

DataChanges DataChanges::ofPlans()
{
    DataChanges changes;
    changes.plans = true;
    return changes;
}

// Months are keyed by their first day, so any day of a month maps to day 1 of that month and
// matches hasHabitMonth().
DataChanges DataChanges::habitMonth(const QDate &day)
{
    DataChanges changes;
    changes.habitMonths.insert(QDate(day.year(), day.month(), 1));
    return changes;
}

DataChanges DataChanges::ofReminders()
{
    DataChanges changes;
    changes.reminders = true;
    return changes;
}

DataChanges DataChanges::ofParameters()
{
    DataChanges changes;
    changes.parameters = true;
    return changes;
}

// ownWriter is left out: a change that only names its writer counts as empty, while one that only
// counts conflicts does not.
bool DataChanges::isEmpty() const
{
    return !everything && diaryDays.isEmpty() && !plans && habitMonths.isEmpty() && !reminders && !parameters &&
           conflicts == 0;
}

// For example, an empty batch taking page A's change becomes A's, adding B's makes it null, and
// adding A's again leaves it null.
void DataChanges::add(const DataChanges &other)
{
    // Changes of one page's own stay its own only while nothing else joins them.
    ownWriter = isEmpty() || ownWriter == other.ownWriter ? other.ownWriter : nullptr;
    everything = everything || other.everything;
    diaryDays.unite(other.diaryDays);
    plans = plans || other.plans;
    habitMonths.unite(other.habitMonths);
    reminders = reminders || other.reminders;
    parameters = parameters || other.parameters;
    conflicts += other.conflicts;
}

bool DataChanges::hasHabitMonth(const QDate &day) const
{
    // A plan change may be a habit's record (a sync round does not tell them apart).
    return everything || plans || habitMonths.contains(QDate(day.year(), day.month(), 1));
}

ChangeFeed::ChangeFeed(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<DataChanges>();
}

void ChangeFeed::announce(const DataChanges &changes)
{
    if (changes.isEmpty())
        return;
    // A change that names its writer keeps it; only untagged ones take the page of the current
    // OwnWrites scope.
    DataChanges tagged = changes;
    if (!tagged.ownWriter)
        tagged.ownWriter = writer_;
    waiting_.add(tagged);
    if (scheduled_)
        return;
    scheduled_ = true;
    QMetaObject::invokeMethod(this, &ChangeFeed::deliverNow, Qt::QueuedConnection);
}

void ChangeFeed::deliverNow()
{
    scheduled_ = false;
    if (waiting_.isEmpty())
        return;
    // The batch is taken out before emitting, so a listener that announces starts a new batch and
    // a new queued delivery.
    const DataChanges changes = std::exchange(waiting_, DataChanges());
    emit changed(changes);
}
