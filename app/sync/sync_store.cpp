#include "sync/sync_store.h"

#include "common/clock.h"
#include "goals/goal_model.h"
#include "store/connection.h"
#include "store/plan_ids.h"
#include "store/sync_schema.h"
#include "store/system_parameters.h"
#include "sync/hlc.h"
#include "sync/segment_crypto.h"
#include "sync/sync_log.h"
#include "sync/sync_merge.h"
#include "sync/sync_record.h"
#include "sync/sync_rules.h"
#include "sync/sync_tables.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <optional>

using namespace SyncRecords;

namespace {

// The packing holds the write lock for at most this many records, and about this long, at a
// time: the program's saves wait for it (up to the connection's busy timeout) and go on.
constexpr int kMaxRecordsPerLock = 1000;
constexpr qint64 kLockBudgetMs = 60;

// A writer waiting for the lock looks again every 100 ms at most (SQLite's busy handler): the
// packing leaves a gap after each commit, or it would take the lock back each time before the
// waiting save saw it free.
void letOthersWrite()
{
    QThread::msleep(40);
}

StoreFailure beginFailure(const Connection &connection)
{
    return StoreFailure::execute(QStringLiteral("同步,开始事务失败["), connection.lastStatement(),
                                 connection.errorText());
}

StoreFailure commitFailure(const Connection &connection)
{
    return StoreFailure::execute(QStringLiteral("同步,提交失败["), connection.lastStatement(), connection.errorText());
}

StoreFailure sealFailure()
{
    return StoreFailure::plain(QStringLiteral("同步,加密失败"));
}

// Packs records into sealed segments of at most `limit` records, numbered from `next` on.
class Packer
{
public:
    Packer(SyncTables &sql, const QString &device, const QByteArray &key, int limit, qint64 next)
        : sql_(sql), device_(device), key_(key), limit_(limit), next_(next)
    {
    }

    StoreStatus add(const QJsonObject &record, qint64 seq)
    {
        records_.append(record);
        upto_ = std::max(upto_, seq);
        return records_.size() < limit_ ? storeDone() : flush();
    }

    StoreStatus flush()
    {
        if (records_.isEmpty())
            return storeDone();
        const QByteArray sealed =
            SyncCrypto::sealSegment(key_, device_, next_, segmentPayload(device_, next_, records_));
        if (sealed.isEmpty())
            return sealFailure();
        if (StoreStatus kept =
                sql_.execute(QStringLiteral("insert into tb_syncpending (seq, upto, data) values (?, ?, ?)"),
                             {next_, upto_, QString::fromLatin1(sealed.toBase64())});
            !kept)
            return kept;
        ++next_;
        records_ = QJsonArray();
        return storeDone();
    }

