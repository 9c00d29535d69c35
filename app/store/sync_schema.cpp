#include "store/sync_schema.h"

#include "common/clock.h"
#include "store/connection.h"
#include "store/recordset.h"
#include "sync/hlc.h"
#include "sync/sync_record.h"

#include <sqlite3.h>

#include <iterator>

namespace {

// The journal is kept once the sync is in use: the first round takes everything written before
// from the tables themselves (and marks tb_syncstate 'seeded'), so a computer that never syncs
// keeps no journal. A write made while remote changes are applied is not a change of this
// device: the apply transaction holds the row 'applying', and no other connection can write
// meanwhile.
#define LOCAL_WRITE                                                                                                    \
    "exists (select 1 from tb_syncstate where key='seeded') and "                                                      \
    "not exists (select 1 from tb_syncstate where key='applying')"
#define DEVICE "(select val from tb_syncstate where key='device')"
#define SYNCED_CODES VINTREL_SYNCED_PARAMETER_CODES
static_assert(kMaxSyncedTextChars == SyncRecords::kMaxTextChars, "a text saved here must fit in a record");

const char *const kTables[] = {
    // The parameters' table as the upgrade makes it, for a file that has not been started yet.
    "create table if not exists tb_sys (code text,val text,remark text)",
    "create table if not exists tb_syncstate (key text primary key, val text) without rowid",
    "insert or ignore into tb_syncstate values ('device', lower(hex(randomblob(8))))",
    "create table if not exists tb_syncjournal (seq integer primary key autoincrement, tbl text not null,"
    " rowkey text not null, op text not null, hlc text, device text)",
    // The version of every synced row as this device last knew it; a deleted plan stays as a
    // tombstone so that no late update brings it back.
    // The changes of one item are found together when it is packed.
    "create index if not exists ix_syncjournal_key on tb_syncjournal (tbl, rowkey)",
    "create table if not exists tb_syncrow (tbl text not null, rowkey text not null, hlc text not null,"
    " device text not null, prev text, deleted integer not null default 0, origin text, want integer,"
    " primary key (tbl, rowkey)) without rowid",
    "create table if not exists tb_syncpeer (device text primary key, lastseq integer not null) without rowid",
    "create table if not exists tb_syncconflict (id integer primary key, tbl text not null, rowkey text not null,"
    " lost text, kept text, hlc text, device text, seen text)",
    // A sealed segment waits here until the server has it; a retry sends the same bytes.
    "create table if not exists tb_syncpending (seq integer primary key, upto integer not null, data text not null,"
    " tried integer not null default 0)",
    // What this device sent, with its size and hash (and the bytes), so that a segment the server
    // lost or cut off is sent again.
    "create table if not exists tb_syncsent (seq integer primary key, size integer not null, hash text not null,"
    " data text)",
    // Plans whose parent has not arrived yet (or was deleted elsewhere and waits to come back).
    "create table if not exists tb_syncorphan (uid text primary key, parentuid text not null) without rowid",
    // The plans deleted here since the last packing, with the path each had.
    "create table if not exists tb_syncgone (uid text primary key, path text not null) without rowid",
    // A habit's days as this device last sent or merged them, with the version of every day.
    "create table if not exists tb_synchabit (uid text primary key, days text not null, stamps text not null)"
    " without rowid",
};

// An update is journalled only when a value the sync carries really changed: a save that writes
// the same text again is no edit, and must not beat a real edit made elsewhere meanwhile.
#define DIARY_CHANGED                                                                                                  \
    "(old.data is not new.data or old.opertime is not new.opertime or old.fweibo is not new.fweibo or "                \
    "old.cjrjdate is not new.cjrjdate or old.dataid is not new.dataid)"
#define PLAN_CHANGED                                                                                                   \
    "(old.uid is not new.uid or old.planid is not new.planid or old.pid is not new.pid or "                            \
    "old.planname is not new.planname or old.plancontent is not new.plancontent or old.startdate is not "              \
    "new.startdate or old.state is not new.state or old.problem is not new.problem or old.solution is not "            \
    "new.solution or old.profit is not new.profit or old.method is not new.method or old.opertime is not "             \
    "new.opertime or old.timetypeid is not new.timetypeid or old.targettypeid is not new.targettypeid or "             \
    "old.pace is not new.pace)"

const char *const kTriggers[] = {
    "create trigger if not exists tr_sync_cjrj_insert after insert on tb_cjrj when " LOCAL_WRITE " begin"
    " insert into tb_syncjournal (tbl, rowkey, op, device)"
    " values ('cjrj', new.cjrjdate || '|' || new.dataid, 'put', " DEVICE "); end",
    "create trigger if not exists tr_sync_cjrj_update after update on tb_cjrj when " DIARY_CHANGED " and " LOCAL_WRITE
    " begin insert into tb_syncjournal (tbl, rowkey, op, device)"
    " values ('cjrj', new.cjrjdate || '|' || new.dataid, 'put', " DEVICE ");"
    " insert into tb_syncjournal (tbl, rowkey, op, device)"
    " select 'cjrj', old.cjrjdate || '|' || old.dataid, 'del', " DEVICE
    " where old.cjrjdate is not new.cjrjdate or old.dataid is not new.dataid; end",
    "create trigger if not exists tr_sync_cjrj_delete after delete on tb_cjrj when " LOCAL_WRITE " begin"
    " insert into tb_syncjournal (tbl, rowkey, op, device)"
    " values ('cjrj', old.cjrjdate || '|' || old.dataid, 'del', " DEVICE "); end",
    // Every plan gets its uid when it is made, also while remote plans are applied (they come with
    // theirs, so the update finds nothing to do).
    "create trigger if not exists tr_sync_plan_uid after insert on tb_plan when new.uid is null begin"
    " update tb_plan set uid = case when new.planid = 0 then '0' else lower(hex(randomblob(16))) end"
    " where rowid = new.rowid; end",
    "create trigger if not exists tr_sync_plan_insert after insert on tb_plan when new.planid <> 0 and " LOCAL_WRITE
    " begin insert into tb_syncjournal (tbl, rowkey, op, device)"
    " select 'plan', uid, 'put', " DEVICE " from tb_plan where rowid = new.rowid and uid is not null; end",
    "create trigger if not exists tr_sync_plan_update after update on tb_plan when new.planid <> 0 and " PLAN_CHANGED
    " and " LOCAL_WRITE " and new.uid is not null begin insert into tb_syncjournal (tbl, rowkey, op, device)"
    " values ('plan', new.uid, 'put', " DEVICE "); end",
    // A deleted plan's path is kept until the next packing: the plans deleted together travel as one
    // delete of their top plan that names the rest, so a device can tell what the deleting device
    // knew of the subtree.
    "create trigger if not exists tr_sync_plan_delete after delete on tb_plan when old.planid <> 0 and " LOCAL_WRITE
    " and old.uid is not null begin insert into tb_syncjournal (tbl, rowkey, op, device)"
    " values ('plan', old.uid, 'del', " DEVICE ");"
    " insert or replace into tb_syncgone (uid, path) values (old.uid, old.path); end",
    "create trigger if not exists tr_sync_warn_insert after insert on tb_warn when " LOCAL_WRITE " begin"
    " insert into tb_syncjournal (tbl, rowkey, op, device)"
    " select 'warn', uid, 'put', " DEVICE " from tb_plan where planid = new.PLANID and uid is not null; end",
    "create trigger if not exists tr_sync_warn_update after update on tb_warn when (old.PLANID is not new.PLANID or "
    "old.oprtime is not new.oprtime) and " LOCAL_WRITE " begin"
    " insert into tb_syncjournal (tbl, rowkey, op, device)"
    " select 'warn', uid, 'put', " DEVICE " from tb_plan where planid in (new.PLANID, old.PLANID)"
    " and uid is not null; end",
    "create trigger if not exists tr_sync_warn_delete after delete on tb_warn when " LOCAL_WRITE " begin"
    " insert into tb_syncjournal (tbl, rowkey, op, device)"
    " select 'warn', uid, 'del', " DEVICE " from tb_plan where planid = old.PLANID and uid is not null; end",
    // The parameters change by updates only: the rows the upgrade inserts hold the defaults,
    // which must not travel as the user's choice.
    "create trigger if not exists tr_sync_sys_update after update on tb_sys when new.code in (" SYNCED_CODES
    ") and old.val is not new.val and " LOCAL_WRITE " begin insert into tb_syncjournal (tbl, rowkey, op, device)"
    " values ('sys', new.code, 'put', " DEVICE "); end",
};

// The stamp of a journalled change is the time it was made: this connection's clock through
// vintrel_stamp, after every version this device has seen. A temporary trigger, so that a
// connection without the function (another program on the file) still writes; its changes are
// stamped when they are packed.
const char *const kStampTrigger =
    "create temp trigger if not exists tr_sync_stamp after insert on main.tb_syncjournal when new.hlc is null begin"
    " insert or replace into tb_syncstate (key, val)"
    " values ('hlc', vintrel_stamp((select val from tb_syncstate where key = 'hlc')));"
    " update tb_syncjournal set hlc = (select val from tb_syncstate where key = 'hlc')"
    " where seq = new.seq; end";

void stampFunction(sqlite3_context *context, int, sqlite3_value **arguments)
{
    static const SystemClock systemClock;
    const auto *connection = static_cast<const Connection *>(sqlite3_user_data(context));
    const Clock *clock = connection && connection->clock() ? connection->clock() : &systemClock;
    Hlc state;
    if (sqlite3_value_type(arguments[0]) == SQLITE_TEXT)
        Hlc::parse(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(arguments[0]))), state);
    const QByteArray stamp = state.tick(clock->now().toMSecsSinceEpoch()).text().toLatin1();
    sqlite3_result_text(context, stamp.constData(), static_cast<int>(stamp.size()), SQLITE_TRANSIENT);
}

