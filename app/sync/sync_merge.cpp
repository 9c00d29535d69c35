#include "sync/sync_merge.h"

#include "common/clock.h"
#include "goals/goal_model.h"
#include "store/plan_ids.h"
#include "store/system_parameters.h"
#include "sync/hlc.h"
#include "sync/sync_store.h"

#include <QHash>
#include <algorithm>
#include <utility>

using namespace SyncRecords;

StoreStatus SyncMerge::apply(const Record &record)
{
    ++counts_.records;
    if (record.table == kPlan)
        return applyPlan(record);
    return applyValue(record);
}

StoreStatus SyncMerge::finishPlans()
{
    if (!plansTouched_)
        return storeDone();
    if (StoreStatus done = resolveOrphans(); !done)
        return done;
    if (StoreStatus done = moveToWantedIds(); !done)
        return done;
    return rewritePaths();
}

// A change made here and not packed yet: the stamp of its latest edit ("" when an older program
// wrote it unstamped: then it counts as the latest of all), nothing when none waits.
StoreResult<std::optional<QString>> SyncMerge::pendingStamp(const QString &table, const QString &key)
{
    const StoreResult<Recordset> found =
        sql_.query(QStringLiteral("select count(*), count(hlc), max(hlc) from tb_syncjournal where tbl=? and rowkey=?"),
                   {table, key});
    if (!found)
        return found.failure();
    if (found->atEnd() || found->value(0).toLongLong() == 0)
        return std::optional<QString>();
    return std::optional<QString>(
        found->value(1).toLongLong() == found->value(0).toLongLong() ? found->value(2).toString() : QString());
}

// Whether the remote version beats the local one: against a change waiting here, by the time
// that change was made.
bool SyncMerge::remoteBeats(const Record &record, const RowVersion &local, const std::optional<QString> &pending) const
{
    if (pending)
        return !pending->isEmpty() && versionWins(record.hlc, record.device, *pending, me_);
    return !local.present || versionWins(record.hlc, record.device, local.hlc, local.device);
}

StoreStatus SyncMerge::forgetPending(const QString &table, const QString &key)
{
    return sql_.execute(QStringLiteral("delete from tb_syncjournal where tbl=? and rowkey=?"), {table, key});
}

StoreStatus SyncMerge::keepConflict(const QString &table, const QString &key, const QString &lost, const QString &kept,
                                    const Record &record)
{
    if (lost.trimmed().isEmpty() || lost == kept)
        return storeDone();
    ++counts_.conflicts;
    return sql_.execute(QStringLiteral("insert into tb_syncconflict (tbl, rowkey, lost, kept, hlc, device, seen) "
                                       "values (?, ?, ?, ?, ?, ?, ?)"),
                        {table, key, lost, kept, record.hlc, record.device, timeText(clock_.now())});
}

// Diary items, parameters and reminders: the later version wins; a text that loses to a version
// made without knowing it goes to the conflict list.
StoreStatus SyncMerge::applyValue(const Record &record)
{
    const StoreResult<RowVersion> localRead = sql_.version(record.table, record.key);
    if (!localRead)
        return localRead.failure();
    const RowVersion &local = *localRead;
    if (local.present && local.version() == record.version())
        return storeDone();
    const StoreResult<std::optional<QString>> pendingRead = pendingStamp(record.table, record.key);
    if (!pendingRead)
        return pendingRead.failure();
    const std::optional<QString> &pending = *pendingRead;
    const bool remoteWins = remoteBeats(record, local, pending);
    const bool concurrent = pending || (local.present && record.prev != local.version());
    const StoreResult<std::optional<QJsonObject>> current = sql_.currentFields(record.table, record.key);
    if (!current)
        return current.failure();
    const QString localText = *current ? typedText(record.table, **current) : QString();
    const QString remoteText = record.deleted ? QString() : typedText(record.table, record.fields);
    if (!remoteWins) {
        if (concurrent)
            return keepConflict(record.table, record.key, remoteText, localText, record);
        return storeDone();
    }
    if (concurrent || (!local.present && *current))
        if (StoreStatus kept = keepConflict(record.table, record.key, localText, remoteText, record); !kept)
            return kept;
    // The change made here lost (its text is in the conflict list): it is not sent.
    if (pending)
        if (StoreStatus forgotten = forgetPending(record.table, record.key); !forgotten)
            return forgotten;
    const StoreStatus written = record.table == kDiary       ? writeDiary(record)
                                : record.table == kParameter ? writeParameter(record)
                                                             : writeReminder(record);
    if (!written)
        return written;
    return sql_.setVersion(record.table, record.key, record.hlc, record.device, record.prev, record.deleted,
                           record.origin, QVariant());
}