    qint64 next() const { return next_; }
    qsizetype waiting() const { return records_.size(); }

private:
    SyncTables &sql_;
    QString device_;
    QByteArray key_;
    int limit_;
    qint64 next_;
    qint64 upto_ = 0;
    QJsonArray records_;
};

// What was written before the sync was set up, journalled from `at` ("table:last key read") on
// for at most a thousand rows: the next place to read from, empty when all is journalled.
StoreResult<QString> seedJournal(SyncTables &sql, const QString &device, const QString &at)
{
    const QString table = at.section(QLatin1Char(':'), 0, 0);
    const QString after = at.section(QLatin1Char(':'), 1);
    if (table == kDiary) {
        const StoreResult<Recordset> last =
            sql.query(QStringLiteral("select max(rowid) from (select rowid from tb_cjrj where rowid>? order by rowid "
                                     "limit ?)"),
                      {after.toLongLong(), kMaxRecordsPerLock});
        if (!last)
            return last.failure();
        const QVariant reached = last->atEnd() ? QVariant(0) : last->value(0);
        if (StoreStatus journalled =
                sql.execute(QStringLiteral("insert into tb_syncjournal (tbl, rowkey, op, device, hlc) select 'cjrj', "
                                           "cjrjdate || '|' || dataid, 'put', ?, '' from tb_cjrj where rowid>? and "
                                           "rowid<=? and trim(data)<>'' order by rowid"),
                            {device, after.toLongLong(), reached});
            !journalled)
            return journalled.failure();
        return !last->atEnd() && !reached.isNull() ? QString(kDiary + QLatin1Char(':') + reached.toString())
                                                   : QString(kPlan + QLatin1Char(':'));
    }
    if (table == kPlan) {
        // Parents before their plans: by path.
        const StoreResult<Recordset> last =
            sql.query(QStringLiteral("select max(path) from (select path from tb_plan where planid<>0 and path>? "
                                     "order by path limit ?)"),
                      {after, kMaxRecordsPerLock});
        if (!last)
            return last.failure();
        const bool more = !last->atEnd() && !last->value(0).isNull();
        if (StoreStatus journalled =
                sql.execute(QStringLiteral("insert into tb_syncjournal (tbl, rowkey, op, device, hlc) select 'plan', "
                                           "uid, 'put', ?, '' from tb_plan where planid<>0 and uid is not null and "
                                           "path>? and path<=? order by path"),
                            {device, after, more ? last->value(0).toString() : after});
            !journalled)
            return journalled.failure();
        return more ? QString(kPlan + QLatin1Char(':') + last->value(0).toString()) : QStringLiteral("rest");
    }
    if (StoreStatus journalled =
            sql.execute(QStringLiteral("insert into tb_syncjournal (tbl, rowkey, op, device, hlc) select 'warn', "
                                       "p.uid, 'put', ?, '' from tb_warn w join tb_plan p on p.planid=w.PLANID where "
                                       "p.uid is not null"),
                        {device});
        !journalled)
        return journalled.failure();
    // A parameter still at its default is no choice of the user's: a new computer must not send
    // its defaults over the settings made elsewhere.
    for (const ParameterDefinition &definition : parameterDefinitions()) {
        if (!isSyncedParameter(definition.code))
            continue;
        if (StoreStatus journalled = sql.execute(
                QStringLiteral("insert into tb_syncjournal (tbl, rowkey, op, device, hlc) select 'sys', code, 'put', "
                               "?, '' from tb_sys where code=? and trim(val)<>trim(?) limit 1"),
                {device, definition.code, definition.defaultValue});
            !journalled)
            return journalled.failure();
    }
    return QString();
}

} // namespace

bool SyncStore::isDeviceName(const QString &name)
{
    return SyncRules::isDeviceName(name);
}

bool SyncStore::segmentSequence(const QString &fileName, qint64 &sequence)
{
    return SyncRules::segmentSequence(fileName, sequence);
}

StoreStatus SyncStore::open()
{
    if (!addSyncSchema(connection_) || !addPlanIdCounter(connection_))
        return StoreFailure::execute(QStringLiteral("同步,增加同步表失败["), connection_.lastStatement(),
                                     connection_.errorText());
    const StoreResult<QString> device = SyncTables(connection_).state(QStringLiteral("device"));
    if (!device)
        return device.failure();
    device_ = *device;
    if (!isDeviceName(device_))
        return StoreFailure::plain(QStringLiteral("同步,本机设备号无效"));
    return storeDone();
}

