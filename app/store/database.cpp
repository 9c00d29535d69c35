#include "database.h"

#include "notifier.h"

void Database::deriveKeyAhead()
{
    if (!keyAhead_.valid())
        keyAhead_ = std::async(std::launch::async, [key = key_, path = path_] { key.keyFor(path); });
}

bool Database::openShared(Notifier &notifier)
{
    if (!conn1.connect(path_, key_)) {
        notifier.message(QStringLiteral("数据库连接1连接失败"));
        return false;
    }
    if (!rs1.bind(conn1)) {
        notifier.message(QStringLiteral("记录集1.置连接失败:") + conn1.errorText());
        return false;
    }
    if (!conn2.connect(path_, key_)) {
        notifier.message(QStringLiteral("数据库连接2连接失败"));
        return false;
    }
    if (!rs2.bind(conn2)) {
        notifier.message(QStringLiteral("记录集2.置连接失败:") + conn2.errorText());
        return false;
    }
    return true;
}

void Database::closeAll(Notifier &notifier)
{
    rs1.close();
    rs2.close();
    rs3.close();
    for (Connection *connection : {&conn1, &conn2}) {
        if (!connection->close())
            notifier.message(QStringLiteral("数据库关闭失败"));
    }
    conn3.close();
}

QString openFailureText(const QString &context, const QString &statement, const QString &error)
{
    return context + statement + QStringLiteral("]") + error;
}

QString executeFailureText(const QString &context, const QString &statement, const QString &error)
{
    return context + statement + QStringLiteral("]:") + error;
}