StoreStatus SyncMerge::writeDiary(const Record &record)
{
    const QString day = record.key.section(QLatin1Char('|'), 0, 0);
    const qlonglong item = record.key.section(QLatin1Char('|'), 1).toLongLong();
    if (record.deleted)
        return sql_.execute(QStringLiteral("delete from tb_cjrj where cjrjdate=? and dataid=?"), {day, item});
    const QJsonObject &f = record.fields;
    const QVariantList values{textVariant(f.value(QStringLiteral("data"))),
                              textVariant(f.value(QStringLiteral("opertime"))),
                              textVariant(f.value(QStringLiteral("fweibo"))), day, item};
    if (StoreStatus updated = sql_.execute(
            QStringLiteral("update tb_cjrj set data=?, opertime=?, fweibo=? where cjrjdate=? and dataid=?"), values);
        !updated || sql_.changes() > 0)
        return updated;
    return sql_.execute(
        QStringLiteral("insert into tb_cjrj (data, opertime, fweibo, cjrjdate, dataid) values (?, ?, ?, ?, ?)"),
        values);
}

StoreStatus SyncMerge::writeParameter(const Record &record)
{
    const QString value = record.fields.value(QStringLiteral("val")).toString();
    if (StoreStatus updated = sql_.execute(QStringLiteral("update tb_sys set val=? where code=?"), {value, record.key});
        !updated || sql_.changes() > 0)
        return updated;
    QString remark;
    for (const ParameterDefinition &definition : parameterDefinitions())
        if (definition.code == record.key)
            remark = definition.remark;
    return sql_.execute(QStringLiteral("insert into tb_sys (code, val, remark) values (?, ?, ?)"),
                        {record.key, value, remark});
}

StoreStatus SyncMerge::writeReminder(const Record &record)
{
    const StoreResult<std::optional<qlonglong>> plan = planIdOf(record.key);
    if (!plan)
        return plan.failure();
    if (!*plan)
        return storeDone();
    const qlonglong planId = **plan;
    if (record.deleted)
        return sql_.execute(QStringLiteral("delete from tb_warn where PLANID=?"), {planId});
    const QVariant next = textVariant(record.fields.value(QStringLiteral("oprtime")));
    if (StoreStatus updated =
            sql_.execute(QStringLiteral("update tb_warn set oprtime=? where PLANID=?"), {next, planId});
        !updated || sql_.changes() > 0)
        return updated;
    return sql_.execute(QStringLiteral("insert into tb_warn (PLANID, oprtime) values (?, ?)"), {planId, next});
}

StoreResult<std::optional<qlonglong>> SyncMerge::planIdOf(const QString &uid)
{
    if (uid == QStringLiteral("0"))
        return std::optional<qlonglong>(0);
    const StoreResult<Recordset> found = sql_.query(QStringLiteral("select planid from tb_plan where uid=?"), {uid});
    if (!found)
        return found.failure();
    if (found->atEnd())
        return std::optional<qlonglong>();
    return std::optional<qlonglong>(found->value(0).toLongLong());
}

StoreResult<qlonglong> SyncMerge::nextFreeId()
{
    const StoreResult<Recordset> found = sql_.query(nextPlanIdSql());
    if (!found)
        return found.failure();
    return found->atEnd() ? qlonglong(1) : found->value(0).toLongLong();
}

// A new id for a plan: the plan, its children's parent ids and its reminder follow.
StoreStatus SyncMerge::renumber(qlonglong from, qlonglong to)
{
    if (StoreStatus done = sql_.execute(QStringLiteral("update tb_plan set planid=? where planid=?"), {to, from});
        !done)
        return done;
    if (StoreStatus done =
            sql_.execute(QStringLiteral("update tb_plan set pid=? where pid=? and planid<>0"), {to, from});
        !done)
        return done;
    return sql_.execute(QStringLiteral("update tb_warn set PLANID=? where PLANID=?"), {to, from});
}

