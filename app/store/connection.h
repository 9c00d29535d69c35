#pragma once

#include "store/database_key.h"

#include <QString>
#include <QVariantList>

struct sqlite3;
class Clock;

// One connection to the application database. Statements are SQLite's dialect and every value
// is bound as a parameter. The connection keeps the text of its last error and the last
// statement as executed (with its values filled in) for the failure messages.
class Connection
{
public:
    explicit Connection(QString name) : name_(std::move(name)) {}
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const QString &name() const { return name_; }

    // What an open does with a trigger or view under one of the program's names whose text is not
    // the program's own.
    enum class ForeignCode {
        Replace, // the program's own is put back before the connection is handed out
        Keep,    // left for the caller, who refuses the file (the checks of a file from outside)
    };
    // Opens an existing file with the key and proves the key with a first read. Never creates
    // the file.
    bool connect(const QString &file, const DatabaseKey &key, ForeignCode foreignCode = ForeignCode::Replace);
    bool isOpen() const { return db_ != nullptr; }
    bool close();

    // An insert, update, delete or table change.
    bool execute(const QString &statement, const QVariantList &values = {});
    bool begin();
    bool commit();
    bool rollback();
    // Whether a transaction is open (false again after one that an error rolled back).
    bool inTransaction() const;

    // Rows changed by the last execute.
    int changes() const;

    // The statement with its values filled in, as a failure message shows it, without running
    // it: for a statement refused before it is sent because one of its values is unusable.
    QString expand(const QString &statement, const QVariantList &values) const;

    const QString &errorText() const { return errorText_; }
    const QString &lastStatement() const { return lastStatement_; }

    // The clock that stamps the versions of the changes written through this connection (see
    // installSyncStamp); the system clock until one is set. It must outlive the connection.
    void setClock(const Clock *clock) { clock_ = clock; }
    const Clock *clock() const { return clock_; }

    sqlite3 *handle() const { return db_; }
    void setError(const QString &text) { errorText_ = text; }
    void setLastStatement(const QString &text) { lastStatement_ = text; }

private:
    // keyBytes: what was handed to SQLite for the key.
    bool connectOnce(const QString &file, const DatabaseKey &key, ForeignCode foreignCode, QByteArray &keyBytes);

    QString name_;
    sqlite3 *db_ = nullptr;
    const Clock *clock_ = nullptr;
    QString errorText_;
    QString lastStatement_;
};

// Rolls back unless committed, so an early return never leaves half a change behind.
class Transaction
{
public:
    explicit Transaction(Connection &connection) : connection_(connection), active_(connection.begin()) {}
    ~Transaction()
    {
        if (active_)
            connection_.rollback();
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    bool isActive() const { return active_; }
    bool commit()
    {
        if (!active_)
            return false;
        active_ = false;
        if (connection_.commit())
            return true;
        // The failure message names the commit that failed, not the roll-back after it.
        const QString statement = connection_.lastStatement();
        const QString error = connection_.errorText();
        connection_.rollback();
        connection_.setLastStatement(statement);
        connection_.setError(error);
        return false;
    }

private:
    Connection &connection_;
    bool active_;
};

// One read snapshot for the length of a reading (an export, a search), taking no write lock, so
// the program's writes go on beside it; nothing when the connection is already in a transaction.
class ReadTransaction
{
public:
    explicit ReadTransaction(Connection &connection)
        : connection_(connection), own_(!connection.inTransaction() && connection.execute(QStringLiteral("begin")))
    {
    }
    ~ReadTransaction()
    {
        if (own_)
            connection_.execute(QStringLiteral("commit"));
    }
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

private:
    Connection &connection_;
    bool own_;
};