StoreStatus SyncStore::prepare(const Clock &clock, const QByteArray &key, int recordsPerSegment)
{
    // The changes written through this connection from now on carry the caller's time.
    connection_.setClock(&clock);
    // Commits what is done, lets a save that waits for the lock through, and goes on in a new
    // transaction.
    const auto nextTransaction = [&]() -> StoreStatus {
        if (!connection_.commit())
            return commitFailure(connection_);
        letOthersWrite();
        if (!connection_.begin())
            return beginFailure(connection_);
        return storeDone();
    };
    // Whatever returns early leaves the transaction under way undone.
    struct Undo {
        Connection &connection;
        ~Undo() { connection.rollback(); }
    } undo{connection_};
    SyncTables sql(connection_);

    // What was written before the sync was set up goes out in the first segments, stamped when
    // it is packed (hlc '': the stamping trigger leaves these rows alone). It is journalled a
    // thousand rows a transaction, so that the program's saves go on meanwhile; from the first
    // of them on the triggers journal every write, and 'seedat' says how far the reading got.
    if (!connection_.begin())
        return beginFailure(connection_);
    const StoreResult<QString> seeded = sql.state(QStringLiteral("seeded"));
    if (!seeded)
        return seeded.failure();
    if (seeded->isEmpty()) {
        if (StoreStatus set = sql.setState(QStringLiteral("seeded"), QStringLiteral("1")); !set)
            return set;
        if (StoreStatus set = sql.setState(QStringLiteral("seedat"), QStringLiteral("cjrj")); !set)
            return set;
    }
    for (;;) {
        const StoreResult<QString> at = sql.state(QStringLiteral("seedat"));
        if (!at)
            return at.failure();
        if (at->isEmpty())
            break;
        const StoreResult<QString> reached = seedJournal(sql, device_, *at);
        if (!reached)
            return reached.failure();
        if (StoreStatus set = reached->isEmpty()
                                  ? sql.execute(QStringLiteral("delete from tb_syncstate where key='seedat'"))
                                  : sql.setState(QStringLiteral("seedat"), *reached);
            !set)
            return set;
        if (StoreStatus next = nextTransaction(); !next)
            return next;
    }
    const StoreResult<Hlc> lastStamp = sql.lastStamp();
    if (!lastStamp)
        return lastStamp.failure();
    Hlc stamp = *lastStamp;
    const StoreResult<QString> nextText = sql.state(QStringLiteral("nextseq"));
    if (!nextText)
        return nextText.failure();
    qint64 next = nextText->toLongLong();
    if (next < 1)
        next = 1;
    const qint64 now = clock.now().toMSecsSinceEpoch();
    // A change's version is the time it was made; one written unstamped (by another program on
    // the file, or before the sync began) is stamped now.
    const auto versionOf = [&](const QVariant &made) {
        Hlc madeAt;
        if (Hlc::parse(made.toString(), madeAt)) {
            stamp = stamp.seen(madeAt);
            return madeAt.text();
        }
        stamp = stamp.tick(now);
        return stamp.text();
    };
    Packer packer(sql, device_, key, std::clamp(recordsPerSegment, 1, kMaxRecordsPerLock), next);
    const auto keepCounters = [&]() -> StoreStatus {
        if (StoreStatus set = sql.setState(QStringLiteral("hlc"), stamp.text()); !set)
            return set;
        return sql.setState(QStringLiteral("nextseq"), QString::number(packer.next()));
    };
    // A full segment, or the lock held long enough: what is packed is sealed and committed, and
    // the packing goes on in a new transaction.
    QElapsedTimer held;
    held.start();
    const auto pause = [&]() -> StoreStatus {
        if (packer.waiting() > 0 && held.elapsed() < kLockBudgetMs)
            return storeDone();
        if (StoreStatus flushed = packer.flush(); !flushed)
            return flushed;
        if (StoreStatus kept = keepCounters(); !kept)
            return kept;
        if (StoreStatus next = nextTransaction(); !next)
            return next;
        held.restart();
        return storeDone();
    };

    // Every change but the deletes of plans, each key once with its latest edit.
    for (;;) {
        const StoreResult<Recordset> journal =
            sql.query(QStringLiteral("select seq, tbl, rowkey from tb_syncjournal where not (tbl='plan' "
                                     "and op in ('del', 'redel')) order by seq limit 1"));
        if (!journal)
            return journal.failure();
        if (journal->atEnd())
            break;
        const qint64 seq = journal->value(0).toLongLong();
        const QString table = journal->value(1).toString();
        const QString rowKey = journal->value(2).toString();
        const StoreResult<Recordset> latest =
            sql.query(QStringLiteral("select max(hlc), min(coalesce(hlc, '')) from tb_syncjournal where "
                                     "tbl=? and rowkey=? and not (tbl='plan' and op in ('del', 'redel'))"),
                      {table, rowKey});
        if (!latest)
            return latest.failure();
        // One unstamped edit among them: the key is stamped now.
        const QVariant made = latest->atEnd() || latest->value(1).toString().isEmpty() ? QVariant() : latest->value(0);
        if (StoreStatus taken = sql.execute(
                QStringLiteral("delete from tb_syncjournal where tbl=? and rowkey=? and not (tbl='plan' and op in "
                               "('del', 'redel'))"),
                {table, rowKey});
            !taken)
            return taken;
        const StoreResult<RowVersion> knownRead = sql.version(table, rowKey);
        if (!knownRead)
            return knownRead.failure();
        const RowVersion &known = *knownRead;
        StoreResult<std::optional<QJsonObject>> fieldsRead = sql.currentFields(table, rowKey);
        if (!fieldsRead)
            return fieldsRead.failure();
        std::optional<QJsonObject> &fields = fieldsRead.value();
        // A plan gone here travels as a delete below.
        if (table == kPlan && !fields)
            continue;
        if (!fields && !known.present)
            continue;
        const QString hlc = versionOf(made);
        const QString origin = known.present && !known.origin.isEmpty() ? known.origin : device_;
        const QString prev = known.present ? known.version() : QString();
        QVariant want;
        if (table == kPlan) {
            want = fields->value(QStringLiteral("planid")).toInteger();
            if (fields->value(QStringLiteral("targettypeid")).toInteger() == goals::kHabitType) {
                // Every day changed since the last packing gets this version.
                const QString days = fields->value(QStringLiteral("method")).toString();
                StoreResult<HabitDays> habitRead = sql.habitDays(rowKey);
                if (!habitRead)
                    return habitRead.failure();
                HabitDays &habit = habitRead.value();
                const QString version = hlc + QLatin1Char('@') + device_;
                QJsonObject carried;
                for (qsizetype i = 0; i < days.size(); ++i) {
                    if (habit.stamps.size() <= i)
                        habit.stamps.append(QString());
                    const QChar before = i < habit.days.size() ? habit.days.at(i) : QLatin1Char('0');
                    if (days.at(i) != before)
                        habit.stamps[i] = version;
                    if (!habit.stamps.at(i).isEmpty())
                        carried.insert(QString::number(i), habit.stamps.at(i));
                }
                habit.stamps.resize(days.size());
                if (StoreStatus saved = sql.saveHabitDays(rowKey, days, habit.stamps); !saved)
                    return saved;
                fields->insert(QStringLiteral("ds"), carried);
            }
        }
        const QJsonObject record =
            Record{table, rowKey, hlc, device_, prev, origin, !fields.has_value(), fields.value_or(QJsonObject())}
                .toJson();
        // What the others would refuse (a text over the limit, written by another program on the
        // file) stays here: sent, it would stop every other device at this segment.
        if (!readRecord(record)) {
            qCWarning(lcSync) << "not sent, over the limits:" << table << rowKey;
            continue;
        }
        if (StoreStatus versioned =
                sql.setVersion(table, rowKey, hlc, device_, prev, !fields.has_value(), origin, want);
            !versioned)
            return versioned;
        if (StoreStatus added = packer.add(record, seq); !added)
            return added;
        if (StoreStatus paused = pause(); !paused)
            return paused;
    }

    // The deletes of plans: one record per plan deleted with the plans that went with it, so a
    // device that changed or added anything in that subtree meanwhile can keep it whole.
    struct Gone {
        QString uid;
        QString path;
        QVariant made;
        qint64 seq = 0;
        RowVersion known;
        // The version the delete was made from.
        QString from;
        // A delete told again has no path left: it travels in the record of this one.
        QString with;
    };
    // Deletes told again travel together, a few hundred to a record, so that a device that still
    // has a plan and the plans under it takes the whole subtree's delete at once.
    constexpr int kToldAgainPerRecord = 256;
    int toldAgainCount = 0;
    QString toldAgainTop;
    QVector<Gone> gone;
    // A delete this device knows of is told again ('redel') when it starts afresh on a folder: the
    // segments that carried it may never have reached the server.
    StoreResult<Recordset> deletes =
        sql.query(QStringLiteral("select j.rowkey, max(j.seq), max(j.hlc), min(coalesce(j.hlc, '')), g.path, "
                                 "max(j.op='redel') from tb_syncjournal j left join tb_syncgone g on g.uid=j.rowkey "
                                 "where j.tbl='plan' and j.op in ('del', 'redel') group by j.rowkey order by "
                                 "max(j.seq)"));
    if (!deletes)
        return deletes.failure();
    for (Recordset &row = deletes.value(); !row.atEnd(); row.next()) {
        Gone entry;
        entry.uid = row.value(0).toString();
        entry.seq = row.value(1).toLongLong();
        entry.made = row.value(3).toString().isEmpty() ? QVariant() : row.value(2);
        entry.path = row.value(4).toString();
        const StoreResult<RowVersion> known = sql.version(kPlan, entry.uid);
        if (!known)
            return known.failure();
        entry.known = *known;
        const StoreResult<std::optional<QJsonObject>> live = sql.currentFields(kPlan, entry.uid);
        if (!live)
            return live.failure();
        const bool toldAgain = row.value(5).toBool();
        // Brought back meanwhile (a change elsewhere won), or deleted by another device first.
        if (live->has_value() || (entry.known.deleted && !toldAgain))
            continue;
        entry.from = !entry.known.present ? QString() : entry.known.deleted ? entry.known.prev : entry.known.version();
        if (entry.known.deleted) {
            if (toldAgainCount++ % kToldAgainPerRecord == 0)
                toldAgainTop = entry.uid;
            else
                entry.with = toldAgainTop;
        }
        gone.append(entry);
    }
    if (StoreStatus taken =
            sql.execute(QStringLiteral("delete from tb_syncjournal where tbl='plan' and op in ('del', 'redel')"));
        !taken)
        return taken;
    if (StoreStatus taken = sql.execute(QStringLiteral("delete from tb_syncgone")); !taken)
        return taken;
    const auto under = [](const Gone &child, const Gone &parent) {
        return (!parent.path.isEmpty() && child.path.startsWith(parent.path + QLatin1Char('-'))) ||
               (!child.with.isEmpty() && child.with == parent.uid);
    };
    for (const Gone &top : std::as_const(gone)) {
        if (std::any_of(gone.cbegin(), gone.cend(), [&](const Gone &other) { return under(top, other); }))
            continue;
        const QString hlc = versionOf(top.made);
        QJsonObject sub;
        for (const Gone &member : std::as_const(gone)) {
            if (!under(member, top))
                continue;
            sub.insert(member.uid, member.from);
            if (StoreStatus versioned = sql.setVersion(
                    kPlan, member.uid, hlc, device_, member.from, true,
                    member.known.present && !member.known.origin.isEmpty() ? member.known.origin : device_, QVariant());
                !versioned)
                return versioned;
        }
        const QString &prev = top.from;
        const QString origin = top.known.present && !top.known.origin.isEmpty() ? top.known.origin : device_;
        if (StoreStatus versioned = sql.setVersion(kPlan, top.uid, hlc, device_, prev, true, origin, QVariant());
            !versioned)
            return versioned;
        QJsonObject fields;
        if (!sub.isEmpty())
            fields.insert(QStringLiteral("sub"), sub);
        if (StoreStatus added =
                packer.add(Record{kPlan, top.uid, hlc, device_, prev, origin, true, fields}.toJson(), top.seq);
            !added)
            return added;
    }
    if (StoreStatus flushed = packer.flush(); !flushed)
        return flushed;
    if (StoreStatus kept = keepCounters(); !kept)
        return kept;
    if (!connection_.commit())
        return commitFailure(connection_);
    return storeDone();
}