// A plan whose id changed here must tell the others when it was made here.
StoreStatus SyncMerge::journalIfMine(const QString &uid, const QString &origin)
{
    if (origin != me_) {
        // Plans made under an id this database had before it rejoined are still its own to tell
        // about: that id is gone, and nobody else speaks for them.
        const StoreResult<QString> former = sql_.state(QStringLiteral("formerids"));
        if (!former)
            return former.failure();
        if (!former->split(QLatin1Char(',')).contains(origin))
            return storeDone();
    }
    return sql_.journal(kPlan, uid, me_);
}

StoreResult<QString> SyncMerge::originOf(const QString &uid)
{
    const StoreResult<RowVersion> version = sql_.version(kPlan, uid);
    if (!version)
        return version.failure();
    return version->present && !version->origin.isEmpty() ? version->origin : me_;
}

// Moves plan `uid` (made on device `origin`) to id `wanted`. Where another plan holds that id,
// the plan made on the device with the smaller id keeps it and the other gets max + 1; the
// device that made the moved plan tells the others its new id.
StoreStatus SyncMerge::place(const QString &uid, const QString &origin, qlonglong wanted)
{
    const StoreResult<std::optional<qlonglong>> current = planIdOf(uid);
    if (!current)
        return current.failure();
    if (!*current || **current == wanted)
        return storeDone();
    const StoreResult<Recordset> holder =
        sql_.query(QStringLiteral("select uid from tb_plan where planid=?"), {wanted});
    if (!holder)
        return holder.failure();
    if (holder->atEnd()) {
        moved_ = true;
        return renumber(**current, wanted);
    }
    const QString other = holder->value(0).toString();
    const StoreResult<QString> otherOrigin = originOf(other);
    if (!otherOrigin)
        return otherOrigin.failure();
    const StoreResult<RowVersion> otherVersion = sql_.version(kPlan, other);
    if (!otherVersion)
        return otherVersion.failure();
    // A plan that sits on an id it was only given for the time being (its own record wants
    // another) gives way; a plan made here and not sent yet holds its own id.
    const bool squatting = otherVersion->present && otherVersion->want >= 0 && otherVersion->want != wanted;
    const bool newcomerKeeps = std::make_pair(origin, uid) < std::make_pair(*otherOrigin, other);
    if (!squatting && !newcomerKeeps)
        return journalIfMine(uid, origin); // stays at the free id it has
    const StoreResult<qlonglong> free = nextFreeId();
    if (!free)
        return free.failure();
    if (StoreStatus done = renumber(wanted, *free); !done)
        return done;
    if (StoreStatus done = renumber(**current, wanted); !done)
        return done;
    moved_ = true;
    if (squatting)
        return storeDone();
    return journalIfMine(other, *otherOrigin);
}

// The live plans under uid here, uid first, each after its parent.
StoreResult<QVector<QPair<qlonglong, QString>>> SyncMerge::subtreeOf(const QString &uid)
{
    StoreResult<Recordset> found = sql_.query(
        QStringLiteral("with recursive sub(id, depth) as (select planid, 0 from tb_plan where uid=? and planid<>0 "
                       "union select p.planid, sub.depth + 1 from tb_plan p join sub on p.pid=sub.id where "
                       "p.planid<>0 and sub.depth < 10000) select p.planid, p.uid from sub join tb_plan p on "
                       "p.planid=sub.id order by sub.depth, p.planid"),
        {uid});
    if (!found)
        return found.failure();
    QVector<QPair<qlonglong, QString>> members;
    for (Recordset &rs = found.value(); !rs.atEnd(); rs.next())
        members.append({rs.value(0).toLongLong(), rs.value(1).toString()});
    return members;
}

// Whether the device that deleted a plan knew it as it is here: the version it deleted is this
// one (or a later one of the same device), and no change of it waits here.
StoreResult<bool> SyncMerge::deleterKnew(const QString &uid, const QString &prev)
{
    const StoreResult<std::optional<QString>> pending = pendingStamp(kPlan, uid);
    if (!pending)
        return pending.failure();
    if (*pending)
        return false;
    const StoreResult<RowVersion> local = sql_.version(kPlan, uid);
    if (!local)
        return local.failure();
    if (!local->present)
        return false;
    if (local->version() == prev)
        return true;
    const QString prevHlc = prev.section(QLatin1Char('@'), 0, 0);
    const QString prevDevice = prev.section(QLatin1Char('@'), 1);
    return local->device == prevDevice && local->hlc < prevHlc;
}

