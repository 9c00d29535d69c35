#include "store/sync_schema.h"

#include "store/connection.h"
#include "store/recordset.h"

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
#define SYNCED_CODES "'06','07','08','09','10','11','12','13','14','19','20','21'"

const char *const kTables[] = {
    // The parameters' table as the upgrade makes it, for a file that has not been started yet.
    "create table if not exists tb_sys (code text,val text,remark text)",
    "create table if not exists tb_syncstate (key text primary key, val text) without rowid",
    "insert or ignore into tb_syncstate values ('device', lower(hex(randomblob(8))))",
    "create table if not exists tb_syncjournal (seq integer primary key autoincrement, tbl text not null,"
    " rowkey text not null, op text not null, hlc text, device text)",
    // The version of every synced row as this device last knew it; a deleted plan stays as a
    // tombstone so that no late update brings it back.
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
    // Plans whose parent has not arrived yet.
    "create table if not exists tb_syncorphan (uid text primary key, parentuid text not null) without rowid",
};

const char *const kTriggers[] = {
    "create trigger if not exists tr_sync_cjrj_insert after insert on tb_cjrj when " LOCAL_WRITE " begin"
    " insert into tb_syncjournal (tbl, rowkey, op, device)"
    " values ('cjrj', new.cjrjdate || '|' || new.dataid, 'put', " DEVICE "); end",
    "create trigger if not exists tr_sync_cjrj_update after update on tb_cjrj when " LOCAL_WRITE " begin"
    " insert into tb_syncjournal (tbl, rowkey, op, device)"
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
    "create trigger if not exists tr_sync_plan_update after update on tb_plan when new.planid <> 0 and " LOCAL_WRITE
    " and new.uid is not null begin insert into tb_syncjournal (tbl, rowkey, op, device)"
    " values ('plan', new.uid, 'put', " DEVICE "); end",
    "create trigger if not exists tr_sync_plan_delete after delete on tb_plan when old.planid <> 0 and " LOCAL_WRITE
    " and old.uid is not null begin insert into tb_syncjournal (tbl, rowkey, op, device)"
    " values ('plan', old.uid, 'del', " DEVICE "); end",
    "create trigger if not exists tr_sync_warn_insert after insert on tb_warn when " LOCAL_WRITE " begin"
    " insert into tb_syncjournal (tbl, rowkey, op, device)"
    " select 'warn', uid, 'put', " DEVICE " from tb_plan where planid = new.PLANID and uid is not null; end",
    "create trigger if not exists tr_sync_warn_update after update on tb_warn when " LOCAL_WRITE " begin"
    " insert into tb_syncjournal (tbl, rowkey, op, device)"
    " select 'warn', uid, 'put', " DEVICE " from tb_plan where planid in (new.PLANID, old.PLANID)"
    " and uid is not null; end",
    "create trigger if not exists tr_sync_warn_delete after delete on tb_warn when " LOCAL_WRITE " begin"
    " insert into tb_syncjournal (tbl, rowkey, op, device)"
    " select 'warn', uid, 'del', " DEVICE " from tb_plan where planid = old.PLANID and uid is not null; end",
    // The parameters change by updates only: the rows the upgrade inserts hold the defaults,
    // which must not travel as the user's choice.
    "create trigger if not exists tr_sync_sys_update after update on tb_sys when new.code in (" SYNCED_CODES
    ") and " LOCAL_WRITE " begin insert into tb_syncjournal (tbl, rowkey, op, device)"
    " values ('sys', new.code, 'put', " DEVICE "); end",
};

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

} // namespace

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

const char *syncedParameterCodes()
{
    return SYNCED_CODES;
}

bool addSyncSchema(Connection &connection)
{
    // Cheap when everything is there: one prepared statement and one table_info.
    {
        Recordset probe(connection);
        const bool present = probe.open(QStringLiteral("select 1 from tb_syncorphan where 0")) &&
                             hasColumn(connection, QStringLiteral("tb_plan"), QStringLiteral("uid"));
        probe.close();
        if (present) {
            Recordset triggers(connection);
            if (triggers.open(QStringLiteral("select count(*) from sqlite_master where type='trigger' and name like "
                                             "'tr_sync_%'"))) {
                int count = 0;
                triggers.readInt(0, count);
                if (count == static_cast<int>(std::size(kTriggers)))
                    return true;
            }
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
    for (const char *statement : kTriggers)
        if (!connection.execute(QString::fromUtf8(statement)))
            return false;
    return transaction.commit();
}