StoreResult<QVector<SyncStore::Pending>> SyncStore::pending()
{
    StoreResult<Recordset> rows =
        SyncTables(connection_).query(QStringLiteral("select seq, data, tried from tb_syncpending order by seq"));
    if (!rows)
        return rows.failure();
    QVector<Pending> list;
    for (Recordset &row = rows.value(); !row.atEnd(); row.next())
        list.append({row.value(0).toLongLong(), QByteArray::fromBase64(row.value(1).toString().toLatin1()),
                     row.value(2).toInt() != 0});
    return list;
}

StoreStatus SyncStore::markTried(qint64 sequence)
{
    return SyncTables(connection_).execute(QStringLiteral("update tb_syncpending set tried=1 where seq=?"), {sequence});
}

StoreStatus SyncStore::markSent(qint64 sequence)
{
    return SyncTables(connection_).execute(QStringLiteral("delete from tb_syncpending where seq=?"), {sequence});
}

StoreResult<qint64> SyncStore::lastApplied(const QString &device)
{
    const StoreResult<Recordset> rows =
        SyncTables(connection_).query(QStringLiteral("select lastseq from tb_syncpeer where device=?"), {device});
    if (!rows)
        return rows.failure();
    return rows->atEnd() ? qint64(0) : rows->value(0).toLongLong();
}