// A plan made or changed without knowing of a delete comes back: its version is not the one
// the delete started from, nor an earlier one of the same device.
bool SyncMerge::madeBeforeDelete(const Record &record, const QString &deletedFrom)
{
    if (record.version() == deletedFrom)
        return true;
    return record.device == deletedFrom.section(QLatin1Char('@'), 1) &&
           record.hlc < deletedFrom.section(QLatin1Char('@'), 0, 0);
}

StoreStatus SyncMerge::markDeleted(const QString &uid, const Record &record, const QString &prev)
{
    const StoreResult<RowVersion> version = sql_.version(kPlan, uid);
    if (!version)
        return version.failure();
    // Of two deletes of the same plan every device keeps the same one.
    if (version->deleted && !versionWins(record.hlc, record.device, version->hlc, version->device))
        return storeDone();
    return sql_.setVersion(kPlan, uid, record.hlc, record.device, prev, true,
                           version->present && !version->origin.isEmpty() ? version->origin : record.origin,
                           QVariant());
}

// A delete names the plan deleted and the plans under it that went with it, each with the
// version the deleting device had. Here each subtree goes only when the deleting device knew all
// of it; a subtree with a plan changed or added meanwhile stays whole, the conflict list says
// so, and this device sends it again so that the devices that deleted it get it back.
StoreStatus SyncMerge::applyPlanDelete(const Record &record)
{
    QHash<QString, QString> known{{record.key, record.prev}};
    QStringList order{record.key};
    const QJsonObject sub = record.fields.value(QStringLiteral("sub")).toObject();
    for (auto it = sub.constBegin(); it != sub.constEnd(); ++it) {
        known.insert(it.key(), it.value().toString());
        order.append(it.key());
    }
    plansTouched_ = true;
    QSet<QString> done;
    // Tops first: a plan is decided with the whole subtree it has here.
    QVector<QPair<int, QString>> live;
    for (const QString &uid : std::as_const(order)) {
        const StoreResult<Recordset> depth = sql_.query(
            QStringLiteral("select length(path) - length(replace(path, '-', '')) from tb_plan where uid=? and "
                           "planid<>0"),
            {uid});
        if (!depth)
            return depth.failure();
        if (!depth->atEnd())
            live.append({depth->value(0).toInt(), uid});
    }
    std::sort(live.begin(), live.end());
    for (const auto &[depth, uid] : std::as_const(live)) {
        if (done.contains(uid))
            continue;
        const StoreResult<QVector<QPair<qlonglong, QString>>> members = subtreeOf(uid);
        if (!members)
            return members.failure();
        bool allKnown = true;
        bool changedHere = false;
        for (const auto &[id, member] : *members) {
            if (known.contains(member)) {
                const StoreResult<bool> knew = deleterKnew(member, known.value(member));
                if (!knew)
                    return knew.failure();
                if (*knew)
                    continue;
            }
            allKnown = false;
            const StoreResult<RowVersion> version = sql_.version(kPlan, member);
            if (!version)
                return version.failure();
            const StoreResult<std::optional<QString>> pending = pendingStamp(kPlan, member);
            if (!pending)
                return pending.failure();
            if (*pending || !version->present || version->device == me_)
                changedHere = true;
        }
        if (allKnown) {
            for (const auto &[id, member] : *members) {
                if (StoreStatus gone = sql_.execute(QStringLiteral("delete from tb_plan where planid=?"), {id}); !gone)
                    return gone;
                if (StoreStatus gone = sql_.execute(QStringLiteral("delete from tb_syncorphan where uid=?"), {member});
                    !gone)
                    return gone;
                if (StoreStatus forgotten = forgetPending(kPlan, member); !forgotten)
                    return forgotten;
                if (StoreStatus marked = markDeleted(member, record, known.value(member)); !marked)
                    return marked;
                done.insert(member);
            }
            continue;
        }
        const StoreResult<std::optional<QJsonObject>> fields = sql_.currentFields(kPlan, uid);
        if (!fields)
            return fields.failure();
        if (StoreStatus kept =
                keepConflict(kPlan, uid,
                             changedHere ? QStringLiteral("另一台电脑删除了它，因本机的修改而保留")
                                         : QStringLiteral("另一台电脑删除了它，因另一台电脑的修改而保留"),
                             *fields ? typedText(kPlan, **fields) : QString(), record);
            !kept)
            return kept;
        for (const auto &[id, member] : *members) {
            done.insert(member);
            // Sent again after the delete, as this device's version: every device takes it back.
            if (StoreStatus journalled = sql_.journal(kPlan, member, me_); !journalled)
                return journalled;
        }
    }
    // The plans not here (deleted before, or never seen) are remembered as deleted.
    for (const QString &uid : std::as_const(order)) {
        if (done.contains(uid))
            continue;
        const StoreResult<std::optional<qlonglong>> here = planIdOf(uid);
        if (!here)
            return here.failure();
        if (!*here)
            if (StoreStatus marked = markDeleted(uid, record, known.value(uid)); !marked)
                return marked;
    }
    return storeDone();
}

