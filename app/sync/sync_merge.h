#pragma once

#include "store/store_result.h"
#include "sync/sync_record.h"
#include "sync/sync_tables.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

class Clock;
struct ApplyCounts;

// The merge rules: applies the records of one segment of another device to the tables here,
// inside the caller's transaction. Diary items, parameters and reminders go by the later
// version; a plan is known by its uid, a change made without knowing of a delete wins over it,
// a delete takes a subtree only when the deleting device knew all of it, and a habit's days
// merge day by day. A text that loses goes to the conflict list. The first failure ends the
// segment (the caller rolls back).
class SyncMerge
{
public:
    SyncMerge(SyncTables &tables, const QString &me, const Clock &clock, ApplyCounts &counts)
        : sql_(tables), me_(me), clock_(clock), counts_(counts)
    {
    }

    StoreStatus apply(const SyncRecords::Record &record);
    // After the segment's records: parents that arrived, ids that became free, and every path by
    // the goal model's rules.
    StoreStatus finishPlans();

private:
    using Record = SyncRecords::Record;

    StoreResult<std::optional<QString>> pendingStamp(const QString &table, const QString &key);
    bool remoteBeats(const Record &record, const RowVersion &local, const std::optional<QString> &pending) const;
    StoreStatus forgetPending(const QString &table, const QString &key);
    StoreStatus keepConflict(const QString &table, const QString &key, const QString &lost, const QString &kept,
                             const Record &record);

    StoreStatus applyValue(const Record &record);
    StoreStatus writeDiary(const Record &record);
    StoreStatus writeParameter(const Record &record);
    StoreStatus writeReminder(const Record &record);

    StoreResult<std::optional<qlonglong>> planIdOf(const QString &uid);
    StoreResult<qlonglong> nextFreeId();
    StoreStatus renumber(qlonglong from, qlonglong to);
    StoreStatus journalIfMine(const QString &uid, const QString &origin);
    StoreResult<QString> originOf(const QString &uid);
    StoreStatus place(const QString &uid, const QString &origin, qlonglong wanted);
    StoreResult<QVector<QPair<qlonglong, QString>>> subtreeOf(const QString &uid);
    StoreResult<bool> deleterKnew(const QString &uid, const QString &prev);
    static bool madeBeforeDelete(const Record &record, const QString &deletedFrom);
    StoreStatus markDeleted(const QString &uid, const Record &record, const QString &prev);
    StoreStatus applyPlanDelete(const Record &record);
    StoreStatus applyPlan(const Record &record);
    StoreResult<QString> mergedDays(const QString &uid, const std::optional<QJsonObject> &local,
                                    const std::optional<QString> &pending, const Record &record);
    StoreStatus writePlanFields(const Record &record, const QString &method);
    StoreStatus setParent(const QString &uid, const QString &parent);
    StoreStatus resolveOrphans();
    StoreStatus moveToWantedIds();
    StoreStatus rewritePaths();

    SyncTables &sql_;
    QString me_;
    const Clock &clock_;
    ApplyCounts &counts_;
    bool plansTouched_ = false;
    bool moved_ = false;
    QSet<QString> recreated_; // plans brought back by this segment
    QStringList comeBack_;    // and to be sent again once their record is applied
};
