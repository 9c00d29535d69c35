#include "store/maintenance.h"

#include "common/clock.h"
#include "common/notifier.h"
#include "common/private_file.h"
#include "store/database.h"
#include "store/plan_ids.h"
#include "store/recordset.h"
#include "store/sync_schema.h"
#include "store/system_parameters.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QVector>
#include <algorithm>
#include <sqlite3.h>

namespace {

bool isPlainSqliteFile(const QString &path)
{
    return readDatabaseHeader(path, 16) == QByteArray("SQLite format 3\0", 16);
}

class RawHandle
{
public:
    // Only ever opened on a file that exists; the create flag is for the encrypted copy that an
    // ATTACH makes beside it.
    explicit RawHandle(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
        }
    }
    ~RawHandle() { sqlite3_close(db); }
    bool exec(const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    sqlite3 *db = nullptr;
};

// Copies the plain file into an encrypted one at target. The source must be ours alone: a
// journal mode change is refused while another connection has it open.
bool exportEncrypted(const QString &source, const QString &target, const DatabaseKey &key, bool &busy)
{
    busy = false;
    RawHandle plain(source);
    if (!plain.db) {
        busy = true;
        return false;
    }
    sqlite3_busy_timeout(plain.db, 0);
    if (!plain.exec("PRAGMA journal_mode=DELETE") || !plain.exec("BEGIN EXCLUSIVE")) {
        busy = true;
        return false;
    }
    plain.exec("COMMIT");

    sqlite3_stmt *attach = nullptr;
    if (sqlite3_prepare_v2(plain.db, "ATTACH DATABASE ? AS encrypted KEY ?", -1, &attach, nullptr) != SQLITE_OK)
        return false;
    const QByteArray targetPath = target.toUtf8();
    const QByteArray passphrase = key.passphrase().toUtf8();
    sqlite3_bind_text(attach, 1, targetPath.constData(), static_cast<int>(targetPath.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(attach, 2, passphrase.constData(), static_cast<int>(passphrase.size()), SQLITE_TRANSIENT);
    const bool attached = sqlite3_step(attach) == SQLITE_DONE;
    sqlite3_finalize(attach);
    if (!attached)
        return false;
    const bool exported =
        plain.exec("BEGIN EXCLUSIVE") && plain.exec("SELECT sqlcipher_export('encrypted')") && plain.exec("COMMIT");
    if (!exported)
        plain.exec("ROLLBACK");
    const bool detached = plain.exec("DETACH DATABASE encrypted");
    return exported && detached;
}

// The indexes of schema.sql that older files lack: without them the lists of unfinished plans,
// the habit month, the blank-row cleanup and the growth report's goal counts read (and decrypt)
// whole tables.
const char *const kIndexes[] = {
    "create index if not exists ix_plan_open on tb_plan (path, timetypeid, targettypeid, planname, state, pace)"
    " where pace<1 and state not in ('完成','取消')",
    "create index if not exists ix_plan_pace on tb_plan (timetypeid, pace, planname, startdate)",
    "create index if not exists ix_plan_period on tb_plan (timetypeid, pace, substr(startdate,1,4), targettypeid,"
    " startdate, planid) where pace<1 and state not in ('完成','取消')",
    "create index if not exists ix_plan_month on tb_plan (targettypeid, startdate)",
    "create index if not exists ix_cjrj_blank on tb_cjrj (cjrjdate) where trim(data)=''",
    "create index if not exists ix_plan_area on tb_plan (timetypeid, targettypeid, state, pace, startdate)",
};

// The day table of schema.sql for files made before it: made and filled from the diary in one
// transaction with the triggers that keep it, so that it never misses a day.
const char *const kDayTable[] = {
    "create table tb_cjrjday (cjrjdate text primary key) without rowid",
    "insert or ignore into tb_cjrjday select cjrjdate from tb_cjrj",
    "create trigger if not exists tr_cjrjday_insert after insert on tb_cjrj begin"
    " insert or ignore into tb_cjrjday values (new.cjrjdate); end",
    "create trigger if not exists tr_cjrjday_delete after delete on tb_cjrj begin"
    " delete from tb_cjrjday where cjrjdate = old.cjrjdate"
    " and not exists (select 1 from tb_cjrj where cjrjdate = old.cjrjdate); end",
    "create trigger if not exists tr_cjrjday_update after update of cjrjdate on tb_cjrj begin"
    " insert or ignore into tb_cjrjday values (new.cjrjdate);"
    " delete from tb_cjrjday where cjrjdate = old.cjrjdate"
    " and not exists (select 1 from tb_cjrj where cjrjdate = old.cjrjdate); end",
};

// Whether a statement that reads no row prepares: it fails when a table or column it names is
// missing, and decrypts nothing either way.
bool prepares(Connection &connection, const QString &probeSql)
{
    Recordset probe(QStringLiteral("外部数据库1"));
    probe.bind(connection);
    const bool prepared = probe.open(probeSql);
    probe.close();
    return prepared;
}

void addDayTable(Connection &upgrade)
{
    if (prepares(upgrade, QStringLiteral("select 1 from tb_cjrjday where 0")))
        return;
    Transaction transaction(upgrade);
    for (const char *statement : kDayTable) {
        if (!upgrade.execute(QString::fromUtf8(statement)))
            return;
    }
    transaction.commit();
}

} // namespace

QStringList upgradeSchemaStatements()
{
    QStringList statements{QStringLiteral("create table tb_sys (code text,val text,remark text)"),
                           QStringLiteral("alter table tb_cjrj add COLUMN fweibo text")};
    for (const char *index : kIndexes)
        statements << QString::fromUtf8(index);
    for (const char *statement : kDayTable)
        statements << QString::fromUtf8(statement);
    return statements + syncSchemaStatements();
}

void passwordProbe(const QString &path, const DatabaseKey &key, Notifier &notifier)
{
    if (!isPlainSqliteFile(path))
        return;
    const QString encrypted = path + QStringLiteral(".encrypting");
    QFile::remove(encrypted);
    QFile::remove(encrypted + QStringLiteral("-journal"));
    bool busy = false;
    // Ask for exclusive use first so that a file in use stays silent.
    {
        RawHandle probe(path);
        sqlite3_busy_timeout(probe.db, 0);
        if (!probe.db || !probe.exec("BEGIN EXCLUSIVE"))
            return;
        probe.exec("COMMIT");
    }
    notifier.message(QStringLiteral("数据库还没有密码，下面对数据库设密码"), Notifier::Icon::Warning);
    // The copy is made private before SQLite writes a byte into it; the rename keeps its mode.
    const bool ok =
        createPrivateFile(encrypted) && exportEncrypted(path, encrypted, key, busy) && replaceFile(encrypted, path);
    if (!ok) {
        QFile::remove(encrypted);
        QFile::remove(encrypted + QStringLiteral("-journal"));
    }
    notifier.message(ok ? QStringLiteral("增加Access密码成功") : QStringLiteral("增加Access密码失败"),
                     ok ? Notifier::Icon::Information : Notifier::Icon::Error);
}

bool upgradeDatabase(Database &database, Notifier &notifier)
{
    if (!QFileInfo::exists(database.path())) {
        notifier.message(database.path() + QStringLiteral("  文件是否存在？"));
        return false;
    }
    Connection upgrade(QStringLiteral("外部数据库1"));
    // The start ends here, so say why (a file held by another program is the usual cause)
    // rather than vanish without a word.
    if (!upgrade.connect(database.path(), database.key())) {
        notifier.message(QStringLiteral("外部数据库1连接失败:") + upgrade.errorText());
        return false;
    }

    Recordset rs(database.systemConnection);
    if (!rs.openTable(QStringLiteral("tb_sys"))) {
        if (!upgrade.execute(QStringLiteral("create table tb_sys (code text,val text,remark text)"))) {
            notifier.message(QStringLiteral("外部数据库,创建sys表失败"));
            return false;
        }
    }
    // A scan of the whole diary for the column would decrypt every page of it at every start.
    if (!prepares(upgrade, QStringLiteral("select fweibo from tb_cjrj where 0"))) {
        if (!upgrade.execute(QStringLiteral("alter table tb_cjrj add COLUMN fweibo text"))) {
            notifier.message(QStringLiteral("外部数据库,给tb_cjrj增加是否发送微博字段失败"));
            return false;
        }
    }
    rs.close();
    // Files made before these indexes get them once; they change no result, so a failure here is
    // no reason to stop.
    for (const char *index : kIndexes)
        upgrade.execute(QString::fromUtf8(index));
    addDayTable(upgrade);
    // The sync's tables and journal triggers; without them the program still works on this
    // computer, and a sync round adds them itself and says so if it cannot.
    // The shared connections opened before the tables were there stamp the journal from now on.
    if (addSyncSchema(upgrade)) {
        installSyncStamp(database.systemConnection);
        installSyncStamp(database.dataConnection);
    }
    // Without the counter no plan could be added.
    if (!addPlanIdCounter(upgrade)) {
        notifier.message(QStringLiteral("外部数据库,创建计划序号表失败"));
        return false;
    }
    if (!upgrade.execute(QStringLiteral("update tb_plan set planname=? where planid=0"),
                         {QStringLiteral("无上级计划")})) {
        notifier.message(QStringLiteral("外部数据库,修改根计划名称失败"));
        return false;
    }
    bool firstParameters = true;
    if (rs.open(QStringLiteral("select count(*) from tb_sys"))) {
        int rows = 0;
        rs.readInt(0, rows);
        firstParameters = rows == 0;
    }
    rs.close();
    for (const ParameterDefinition &parameter : parameterDefinitions()) {
        if (!createParameterIfMissing(database, upgrade, notifier, parameter, firstParameters))
            return false;
    }
    return true;
}

StoreStatus ensureHabitTargetType(Database &database, const Clock &clock)
{
    Recordset rs(database.systemConnection);
    if (!rs.open(QStringLiteral("select count(1) from tb_targettype where targettypeid=?"), {100})) {
        return StoreFailure::open(QStringLiteral("记录集1.打开失败。增加习惯培养目标类型。["), rs.statement(),
                                  database.systemConnection.errorText());
    }
    int count = 0;
    rs.readInt(0, count);
    rs.close();
    Q_ASSERT(count <= 1);
    if (count != 0)
        return storeDone();
    Connection &connection = database.systemConnection;
    if (!connection.execute(QStringLiteral("insert into tb_targettype (targettypeid,targetname,pid,path,opertime) "
                                           "values(?,?,?,?,?)"),
                            {100, QStringLiteral("习惯培养"), 0, QStringLiteral("0-100"), timeText(clock.now())})) {
        return StoreFailure::execute(QStringLiteral("增加习惯培养目标类型,数据库连接1.执行SQL失败["),
                                     connection.lastStatement(), connection.errorText());
    }
    return storeDone();
}

int backupDayKey(const QDateTime &moment)
{
    const QDate day = moment.date();
    return day.year() * 10000 + day.month() * 100 + day.day();
}

int backupWeekKey(const QDateTime &moment)
{
    const QDate day = moment.date();
    // Qt counts Monday 1 to Sunday 7; the key counts Sunday 1 to Saturday 7.
    const int weekday = day.dayOfWeek() % 7 + 1;
    return day.year() * 10000 + day.month() * 100 + weekday;
}

int backupMonthKey(const QDateTime &moment)
{
    const QDate day = moment.date();
    return day.year() * 100 + day.month();
}

namespace {
// Pages copied per step of a cancellable copy: a step takes a few milliseconds, which bounds
// how long the end of the program waits for a backup under way.
constexpr int kPagesPerStep = 32;
} // namespace

// Fills the new private file temporary with a consistent copy of the open database through
// SQLite's online backup: the database file itself is never opened outside SQLite while a
// connection holds it (closing such a descriptor would drop this process's locks on it), and the
// copy includes what is still in the write-ahead log. With `cancel`, the copy runs in steps
// inside one read transaction of the source, so every step sees the same snapshot.
bool writeOnlineCopy(Connection &source, const QString &sourcePath, const DatabaseKey &key, const QString &temporary,
                     const std::atomic<bool> *cancel, const std::function<void()> &snapshotHeld)
{
    sqlite3 *copy = nullptr;
    if (sqlite3_open_v2(temporary.toUtf8().constData(), &copy, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(copy);
        return false;
    }
    // The copy is keyed with the original's derived key and salt: it opens with the same
    // passphrase, and no key derivation is spent on it.
    if (!isPlainSqliteFile(sourcePath)) {
        const QByteArray keyBytes = key.keyFor(sourcePath);
        if (sqlite3_key(copy, keyBytes.constData(), static_cast<int>(keyBytes.size())) != SQLITE_OK) {
            sqlite3_close(copy);
            return false;
        }
    }
    // Pages go through the copy once and are written out in steps; no cache is needed.
    sqlite3_exec(copy, "PRAGMA cache_size=16", nullptr, nullptr, nullptr);
    const bool stepped = cancel != nullptr;
    // A deferred transaction that has read holds its snapshot (and no write lock) until it ends.
    if (stepped && (!source.execute(QStringLiteral("begin deferred")) ||
                    !source.execute(QStringLiteral("select count(*) from sqlite_master")))) {
        source.rollback();
        sqlite3_close(copy);
        return false;
    }
    if (stepped && snapshotHeld)
        snapshotHeld();
    bool copied = false;
    if (sqlite3_backup *backup = sqlite3_backup_init(copy, "main", source.handle(), "main")) {
        int rc = SQLITE_OK;
        do {
            if (stepped && cancel->load())
                break;
            rc = sqlite3_backup_step(backup, stepped ? kPagesPerStep : -1);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                sqlite3_sleep(5);
        } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
        copied = rc == SQLITE_DONE;
        copied = sqlite3_backup_finish(backup) == SQLITE_OK && copied;
    }
    if (stepped)
        source.rollback();
    if (sqlite3_close(copy) != SQLITE_OK) {
        sqlite3_close_v2(copy);
        copied = false;
    }
    return copied;
}

namespace {

// Fills temporary with the bytes of a copy made earlier in the same run. Nobody has that file
// open as a database, so reading it costs no lock, and its pages are not decrypted and
// encrypted again for every rotation.
bool writeByteCopy(const QString &madeCopy, const QString &temporary)
{
    QFile from(madeCopy);
    QFile to(temporary);
    if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    while (!(chunk = from.read(1024 * 1024)).isEmpty()) {
        if (to.write(chunk) != chunk.size())
            return false;
    }
    // A full disk may show only at the flush: the copy counts once every byte is out.
    return from.error() == QFileDevice::NoError && to.flush() && to.error() == QFileDevice::NoError;
}

// Whether the database open on connection reads whole: PRAGMA quick_check finds every page of
// every table and index in order. A set `cancel` stops it (and counts as not whole).
bool readsWhole(Connection &connection, const std::atomic<bool> *cancel)
{
    if (cancel)
        sqlite3_progress_handler(
            connection.handle(), 10000,
            [](void *flag) { return static_cast<const std::atomic<bool> *>(flag)->load() ? 1 : 0; },
            const_cast<std::atomic<bool> *>(cancel));
    bool whole = false;
    {
        Recordset rs(connection);
        if (rs.open(QStringLiteral("PRAGMA quick_check"))) {
            QString first;
            rs.readText(0, first);
            rs.next();
            whole = first == QLatin1String("ok") && rs.atEnd();
        }
    }
    sqlite3_progress_handler(connection.handle(), 0, nullptr, nullptr);
    return whole;
}

// Whether the copy at path opens with the key and reads whole. SQLCipher lets a page of zeros
// through without its checksum, so a copy of a damaged database opens like any other; only
// reading every page tells.
bool copyReadsWhole(const QString &path, const DatabaseKey &key, const std::atomic<bool> *cancel)
{
    Connection check(QStringLiteral("backup check"));
    if (!check.connect(path, key, Connection::ForeignCode::Keep))
        return false;
    const bool whole = readsWhole(check, cancel);
    return check.close() && whole;
}

void removeCopy(const QString &path)
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QString::fromLatin1(suffix));
}

enum class CopyOutcome { Made, Failed, Damaged };

// Writes a copy of the open database into a new private file beside target, checks that it reads
// whole and only then renames it over target, so that a failed or damaged copy never replaces the
// good old one. With madeCopy, a copy this run already wrote and checked is copied instead of the
// database.
CopyOutcome backUpInto(Connection &source, const QString &sourcePath, const DatabaseKey &key, const QString &target,
                       const QDateTime &stamp, const QString &madeCopy, const std::atomic<bool> *cancel,
                       const std::function<void()> &snapshotHeld)
{
    const QString temporary = target + QStringLiteral(".copying");
    removeCopy(temporary);
    if (!createPrivateFile(temporary))
        return CopyOutcome::Failed;
    auto discard = [&](CopyOutcome outcome) {
        removeCopy(temporary);
        return outcome;
    };
    const bool copied = madeCopy.isEmpty() ? writeOnlineCopy(source, sourcePath, key, temporary, cancel, snapshotHeld)
                                           : writeByteCopy(madeCopy, temporary);
    if (!copied || !copyReadsWhole(temporary, key, cancel)) {
        if (cancel && cancel->load())
            return discard(CopyOutcome::Failed);
        // A copy that could not be made or does not read whole comes from a damaged database, or
        // went wrong on its way to the disk: the database itself tells which.
        return discard(madeCopy.isEmpty() && !readsWhole(source, cancel) ? CopyOutcome::Damaged : CopyOutcome::Failed);
    }
    {
        // The copy's last-write time is what the next start compares its keys with.
        QFile written(temporary);
        if (!written.open(QIODevice::ReadWrite) || !written.setFileTime(stamp, QFileDevice::FileModificationTime))
            return discard(CopyOutcome::Failed);
    }
    if (!replaceFile(temporary, target))
        return discard(CopyOutcome::Failed);
    return CopyOutcome::Made;
}

struct Rotation {
    const char16_t *suffix;
    int (*key)(const QDateTime &);
};
constexpr Rotation kRotations[] = {
    {u".日备份", backupDayKey},
    {u".周备份", backupWeekKey},
    {u".月备份", backupMonthKey},
};

bool rotationDue(const QString &target, const Rotation &rotation, const QDateTime &now)
{
    const QFileInfo backup(target);
    return !backup.exists() || rotation.key(backup.lastModified()) != rotation.key(now);
}

} // namespace

namespace {

// The message for a database that failed its check: which rotating copy is the newest one that
// reads whole, and how to put it back.
QString damagedDatabaseMessage(const QString &path, const DatabaseKey &key, const std::atomic<bool> *cancel)
{
    struct Copy {
        QString name;
        QDateTime written;
    };
    QVector<Copy> copies;
    for (const Rotation &rotation : kRotations) {
        const QFileInfo file(path + QString::fromUtf16(rotation.suffix));
        if (file.isFile())
            copies.append({file.filePath(), file.lastModified()});
    }
    std::sort(copies.begin(), copies.end(), [](const Copy &a, const Copy &b) { return a.written > b.written; });
    const QString damaged =
        QStringLiteral("数据库已损坏（有的数据页读不出来），这次没有用它更新备份，原来的备份都保留着。");
    for (const Copy &copy : copies) {
        if (copyReadsWhole(copy.name, key, cancel)) {
            return damaged + QStringLiteral("最新的完好备份是“") + QFileInfo(copy.name).suffix() +
                   QStringLiteral("”（") + copy.written.toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                   QStringLiteral("），请用“文件(&F)”菜单中的“恢复备份(&R)”把它换回来。");
        }
    }
    return damaged + QStringLiteral("没有找到完好的备份；请用“文件(&F)”菜单中的“恢复备份(&R)”选择别处保存的备份文件。");
}

} // namespace

bool backupDatabaseFile(const QString &path, const DatabaseKey &key, const QDateTime &now,
                        const std::atomic<bool> *cancel, QString *damage, const std::function<void()> &snapshotHeld)
{
    // Whoever waits for the snapshot is let go however the run ends.
    bool held = false;
    const std::function<void()> hold = [&] {
        if (!held && snapshotHeld)
            snapshotHeld();
        held = true;
    };
    const auto release = qScopeGuard(hold);
    if (!QFileInfo::exists(path))
        return true;
    // Opened on the first copy that is due.
    Connection source(QStringLiteral("backup"));
    // The first copy of the run is taken from the database; the others repeat its bytes.
    QString madeCopy;
    bool complete = true;
    for (const Rotation &rotation : kRotations) {
        if (cancel && cancel->load())
            return false;
        const QString target = path + QString::fromUtf16(rotation.suffix);
        if (!rotationDue(target, rotation, now))
            continue;
        if (!source.isOpen()) {
            if (!source.connect(path, key))
                return false;
            // The copy reads every page once: a page cache would only hold memory.
            source.execute(QStringLiteral("PRAGMA cache_size=16"));
        }
        switch (backUpInto(source, path, key, target, now, madeCopy, cancel, hold)) {
        case CopyOutcome::Made:
            if (madeCopy.isEmpty())
                madeCopy = target;
            break;
        case CopyOutcome::Failed:
            complete = false;
            break;
        case CopyOutcome::Damaged:
            // No copy of any kind is taken from a damaged database: every good backup stays. The
            // copies stay due, so every start says so again until the database is put right.
            source.close();
            if (damage)
                *damage = damagedDatabaseMessage(path, key, cancel);
            return false;
        }
    }
    return complete;
}

bool backupDue(const QString &path, const QDateTime &now)
{
    if (!QFileInfo::exists(path))
        return false;
    for (const Rotation &rotation : kRotations) {
        if (rotationDue(path + QString::fromUtf16(rotation.suffix), rotation, now))
            return true;
    }
    return false;
}

void makeDatabaseFilesPrivate(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", ".日备份", ".周备份", ".月备份"})
        narrowToOwner(path + QString::fromUtf8(suffix));
}

StoreStatus removeEmptyDiaryRows(Database &database)
{
    Connection &connection = database.dataConnection;
    if (!connection.execute(QStringLiteral("delete from tb_cjrj where trim(data)=''"))) {
        return StoreFailure::execute(QStringLiteral("数据库连接2._删除无用的晨间日记数据.删除失败["),
                                     connection.lastStatement(), connection.errorText());
    }
    return storeDone();
}