// Plans: identity is the uid; a change made without knowing of a delete wins over it; a habit's
// days merge day by day; the rest by the later version.
StoreStatus SyncMerge::applyPlan(const Record &record)
{
    if (record.deleted)
        return applyPlanDelete(record);
    const StoreResult<RowVersion> localRead = sql_.version(kPlan, record.key);
    if (!localRead)
        return localRead.failure();
    const RowVersion &local = *localRead;
    if (local.present && local.version() == record.version())
        return storeDone();
    const StoreResult<std::optional<QString>> pendingRead = pendingStamp(kPlan, record.key);
    if (!pendingRead)
        return pendingRead.failure();
    const std::optional<QString> &pending = *pendingRead;
    const StoreResult<std::optional<QJsonObject>> currentRead = sql_.currentFields(kPlan, record.key);
    if (!currentRead)
        return currentRead.failure();
    const std::optional<QJsonObject> &current = *currentRead;
    const QJsonObject &f = record.fields;
    const QString parent = f.value(QStringLiteral("parent")).toString();
    plansTouched_ = true;
    const qlonglong wanted = f.value(QStringLiteral("planid")).toInteger();
    if (!current) {
        // Deleted here (sent or not): the delete holds against what it knew of, and gives way to
        // a change made without knowing of it.
        if (local.deleted || pending) {
            const QString deletedFrom = local.deleted ? local.prev : local.version();
            if (madeBeforeDelete(record, deletedFrom)) {
                // Its habit days still count should a change made elsewhere bring it back.
                const StoreResult<QString> days = mergedDays(record.key, std::nullopt, std::nullopt, record);
                return days ? storeDone() : StoreStatus(days.failure());
            }
            const bool deletedHere = pending || local.device == me_;
            if (!recreated_.contains(parent))
                if (StoreStatus kept =
                        keepConflict(kPlan, record.key,
                                     deletedHere ? QStringLiteral("本机删除了它，因另一台电脑的修改而保留")
                                                 : QStringLiteral("另一台电脑删除了它，因另一台电脑的修改而保留"),
                                     typedText(kPlan, f), record);
                    !kept)
                    return kept;
            recreated_.insert(record.key);
            if (StoreStatus forgotten = forgetPending(kPlan, record.key); !forgotten)
                return forgotten;
            if (StoreStatus gone = sql_.execute(QStringLiteral("delete from tb_syncgone where uid=?"), {record.key});
                !gone)
                return gone;
            // The devices that hold another delete of it may judge the change otherwise: this
            // device sends it again as its own, so that every device takes it back.
            comeBack_.append(record.key);
        }
        const StoreResult<Recordset> taken =
            sql_.query(QStringLiteral("select 1 from tb_plan where planid=?"), {wanted});
        if (!taken)
            return taken.failure();
        qlonglong at = wanted;
        if (!taken->atEnd()) {
            const StoreResult<qlonglong> free = nextFreeId();
            if (!free)
                return free.failure();
            at = *free;
        }
        if (StoreStatus inserted = sql_.execute(
                QStringLiteral("insert into tb_plan (planid, uid, pid, path) values (?, ?, 0, '0')"), {at, record.key});
            !inserted)
            return inserted;
        const StoreResult<QString> days = mergedDays(record.key, std::nullopt, std::nullopt, record);
        if (!days)
            return days.failure();
        if (StoreStatus written = writePlanFields(record, *days); !written)
            return written;
        if (at != wanted)
            if (StoreStatus placed = place(record.key, record.origin, wanted); !placed)
                return placed;
    } else {
        const bool remoteWins = remoteBeats(record, local, pending);
        const bool concurrent = pending || (local.present && record.prev != local.version());
        const StoreResult<QString> days = mergedDays(record.key, current, pending, record);
        if (!days)
            return days.failure();
        if (!remoteWins) {
            if (concurrent)
                if (StoreStatus kept =
                        keepConflict(kPlan, record.key, typedText(kPlan, f), typedText(kPlan, *current), record);
                    !kept)
                    return kept;
            if (*days != current->value(QStringLiteral("method")).toString())
                return sql_.execute(QStringLiteral("update tb_plan set method=? where uid=?"), {*days, record.key});
            return storeDone();
        }
        if (concurrent)
            if (StoreStatus kept =
                    keepConflict(kPlan, record.key, typedText(kPlan, *current), typedText(kPlan, f), record);
                !kept)
                return kept;
        // The change made here lost, but for the days of a habit it kept: those go out again.
        if (pending && *days == f.value(QStringLiteral("method")).toString())
            if (StoreStatus forgotten = forgetPending(kPlan, record.key); !forgotten)
                return forgotten;
        if (StoreStatus written = writePlanFields(record, *days); !written)
            return written;
        if (StoreStatus placed = place(record.key, record.origin, wanted); !placed)
            return placed;
    }
    if (StoreStatus parented = setParent(record.key, parent); !parented)
        return parented;
    if (StoreStatus versioned =
            sql_.setVersion(kPlan, record.key, record.hlc, record.device, record.prev, false,
                            local.present && !local.origin.isEmpty() ? local.origin : record.origin, wanted);
        !versioned)
        return versioned;
    if (comeBack_.removeAll(record.key) > 0)
        return sql_.journal(kPlan, record.key, me_);
    return storeDone();
}

