/*
 * Wraps one SQLite prepared statement. The constructor prepares the text's first statement, checks
 * the value count against its parameters, binds the values and keeps the expanded text. step() and
 * column() then walk the rows. Any failure leaves its text in error_, so ok() turns false and
 * step() returns -1 without calling SQLite. The destructor finalizes whatever was prepared.
 */
#include "store/statement.h"

#include <QVariant>
#include <sqlite3.h>

namespace {

QString lastError(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Maps a Qt value to a SQLite binding. Null becomes NULL and the integer and boolean types become
// a 64-bit integer (true binds 1). Floats become double, and any other type goes as its toString()
// text in UTF-8, which SQLITE_TRANSIENT makes SQLite copy before the local buffer dies.
bool bindValue(sqlite3_stmt *stmt, int index, const QVariant &value)
{
    if (value.isNull())
        return sqlite3_bind_null(stmt, index) == SQLITE_OK;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return sqlite3_bind_int64(stmt, index, value.toLongLong()) == SQLITE_OK;
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, value.toDouble()) == SQLITE_OK;
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text(stmt, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }
    }
}

} // namespace

Statement::Statement(sqlite3 *db, const QString &sql, const QVariantList &values) : db_(db), expanded_(sql)
{
    if (!db) {
        error_ = QStringLiteral("not connected");
        return;
    }
    const QByteArray text = sql.toUtf8();
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &stmt_, &tail) != SQLITE_OK) {
        error_ = lastError(db);
        stmt_ = nullptr;
        return;
    }
    // Text holding only whitespace or comments prepares without error but yields no statement.
    if (!stmt_) {
        error_ = QStringLiteral("empty statement");
        return;
    }
    // A count mismatch fails here rather than at step: two values for "where code=?" give "2
    // values for 1 parameters".
    if (sqlite3_bind_parameter_count(stmt_) != values.size()) {
        error_ =
            QStringLiteral("%1 values for %2 parameters").arg(values.size()).arg(sqlite3_bind_parameter_count(stmt_));
        return;
    }
    for (int i = 0; i < values.size(); ++i) {
        if (!bindValue(stmt_, i + 1, values.at(i))) {
            error_ = lastError(db);
            return;
        }
    }
    // Expanded only after binding, so the text shows the bound values; SQLite allocates it, hence
    // sqlite3_free.
    if (char *filled = sqlite3_expanded_sql(stmt_)) {
        expanded_ = QString::fromUtf8(filled);
        sqlite3_free(filled);
    }
}

Statement::~Statement()
{
    if (stmt_)
        sqlite3_finalize(stmt_);
}

int Statement::step()
{
    if (!ok())
        return -1;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return 1;
    if (rc == SQLITE_DONE)
        return 0;
    error_ = lastError(db_);
    return -1;
}

int Statement::columnCount() const
{
    return stmt_ ? sqlite3_column_count(stmt_) : 0;
}

QVariant Statement::column(int index) const
{
    switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt_, index)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt_, index));
    default: {
        // column_text is called before column_bytes so the byte count is that of the UTF-8 form;
        // blobs come out through this branch as text too.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, index));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt_, index)));
    }
    }
}
