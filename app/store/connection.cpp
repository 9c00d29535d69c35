#include "store/connection.h"

#include "store/schema_guard.h"
#include "store/statement.h"
#include "store/store_log.h"
#include "store/sync_schema.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace {

constexpr int kBusyTimeoutMs = 3000;

bool run(Connection &connection, const char *sql)
{
    Statement statement(connection.handle(), QString::fromLatin1(sql), {});
    while (true) {
        const int rc = statement.step();
        if (rc == 0)
            return true;
        if (rc < 0) {
            connection.setError(statement.error());
            return false;
        }
    }
}

QString firstColumn(sqlite3 *db, const char *sql)
{
    Statement statement(db, QString::fromLatin1(sql), {});
    if (statement.step() != 1)
        return {};
    return statement.column(0).toString();
}

} // namespace

Connection::~Connection()
{
    close();
}

bool Connection::connect(const QString &file, const DatabaseKey &key, ForeignCode foreignCode)
{
    QByteArray keyBytes;
    if (connectOnce(file, key, foreignCode, keyBytes)) {
        key.keepDerivation(file, keyBytes);
        return true;
    }
    // A derived key kept from an earlier process that no longer fits (the file was replaced by
    // one with another salt's key, or the kept file was damaged): derive afresh, once.
    if (!key.forgetKeptDerivation(file))
        return false;
    qCInfo(lcStore) << "the kept key derivation did not open the database; deriving it again";
    return connectOnce(file, key, foreignCode, keyBytes);
}

bool Connection::connectOnce(const QString &file, const DatabaseKey &key, ForeignCode foreignCode, QByteArray &keyBytes)
{
    close();
    errorText_.clear();
    if (!QFileInfo(file).isFile()) {
        errorText_ = QStringLiteral("file not found: ") + file;
        return false;
    }
    // SQLite takes an empty file for a new database and would write one into it: a file cut to
    // nothing must stay as it was found, like any other damaged file.
    if (QFileInfo(file).size() == 0) {
        errorText_ = QStringLiteral("empty file, not a database: ") + file;
        return false;
    }
    const QByteArray path = file.toUtf8();
    if (sqlite3_open_v2(path.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        errorText_ = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
        close();
        return false;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // The SQLite in use (3.15) predates `PRAGMA trusted_schema`. What that pragma keeps from the
    // schema's SQL are the functions with effects outside the database; here those are the
    // extension loader and the FTS3 tokenizer pointer, both turned off explicitly for every
    // connection. A file from outside is checked for foreign triggers and views before it is taken
    // (Backup::checkCopy).
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    keyBytes = key.keyFor(file);
    if (sqlite3_key(db_, keyBytes.constData(), static_cast<int>(keyBytes.size())) != SQLITE_OK) {
        errorText_ = QString::fromUtf8(sqlite3_errmsg(db_));
        close();
        return false;
    }
    // A build that linked plain sqlite3 ignores the key and would write the data in the clear.
    if (firstColumn(db_, "PRAGMA cipher_version").isEmpty()) {
        errorText_ = QStringLiteral("the SQLite library in use has no encryption");
        close();
        return false;
    }
    // A wrong key shows only at the first read.
    if (!run(*this, "select count(*) from sqlite_master")) {
        const QString error = errorText_;
        close();
        errorText_ = error;
        return false;
    }
    // SQLite writes whole pages only. A file cut inside a page opens and reads fine until the lost
    // page is needed, and would be upgraded and rotated over the good backups meanwhile; check
    // before anything is written to it.
    const qint64 pageSize = firstColumn(db_, "PRAGMA page_size").toLongLong();
    if (pageSize > 0 && QFileInfo(file).size() % pageSize != 0) {
        close();
        errorText_ = QStringLiteral("database disk image is malformed: the file ends inside a page");
        return false;
    }
    if (!run(*this, "PRAGMA journal_mode=WAL")) {
        const QString error = errorText_;
        close();
        errorText_ = error;
        return false;
    }
    // A trigger runs at every write to its table and a view at every read of it, inside the
    // program. One under a name of the program's whose text is not the program's own (a file
    // restored by an older version, one edited by hand) is put back before any statement of ours
    // can set it off; the upgrade's "if not exists" would keep it.
    const QVector<SchemaObject> foreign = foreignCode == ForeignCode::Replace
                                              ? foreignSchemaObjects(db_, SchemaScope::ProgramCode)
                                              : QVector<SchemaObject>();
    if (!foreign.isEmpty()) {
        qCWarning(lcStore) << "replacing schema objects that are not the program's own:"
                           << describeSchemaObjects(foreign);
        if (!replaceForeignCode(db_, foreign)) {
            close();
            errorText_ = QStringLiteral("the schema holds triggers or views that are not the program's own and "
                                        "they could not be replaced: ") +
                         describeSchemaObjects(foreign);
            return false;
        }
    }
    // Every connection of the program stamps the sync's journal the same way.
    if (!installSyncStamp(*this)) {
        const QString error = QString::fromUtf8(sqlite3_errmsg(db_));
        close();
        errorText_ = error;
        return false;
    }
    return true;
}

bool Connection::close()
{
    if (!db_)
        return true;
    const int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK) {
        errorText_ = QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    db_ = nullptr;
    return true;
}

bool Connection::execute(const QString &sql, const QVariantList &values)
{
    Statement statement(db_, sql, values);
    lastStatement_ = statement.expanded();
    int rc;
    while ((rc = statement.step()) == 1) {
    }
    if (rc < 0) {
        errorText_ = statement.error();
        return false;
    }
    return true;
}

bool Connection::begin()
{
    return execute(QStringLiteral("begin immediate"));
}

bool Connection::commit()
{
    return execute(QStringLiteral("commit"));
}

bool Connection::rollback()
{
    if (db_ && sqlite3_get_autocommit(db_))
        return true;
    return execute(QStringLiteral("rollback"));
}

bool Connection::inTransaction() const
{
    return db_ && !sqlite3_get_autocommit(db_);
}

QString Connection::expand(const QString &sql, const QVariantList &values) const
{
    return Statement(db_, sql, values).expanded();
}

int Connection::changes() const
{
    return db_ ? sqlite3_changes(db_) : 0;
}