// A habit's days after both sides, day by day: each day takes the value of its later version.
// The days and their versions are kept for the next merge and the next packing.
StoreResult<QString> SyncMerge::mergedDays(const QString &uid, const std::optional<QJsonObject> &local,
                                           const std::optional<QString> &pending, const Record &record)
{
    const QJsonObject &remote = record.fields;
    const QString remoteDays = remote.value(QStringLiteral("method")).toString();
    if (remote.value(QStringLiteral("targettypeid")).toInteger() != goals::kHabitType)
        return remoteDays;
    if (local && local->value(QStringLiteral("targettypeid")).toInteger() != goals::kHabitType)
        return remoteDays;
    const StoreResult<HabitDays> knownRead = sql_.habitDays(uid);
    if (!knownRead)
        return knownRead.failure();
    const HabitDays &known = *knownRead;
    // A habit deleted here and coming back has the days it had, as their versions say.
    const QString localDays = local ? local->value(QStringLiteral("method")).toString() : known.days;
    const StoreResult<RowVersion> version = sql_.version(kPlan, uid);
    if (!version)
        return version.failure();
    // A day changed here since the last packing carries the time of that change.
    QString localChange = version->version();
    if (pending) {
        QString stamp = *pending;
        if (stamp.isEmpty()) {
            const StoreResult<QString> now = sql_.state(QStringLiteral("hlc"));
            if (!now)
                return now.failure();
            stamp = *now;
        }
        localChange = stamp + QLatin1Char('@') + me_;
    }
    const QStringList remoteStamps = dayStamps(record.fields, record.version());
    const qsizetype length = std::max(localDays.size(), remoteDays.size());
    QString merged(length, QLatin1Char('0'));
    QStringList stamps;
    for (qsizetype i = 0; i < length; ++i) {
        const QChar mine = i < localDays.size() ? localDays.at(i) : QLatin1Char('0');
        const QChar theirs = i < remoteDays.size() ? remoteDays.at(i) : QLatin1Char('0');
        const QChar knownDay = i < known.days.size() ? known.days.at(i) : QLatin1Char('0');
        QString mineStamp = i < known.stamps.size() ? known.stamps.at(i) : QString();
        if (local && mine != knownDay)
            mineStamp = localChange;
        const QString theirStamp = i < remoteStamps.size() ? remoteStamps.at(i) : QString();
        // Versions as text sort as they win: the stamp, then the device.
        const bool remoteDay = theirStamp > mineStamp;
        merged[i] = remoteDay ? theirs : mine;
        stamps.append(remoteDay ? theirStamp : mineStamp);
    }
    if (StoreStatus saved = sql_.saveHabitDays(uid, merged, stamps); !saved)
        return saved.failure();
    return merged;
}

