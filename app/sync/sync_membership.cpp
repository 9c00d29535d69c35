/*
 * Keeps this device's membership state in the key/value table tb_syncstate and in tb_syncsent,
 * through the caller's connection. open() creates the sent table and, the first time, sets
 * 'checkedfrom' to the current next sequence, so only later segments are checked. recordSent()
 * stores each uploaded segment's size, SHA-256 and Base64 bytes, which sent() and sentBytes() read
 * back. enterFolder() identifies the folder by the hash of its key file and, when it changes,
 * calls restart(). restart() clears pending, sent and peer bookkeeping in one transaction,
 * journals known deletions again and, for a new device, retires the old device id. Every failure
 * becomes a StoreFailure carrying the connection's last statement and error.
 */
#include "sync/sync_membership.h"

#include "store/connection.h"
#include "store/recordset.h"
#include "sync/sync_store.h"

#include <QCryptographicHash>

namespace {

// Wraps the connection's last statement and error text under the given message; call it right
// after the failed step, before another statement replaces them.
StoreFailure failureOf(Connection &connection, const QString &what)
{
    return StoreFailure::execute(QStringLiteral("同步,") + what + QStringLiteral("["), connection.lastStatement(),
                                 connection.errorText());
}

// One value of a query, or nothing (also on failure; `ok` tells which). A failure leaves the
// statement and its error on the connection.
QVariant valueOf(Connection &connection, const QString &sql, const QVariantList &values, bool &ok)
{
    Recordset rs(connection);
    ok = rs.open(sql, values);
    return ok ? rs.value(0) : QVariant();
}

QString stateOf(Connection &connection, const QString &key, bool &ok)
{
    // Callers treat an empty result as an unset key.
    return valueOf(connection, QStringLiteral("select val from tb_syncstate where key=?"), {key}, ok).toString();
}

} // namespace

QByteArray SyncMembership::hashOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

StoreStatus SyncMembership::open()
{
    // The same statement as the schema's (a file made before it has the other tables already).
    if (!connection_.execute(QStringLiteral("create table if not exists tb_syncsent (seq integer primary key, size "
                                            "integer not null, hash text not null, data text)")))
        return failureOf(connection_, QStringLiteral("增加同步表失败"));
    bool ok = false;
    const QString from = stateOf(connection_, QStringLiteral("checkedfrom"), ok);
    if (!ok)
        return failureOf(connection_, QStringLiteral("读取同步状态失败"));
    if (from.isEmpty()) {
        // Segments sent before this bookkeeping began have no record: they are not checked.
        const QString next = stateOf(connection_, QStringLiteral("nextseq"), ok);
        // An unset or zero 'nextseq' gives checking from 1; one at 7 checks from 7 onward.
        if (!ok || !connection_.execute(QStringLiteral("insert or replace into tb_syncstate (key, val) values "
                                                       "('checkedfrom', ?)"),
                                        {QString::number(std::max<qint64>(1, next.toLongLong()))}))
            return failureOf(connection_, QStringLiteral("写入同步状态失败"));
    }
    return storeDone();
}

StoreResult<bool> SyncMembership::enterFolder(const QByteArray &keyFile)
{
    // Hex SHA-256 of the whole key file: any change in its bytes, such as another salt or check
    // text, gives a different folder identity.
    const QString identity = QString::fromLatin1(hashOf(keyFile).toHex());
    bool ok = false;
    const QString known = stateOf(connection_, QStringLiteral("folder"), ok);
    if (!ok)
        return failureOf(connection_, QStringLiteral("读取同步状态失败"));
    // Same folder: nothing to do, and false tells the caller nothing was restarted.
    if (known == identity)
        return false;
    // An empty stored identity means this is the first folder entered: it is recorded without
    // restarting, and false is returned.
    if (!known.isEmpty()) {
        if (const StoreStatus restarted = restart(true); !restarted)
            return restarted.failure();
    }
    if (!connection_.execute(QStringLiteral("insert or replace into tb_syncstate (key, val) values ('folder', ?)"),
                             {identity}))
        return failureOf(connection_, QStringLiteral("写入同步状态失败"));
    return !known.isEmpty();
}

StoreStatus SyncMembership::restart(bool newDevice)
{
    // A return before commit() leaves these statements uncommitted together.
    Transaction transaction(connection_);
    if (!transaction.isActive())
        return failureOf(connection_, QStringLiteral("开始事务失败"));
    QStringList statements{
        QStringLiteral("delete from tb_syncpending"),
        QStringLiteral("delete from tb_syncsent"),
        QStringLiteral("delete from tb_syncpeer"),
        // The journal goes on recording what the user changes meanwhile: those changes are the ones
        // that win over what the pull brings. The tables are read into it once the pull is done.
        QStringLiteral("delete from tb_syncstate where key in ('nextseq', 'rejoinneeded')"),
        QStringLiteral("insert or replace into tb_syncstate (key, val) values ('checkedfrom', '1')"),
        // Every row goes out again (the first pack after this reads the tables), and so does every
        // deletion this device knows of, so that nobody on the new folder brings a deleted row back
        // (a plan's as a delete told again: it may be in no segment the server kept).
        QStringLiteral("insert into tb_syncjournal (tbl, rowkey, op, device) select tbl, rowkey, case when "
                       "tbl='plan' then 'redel' else 'del' end, (select val from tb_syncstate where key='device') "
                       "from tb_syncrow where deleted<>0"),
    };
    // For a new device the current id is appended to the comma-separated 'formerids', so the merge
    // still journals plans made under it. The id is then replaced by 16 random lowercase hex
    // digits, and 'pullfirst' is set so the next round pulls before sending. Order matters:
    // 'formerids' must read the id before the update replaces it.
    if (newDevice)
        statements << QStringLiteral("insert or replace into tb_syncstate (key, val) values ('formerids', "
                                     "coalesce((select val || ',' from tb_syncstate where key='formerids'), '') || "
                                     "(select val from tb_syncstate where key='device'))")
                   << QStringLiteral("update tb_syncstate set val=lower(hex(randomblob(8))) where key='device'")
                   << QStringLiteral("insert or replace into tb_syncstate (key, val) values ('pullfirst', '1')");
    // The first failing statement stops the loop and its error is returned.
    for (const QString &statement : statements)
        if (!connection_.execute(statement))
            return failureOf(connection_, QStringLiteral("重新开始同步失败"));
    if (!transaction.commit())
        return failureOf(connection_, QStringLiteral("提交失败"));
    return storeDone();
}

