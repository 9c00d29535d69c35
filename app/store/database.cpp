#include "store/database.h"

#include "store/store_result.h"

#include "common/notifier.h"

#include <QtConcurrent/QtConcurrentRun>

Database::~Database()
{
    // The derivation works on copies, but the program does not end under a thread still at it.
    keyAhead_.waitForFinished();
}

void Database::deriveKeyAhead()
{
    if (keyAheadStarted_)
        return;
    keyAheadStarted_ = true;
    keyAhead_ = QtConcurrent::run([key = key_, path = path_] { key.keyFor(path); });
}

bool Database::openShared(Notifier &notifier)
{
    if (!systemConnection.connect(path_, key_)) {
        notifier.message(QStringLiteral("数据库连接1连接失败"));
        return false;
    }
    // The first connection has just put back any trigger or view of the program's that was not
    // its own; the second finds the schema as that one left it.
    if (!dataConnection.connect(path_, key_, Connection::ForeignCode::Keep)) {
        notifier.message(QStringLiteral("数据库连接2连接失败"));
        return false;
    }
    return true;
}

void Database::closeAll(Notifier &notifier)
{
    for (Connection *connection : {&systemConnection, &dataConnection}) {
        if (!connection->close())
            notifier.message(QStringLiteral("数据库关闭失败"));
    }
    queryConnection.close();
}

// One shape for every failure message: the store result's.
QString openFailureText(const QString &context, const QString &statement, const QString &error)
{
    return StoreFailure::open(context, statement, error).text();
}

QString executeFailureText(const QString &context, const QString &statement, const QString &error)
{
    return StoreFailure::execute(context, statement, error).text();
}
