/*
 * Implements SyncTables, the layer through which the sync runs its SQL on the caller's connection.
 * query reads a statement's result into a Recordset and execute runs a write; both turn a failure
 * into a StoreFailure that carries the statement and the connection's error text. The other
 * methods are built on those two. They keep key/value state in tb_syncstate, per-row versions in
 * tb_syncrow, habit days in tb_synchabit (stamps stored as a compact JSON array) and journal
 * entries in tb_syncjournal. currentFields reads a live diary, parameter, reminder or plan row
 * into the JSON shape a record carries. Each helper passes the first failure back unchanged.
 */
#include "sync/sync_tables.h"

#include "store/connection.h"
#include "sync/sync_record.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace SyncRecords;

StoreFailure SyncTables::failure(const QString &statement) const
{
    // connection_.errorText() is read when this runs, so it must be called straight after the
    // failing statement, before any other statement replaces the error.
    return StoreFailure::execute(QStringLiteral("同步,执行SQL失败["), statement, connection_.errorText());
}

StoreResult<Recordset> SyncTables::query(const QString &sql, const QVariantList &values)
{
    Recordset rs(connection_);
    // rs.statement() is the statement as it was executed, with its values bound, so the failure
    // names what actually ran.
    if (!rs.open(sql, values))
        return failure(rs.statement());
    return rs;
}

StoreStatus SyncTables::execute(const QString &sql, const QVariantList &values)
{
    if (!connection_.execute(sql, values))
        return failure(connection_.lastStatement());
    return storeDone();
}

int SyncTables::changes() const
{
    return connection_.changes();
}

StoreResult<QString> SyncTables::state(const QString &key)
{
    StoreResult<Recordset> rs = query(QStringLiteral("select val from tb_syncstate where key=?"), {key});
    if (!rs)
        return rs.failure();
    return rs->value(0).toString();
}

StoreStatus SyncTables::setState(const QString &key, const QString &value)
{
    // "insert or replace" keeps one row per key; setting a key again overwrites its value.
    return execute(QStringLiteral("insert or replace into tb_syncstate (key, val) values (?, ?)"), {key, value});
}

StoreResult<Hlc> SyncTables::lastStamp()
{
    const StoreResult<QString> text = state(QStringLiteral("hlc"));
    if (!text)
        return text.failure();
    Hlc stamp;
    // The result of Hlc::parse is not checked, so unreadable text gives whatever stamp parse
    // leaves rather than a failure.
    Hlc::parse(*text, stamp);
    return stamp;
}

StoreResult<RowVersion> SyncTables::version(const QString &table, const QString &key)
{
    StoreResult<Recordset> rs = query(
        QStringLiteral("select hlc, device, deleted, origin, want, prev from tb_syncrow where tbl=? and rowkey=?"),
        {table, key});
    if (!rs)
        return rs.failure();
    RowVersion version;
    // No row means this device knows no version: present stays false and want stays -1.
    if (rs->atEnd())
        return version;
    version.present = true;
    version.hlc = rs->value(0).toString();
    version.device = rs->value(1).toString();
    version.deleted = rs->value(2).toInt() != 0;
    version.origin = rs->value(3).toString();
    // A NULL want is read as -1, so it stays distinct from a stored 0.
    version.want = rs->value(4).isNull() ? -1 : rs->value(4).toLongLong();
    version.prev = rs->value(5).toString();
    return version;
}

StoreStatus SyncTables::setVersion(const QString &table, const QString &key, const QString &hlc, const QString &device,
                                   const QString &prev, bool deleted, const QString &origin, const QVariant &want)
{
    // The whole row is replaced. A null QVariant for want stores NULL, which version() reads back
    // as -1.
    return execute(QStringLiteral("insert or replace into tb_syncrow (tbl, rowkey, hlc, device, prev, deleted, origin, "
                                  "want) values (?, ?, ?, ?, ?, ?, ?, ?)"),
                   {table, key, hlc, device, prev, deleted ? 1 : 0, origin, want});
}

StoreResult<HabitDays> SyncTables::habitDays(const QString &uid)
{
    StoreResult<Recordset> rs = query(QStringLiteral("select days, stamps from tb_synchabit where uid=?"), {uid});
    if (!rs)
        return rs.failure();
    HabitDays known;
    if (rs->atEnd())
        return known;
    known.days = rs->value(0).toString();
    // An unreadable or non-array stamps text gives an empty QJsonArray, so the result simply has
    // no stamps.
    for (const QJsonValue &stamp : QJsonDocument::fromJson(rs->value(1).toString().toUtf8()).array())
        known.stamps.append(stamp.toString());
    return known;
}