StoreStatus SyncStore::apply(const QString &device, qint64 sequence, const QByteArray &payload, const Clock &clock,
                             ApplyCounts &counts)
{
    const std::optional<Segment> segment = readSegment(payload, device, sequence);
    if (!segment)
        return StoreFailure::plain(QStringLiteral("同步数据有误：%1/%2.seg").arg(device).arg(sequence));
    connection_.setClock(&clock);
    Transaction transaction(connection_);
    if (!transaction.isActive())
        return beginFailure(connection_);
    SyncTables sql(connection_);
    // While this row exists the journal triggers stay quiet: these changes are not this device's.
    if (StoreStatus set = sql.setState(QStringLiteral("applying"), QStringLiteral("1")); !set)
        return set;
    // What this device stamps from here on (plans it sends again among them) sorts after them.
    const StoreResult<Hlc> stamp = sql.lastStamp();
    if (!stamp)
        return stamp.failure();
    if (StoreStatus set = sql.setState(QStringLiteral("hlc"), stamp->seen(segment->latest).text()); !set)
        return set;
    SyncMerge merge(sql, device_, clock, counts);
    for (const Record &record : segment->records)
        if (StoreStatus applied = merge.apply(record); !applied)
            return applied;
    if (StoreStatus finished = merge.finishPlans(); !finished)
        return finished;
    if (StoreStatus recorded = sql.execute(
            QStringLiteral("insert or replace into tb_syncpeer (device, lastseq) values (?, ?)"), {device, sequence});
        !recorded)
        return recorded;
    if (StoreStatus cleared = sql.execute(QStringLiteral("delete from tb_syncstate where key='applying'")); !cleared)
        return cleared;
    if (!transaction.commit())
        return commitFailure(connection_);
    qCDebug(lcSync) << "applied" << device << sequence << counts.records << "records," << counts.conflicts
                    << "conflicts";
    return storeDone();
}

StoreResult<QVector<SyncConflict>> SyncStore::conflicts()
{
    StoreResult<Recordset> rows =
        SyncTables(connection_)
            .query(QStringLiteral("select id, tbl, rowkey, lost, kept, seen from tb_syncconflict order by id"));
    if (!rows)
        return rows.failure();
    QVector<SyncConflict> list;
    for (Recordset &row = rows.value(); !row.atEnd(); row.next())
        list.append({row.value(0).toLongLong(), row.value(1).toString(), row.value(2).toString(),
                     row.value(3).toString(), row.value(4).toString(), row.value(5).toString()});
    return list;
}