StoreStatus SyncMembership::recordSent(qint64 sequence, const QByteArray &sealed)
{
    // insert or replace makes a resent sequence overwrite its earlier record; the hash and the
    // bytes are both stored as Base64 text.
    if (!connection_.execute(
            QStringLiteral("insert or replace into tb_syncsent (seq, size, hash, data) values (?, ?, ?, ?)"),
            {sequence, sealed.size(), QString::fromLatin1(hashOf(sealed).toBase64()),
             QString::fromLatin1(sealed.toBase64())}))
        return failureOf(connection_, QStringLiteral("记录已发送的段失败"));
    return storeDone();
}

StoreResult<QVector<SyncMembership::Sent>> SyncMembership::sent()
{
    Recordset rs(connection_);
    if (!rs.open(QStringLiteral("select seq, size, hash from tb_syncsent order by seq")))
        return failureOf(connection_, QStringLiteral("读取已发送的段失败"));
    QVector<Sent> list;
    // Rows come in ascending sequence order, and the hash is decoded back to raw bytes for
    // comparison with hashOf().
    for (; !rs.atEnd(); rs.next())
        list.append({rs.value(0).toLongLong(), rs.value(1).toLongLong(),
                     QByteArray::fromBase64(rs.value(2).toString().toLatin1())});
    return list;
}

StoreResult<QByteArray> SyncMembership::sentBytes(qint64 sequence)
{
    bool ok = false;
    const QVariant data =
        valueOf(connection_, QStringLiteral("select data from tb_syncsent where seq=?"), {sequence}, ok);
    if (!ok)
        return failureOf(connection_, QStringLiteral("读取已发送的段失败"));
    return QByteArray::fromBase64(data.toString().toLatin1());
}

StoreResult<qint64> SyncMembership::nextSequence()
{
    bool ok = false;
    const QString next = stateOf(connection_, QStringLiteral("nextseq"), ok);
    if (!ok)
        return failureOf(connection_, QStringLiteral("读取同步状态失败"));
    // Unset or non-numeric state reads as 0 and so becomes 1.
    return std::max<qint64>(1, next.toLongLong());
}

StoreResult<qint64> SyncMembership::checkedFrom()
{
    bool ok = false;
    const QString from = stateOf(connection_, QStringLiteral("checkedfrom"), ok);
    if (!ok)
        return failureOf(connection_, QStringLiteral("读取同步状态失败"));
    return std::max<qint64>(1, from.toLongLong());
}

StoreStatus SyncMembership::rejoinOn(Connection &connection)
{
    SyncStore store(connection);
    SyncMembership membership(connection);
    // SyncStore::open() runs first, as SyncMembership::open() requires, and rejoin() runs only
    // after both succeed; the first failure is returned.
    StoreStatus done = store.open();
    if (done)
        done = membership.open();
    if (done)
        done = membership.rejoin();
    return done;
}

StoreStatus SyncMembership::rejoin()
{
    return restart(true);
}

StoreResult<bool> SyncMembership::pullsFirst()
{
    bool ok = false;
    const QString flag = stateOf(connection_, QStringLiteral("pullfirst"), ok);
    if (!ok)
        return failureOf(connection_, QStringLiteral("读取同步状态失败"));
    // Any non-empty value, not only '1', counts as set.
    return !flag.isEmpty();
}

StoreStatus SyncMembership::pulled()
{
    // The next pack reads every row from the tables (as a first one does).
    if (!connection_.execute(QStringLiteral("delete from tb_syncstate where key in ('pullfirst', 'seeded')")))
        return failureOf(connection_, QStringLiteral("写入同步状态失败"));
    return storeDone();
}

StoreStatus SyncMembership::setRejoinNeeded(const QString &why)
{
    // An empty reason deletes the key rather than storing an empty value, so an empty
    // rejoinNeeded() means no rejoin is needed.
    const bool done =
        why.isEmpty()
            ? connection_.execute(QStringLiteral("delete from tb_syncstate where key='rejoinneeded'"))
            : connection_.execute(
                  QStringLiteral("insert or replace into tb_syncstate (key, val) values ('rejoinneeded', ?)"), {why});
    if (!done)
        return failureOf(connection_, QStringLiteral("写入同步状态失败"));
    return storeDone();
}

StoreResult<QString> SyncMembership::rejoinNeeded()
{
    bool ok = false;
    const QString why = stateOf(connection_, QStringLiteral("rejoinneeded"), ok);
    if (!ok)
        return failureOf(connection_, QStringLiteral("读取同步状态失败"));
    return why;
}