StoreStatus SyncTables::saveHabitDays(const QString &uid, const QString &days, const QStringList &stamps)
{
    // The stamps are stored as the compact JSON array that habitDays parses back.
    return execute(
        QStringLiteral("insert or replace into tb_synchabit (uid, days, stamps) values (?, ?, ?)"),
        {uid, days,
         QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(stamps)).toJson(QJsonDocument::Compact))});
}

StoreStatus SyncTables::journal(const QString &table, const QString &key, const QString &device)
{
    // Each call inserts a new journal row with op 'put'.
    return execute(QStringLiteral("insert into tb_syncjournal (tbl, rowkey, op, device) values (?, ?, 'put', ?)"),
                   {table, key, device});
}

StoreResult<std::optional<QJsonObject>> SyncTables::currentFields(const QString &table, const QString &key)
{
    std::optional<StoreResult<Recordset>> found;
    // A diary key has the form "date|dataid": the text before the first '|' matches cjrjdate, and
    // the rest, read as an integer, matches dataid. For example, "D|7" gives cjrjdate "D" and
    // dataid 7.
    if (table == kDiary)
        found =
            query(QStringLiteral("select data, opertime, fweibo from tb_cjrj where cjrjdate=? and dataid=? limit 1"),
                  {key.section(QLatin1Char('|'), 0, 0), key.section(QLatin1Char('|'), 1).toLongLong()});
    else if (table == kParameter)
        found = query(QStringLiteral("select val from tb_sys where code=? limit 1"), {key});
    else if (table == kReminder)
        found = query(QStringLiteral("select w.oprtime from tb_warn w join tb_plan p on p.planid=w.PLANID "
                                     "where p.uid=? limit 1"),
                      {key});
    else
        // A plan waiting under the root for its parent names that parent.
        found = query(QStringLiteral("select p.planid, coalesce(q.uid, o.parentuid, '0'), p.planname, "
                                     "p.plancontent, p.startdate, p.state, p.problem, p.solution, p.profit, "
                                     "p.method, p.opertime, p.timetypeid, p.targettypeid, p.pace from "
                                     "tb_plan p left join tb_plan q on q.planid=p.pid and p.pid<>0 left "
                                     "join tb_syncorphan o on o.uid=p.uid and p.pid=0 where p.uid=?"),
                      {key});
    // Every branch above assigns found, so dereferencing it is always valid here; only the query's
    // own failure is checked.
    if (!*found)
        return found->failure();
    const Recordset &row = found->value();
    // A missing row gives an empty optional, which is not a failure; callers use it to tell that
    // the row is gone.
    if (row.atEnd())
        return std::optional<QJsonObject>();
    if (table == kDiary)
        return std::optional<QJsonObject>(QJsonObject{{QStringLiteral("data"), jsonOf(row.value(0))},
                                                      {QStringLiteral("opertime"), jsonOf(row.value(1))},
                                                      {QStringLiteral("fweibo"), jsonOf(row.value(2))}});
    if (table == kParameter)
        return std::optional<QJsonObject>(QJsonObject{{QStringLiteral("val"), row.value(0).toString()}});
    if (table == kReminder)
        return std::optional<QJsonObject>(QJsonObject{{QStringLiteral("oprtime"), jsonOf(row.value(0))}});
    // parent is the parent plan's uid when pid is non-zero and that parent row exists. Otherwise,
    // for a root plan, it is the parentuid recorded in tb_syncorphan, and otherwise '0'.
    QJsonObject fields{{QStringLiteral("planid"), row.value(0).toLongLong()},
                       {QStringLiteral("parent"), row.value(1).toString()}};
    // The column counter assumes kPlanTexts and then kPlanIntegers name the columns in the
    // select's order after the parent, with pace as the last column.
    int column = 2;
    for (const char *name : kPlanTexts)
        fields.insert(QLatin1String(name), jsonOf(row.value(column++)));
    for (const char *name : kPlanIntegers)
        fields.insert(QLatin1String(name), row.value(column++).toLongLong());
    // A NULL pace stays JSON null instead of becoming 0.
    fields.insert(QStringLiteral("pace"),
                  row.value(column).isNull() ? QJsonValue::Null : QJsonValue(row.value(column).toDouble()));
    return std::optional<QJsonObject>(fields);
}