bool hasColumn(Connection &connection, const QString &table, const QString &column)
{
    Recordset rs(connection);
    if (!rs.open(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        return false;
    while (!rs.atEnd()) {
        QString name;
        rs.readText(1, name);
        if (name.compare(column, Qt::CaseInsensitive) == 0)
            return true;
        rs.next();
    }
    return false;
}

// Whether every trigger is there with the text of this version.
bool triggersCurrent(Connection &connection)
{
    Recordset triggers(connection);
    if (!triggers.open(QStringLiteral("select name, sql from sqlite_master where type='trigger' and name like "
                                      "'tr_sync_%'")))
        return false;
    int matching = 0;
    while (!triggers.atEnd()) {
        QString name;
        QString sql;
        triggers.readText(0, name);
        triggers.readText(1, sql);
        for (const char *statement : kTriggers)
            if (QString::fromUtf8(statement).simplified() == sql.simplified())
                ++matching;
        triggers.next();
    }
    return matching == static_cast<int>(std::size(kTriggers));
}

} // namespace

std::optional<QString> overLongText(const QVariantList &values)
{
    for (const QVariant &value : values)
        if (value.typeId() == QMetaType::QString && value.toString().size() > kMaxSyncedTextChars)
            return QStringLiteral("内容太长（%1 个字），最多 %2 个字，没有保存")
                .arg(value.toString().size())
                .arg(kMaxSyncedTextChars);
    return std::nullopt;
}

bool backdateJournal(Connection &connection, const QString &table, const QString &rowKey, const QDateTime &madeAt)
{
    if (!madeAt.isValid())
        return true;
    {
        // A file the sync's tables were never added to journals nothing.
        Recordset journal(connection);
        if (!journal.open(QStringLiteral("select 1 from sqlite_master where type='table' and name='tb_syncjournal'")))
            return false;
        if (journal.atEnd())
            return true;
    }
    const Hlc stamp{madeAt.toMSecsSinceEpoch(), 0};
    return connection.execute(QStringLiteral("update tb_syncjournal set hlc=? where seq=(select max(seq) from "
                                             "tb_syncjournal where tbl=? and rowkey=?)"),
                              {stamp.text(), table, rowKey});
}

bool installSyncStamp(Connection &connection)
{
    if (!connection.isOpen())
        return false;
    if (sqlite3_create_function_v2(connection.handle(), "vintrel_stamp", 1, SQLITE_UTF8, &connection, &stampFunction,
                                   nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    Recordset journal(connection);
    if (!journal.open(QStringLiteral("select 1 from sqlite_master where type='table' and name='tb_syncjournal'")) ||
        journal.atEnd())
        return true; // no sync tables yet: addSyncSchema comes back here
    journal.close();
    return connection.execute(QString::fromUtf8(kStampTrigger));
}

QStringList syncSchemaStatements()
{
    QStringList statements;
    for (const char *statement : kTables)
        statements << QString::fromUtf8(statement);
    statements << QStringLiteral("alter table tb_plan add column uid text")
               << QStringLiteral("create unique index if not exists ix_plan_uid on tb_plan (uid)");
    for (const char *statement : kTriggers)
        statements << QString::fromUtf8(statement);
    return statements;
}

bool addSyncSchema(Connection &connection)
{
    // Cheap when everything is there: a look at the schema and one table_info.
    {
        Recordset probe(connection);
        // The last table and index this version adds stand for the rest.
        const bool present =
            probe.open(QStringLiteral("select 1 from sqlite_master where name='ix_syncjournal_key' and exists "
                                      "(select 1 from sqlite_master where name='tb_synchabit')")) &&
            !probe.atEnd() && hasColumn(connection, QStringLiteral("tb_plan"), QStringLiteral("uid"));
        probe.close();
        if (present) {
            if (triggersCurrent(connection))
                return installSyncStamp(connection);
        }
    }
    Transaction transaction(connection);
    if (!transaction.isActive())
        return false;
    for (const char *statement : kTables)
        if (!connection.execute(QString::fromUtf8(statement)))
            return false;
    if (!hasColumn(connection, QStringLiteral("tb_plan"), QStringLiteral("uid"))) {
        if (!connection.execute(QStringLiteral("alter table tb_plan add column uid text")))
            return false;
    }
    if (!connection.execute(QStringLiteral("update tb_plan set uid = case when planid = 0 then '0' else "
                                           "lower(hex(randomblob(16))) end where uid is null")) ||
        !connection.execute(QStringLiteral("create unique index if not exists ix_plan_uid on tb_plan (uid)")))
        return false;
    // A trigger of an older version of the sync goes: the current one takes its name.
    for (const char *statement : kTriggers) {
        const QString text = QString::fromUtf8(statement);
        const QString name = text.section(QLatin1Char(' '), 5, 5);
        if (!connection.execute(QStringLiteral("drop trigger if exists ") + name) || !connection.execute(text))
            return false;
    }
    return transaction.commit() && installSyncStamp(connection);
}