StoreStatus SyncMerge::writePlanFields(const Record &record, const QString &method)
{
    const QJsonObject &f = record.fields;
    QVariantList values;
    QStringList assignments;
    for (const char *column : kPlanTexts) {
        assignments.append(QLatin1String(column) + QStringLiteral("=?"));
        values.append(QLatin1String(column) == QLatin1String("method") ? QVariant(method)
                                                                       : textVariant(f.value(QLatin1String(column))));
    }
    for (const char *column : kPlanIntegers) {
        assignments.append(QLatin1String(column) + QStringLiteral("=?"));
        values.append(f.value(QLatin1String(column)).toInteger());
    }
    assignments.append(QStringLiteral("pace=?"));
    const QJsonValue pace = f.value(QStringLiteral("pace"));
    values.append(pace.isNull() ? QVariant() : QVariant(pace.toDouble()));
    values.append(record.key);
    return sql_.execute(QStringLiteral("update tb_plan set ") + assignments.join(QStringLiteral(", ")) +
                            QStringLiteral(" where uid=?"),
                        values);
}

StoreStatus SyncMerge::setParent(const QString &uid, const QString &parent)
{
    const StoreResult<std::optional<qlonglong>> parentId = planIdOf(parent);
    if (!parentId)
        return parentId.failure();
    if (*parentId) {
        if (StoreStatus set = sql_.execute(QStringLiteral("update tb_plan set pid=? where uid=?"), {**parentId, uid});
            !set)
            return set;
        return sql_.execute(QStringLiteral("delete from tb_syncorphan where uid=?"), {uid});
    }
    // The parent comes in a segment not applied yet: under the root until then.
    if (StoreStatus set = sql_.execute(QStringLiteral("update tb_plan set pid=0 where uid=?"), {uid}); !set)
        return set;
    return sql_.execute(QStringLiteral("insert or replace into tb_syncorphan (uid, parentuid) values (?, ?)"),
                        {uid, parent});
}

StoreStatus SyncMerge::resolveOrphans()
{
    StoreResult<Recordset> orphans =
        sql_.query(QStringLiteral("select uid, parentuid from tb_syncorphan order by uid"));
    if (!orphans)
        return orphans.failure();
    for (Recordset &rs = orphans.value(); !rs.atEnd(); rs.next()) {
        const QString uid = rs.value(0).toString();
        const QString parent = rs.value(1).toString();
        // Gone, or moved here meanwhile: nothing waits any more.
        const StoreResult<Recordset> placed = sql_.query(QStringLiteral("select pid from tb_plan where uid=?"), {uid});
        if (!placed)
            return placed.failure();
        if (placed->atEnd() || placed->value(0).toLongLong() != 0) {
            if (StoreStatus gone = sql_.execute(QStringLiteral("delete from tb_syncorphan where uid=?"), {uid}); !gone)
                return gone;
            continue;
        }
        // A parent deleted elsewhere comes back from the device that has this plan under it.
        const StoreResult<std::optional<qlonglong>> parentId = planIdOf(parent);
        if (!parentId)
            return parentId.failure();
        if (*parentId)
            if (StoreStatus set = setParent(uid, parent); !set)
                return set;
    }
    return storeDone();
}

// Chains of plans waiting for each other's ids settle in a few passes.
StoreStatus SyncMerge::moveToWantedIds()
{
    for (int pass = 0; pass < 8; ++pass) {
        moved_ = false;
        StoreResult<Recordset> moves = sql_.query(
            QStringLiteral("select p.uid, r.origin, r.want from tb_plan p join tb_syncrow r on r.tbl='plan' and "
                           "r.rowkey=p.uid where r.want is not null and r.want<>p.planid and r.deleted=0 order by "
                           "p.uid"));
        if (!moves)
            return moves.failure();
        for (Recordset &rs = moves.value(); !rs.atEnd(); rs.next())
            if (StoreStatus placed = place(rs.value(0).toString(), rs.value(1).toString(), rs.value(2).toLongLong());
                !placed)
                return placed;
        if (!moved_)
            break;
    }
    return storeDone();
}

