#pragma once

#include "store/change_feed.h"
#include "store/connection.h"
#include "store/database_key.h"
#include "store/recordset.h"

#include <QFuture>
#include <QString>

class Notifier;

// The application database, relative to the program folder. Its rotating copies lie beside it
// under the same name with ".日备份", ".周备份" and ".月备份" appended.
namespace StorePaths {
inline QString database()
{
    return QStringLiteral("data/morvex.db");
}
} // namespace StorePaths

// The main program's connections to the application database; every query reads through a
// Recordset of its own on one of them. The system connection serves the parameters and the upkeep,
// the data connection the diary, the plans and the habits; both live from start-up to shutdown.
// The query connection is opened for one query at a time.
class Database
{
public:
    Database(QString path, DatabaseKey key) : path_(std::move(path)), key_(std::move(key)) {}
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    const QString &path() const { return path_; }
    const DatabaseKey &key() const { return key_; }

    // Starts deriving the file's cipher key on a thread of its own, so that the work before the
    // first connection (building the window) overlaps it; the first connect then finds it done
    // or waits for it.
    void deriveKeyAhead();

    // Connects and binds the two shared connections, reporting the first failure; false means
    // the start must stop.
    bool openShared(Notifier &notifier);
    // Closes everything; a connection that fails to close is reported once.
    void closeAll(Notifier &notifier);

    Connection systemConnection{QStringLiteral("数据库连接1")};
    Connection dataConnection{QStringLiteral("数据库连接2")};
    Connection queryConnection{QStringLiteral("数据库连接3")};

    // Where every write through these connections, every sync round and every restore says what
    // it changed; the pages that show the data listen.
    ChangeFeed &feed() { return feed_; }

private:
    QString path_;
    DatabaseKey key_;
    QFuture<void> keyAhead_;
    bool keyAheadStarted_ = false;
    ChangeFeed feed_;
};

// Failure messages keep one shape: the context (ending in "[" where a statement follows), the
// statement as executed, "]" for a recordset that failed to open or "]:" for a statement that
// failed to execute, then the error text of the connection involved.
QString openFailureText(const QString &context, const QString &statement, const QString &error);
QString executeFailureText(const QString &context, const QString &statement, const QString &error);