// Every path from the parent chain: "0-" and the segment under the root, else the parent's path,
// "-" and the segment (segments of every digit). A loop that two moves made on two devices is
// broken at the plan of the loop whose version is the latest (the move that closed it): that
// plan goes under the root, as a change of this device's that every device takes.
StoreStatus SyncMerge::rewritePaths()
{
    StoreResult<Recordset> plans = sql_.query(
        QStringLiteral("select p.planid, p.pid, p.path, p.uid, coalesce(r.hlc, ''), coalesce(r.device, '') from "
                       "tb_plan p left join tb_syncrow r on r.tbl='plan' and r.rowkey=p.uid where p.planid<>0"));
    if (!plans)
        return plans.failure();
    struct Node {
        qlonglong parent;
        QString path;
        QString uid;
        QString hlc;
        QString device;
    };
    QHash<qlonglong, Node> nodes;
    for (Recordset &rs = plans.value(); !rs.atEnd(); rs.next())
        nodes.insert(rs.value(0).toLongLong(),
                     {rs.value(1).toLongLong(), rs.value(2).toString(), rs.value(3).toString(), rs.value(4).toString(),
                      rs.value(5).toString()});
    // The later of two plans of a loop; on equal versions the larger uid.
    const auto later = [&nodes](qlonglong one, qlonglong other) {
        const Node &a = nodes[one];
        const Node &b = nodes[other];
        if (a.hlc != b.hlc || a.device != b.device)
            return versionWins(a.hlc, a.device, b.hlc, b.device);
        return a.uid > b.uid;
    };
    QHash<qlonglong, QString> paths;
    paths.insert(0, QStringLiteral("0"));
    for (auto it = nodes.begin(); it != nodes.end(); ++it) {
        QVector<qlonglong> chain;
        QSet<qlonglong> onChain;
        qlonglong at = it.key();
        while (!paths.contains(at)) {
            if (onChain.contains(at)) {
                // A loop: cut it at its latest plan.
                const qsizetype start = chain.indexOf(at);
                qlonglong cut = at;
                for (qsizetype i = start; i < chain.size(); ++i)
                    if (later(chain[i], cut))
                        cut = chain[i];
                nodes[cut].parent = 0;
                if (StoreStatus set = sql_.execute(QStringLiteral("update tb_plan set pid=0 where planid=?"), {cut});
                    !set)
                    return set;
                if (StoreStatus gone =
                        sql_.execute(QStringLiteral("delete from tb_syncorphan where uid=?"), {nodes[cut].uid});
                    !gone)
                    return gone;
                if (StoreStatus journalled = sql_.journal(kPlan, nodes[cut].uid, me_); !journalled)
                    return journalled;
                chain.clear();
                onChain.clear();
                at = it.key();
                continue;
            }
            chain.append(at);
            onChain.insert(at);
            const auto node = nodes.constFind(at);
            const qlonglong parent = node == nodes.constEnd() ? 0 : node->parent;
            if (parent != 0 && !nodes.contains(parent)) {
                // A parent this device does not have: the plan stays reachable under the root.
                nodes[at].parent = 0;
                if (StoreStatus set = sql_.execute(QStringLiteral("update tb_plan set pid=0 where planid=?"), {at});
                    !set)
                    return set;
            }
            at = nodes[at].parent;
        }
        for (qsizetype i = chain.size() - 1; i >= 0; --i) {
            const qlonglong id = chain[i];
            paths.insert(id, goals::newPlanPath(paths.value(nodes[id].parent), static_cast<int>(id)));
        }
    }
    for (auto it = nodes.cbegin(); it != nodes.cend(); ++it) {
        const QString path = paths.value(it.key());
        if (path != it->path)
            if (StoreStatus set =
                    sql_.execute(QStringLiteral("update tb_plan set path=? where planid=?"), {path, it.key()});
                !set)
                return set;
    }
    return storeDone();
}
