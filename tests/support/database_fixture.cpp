/*
 * Test helpers that open the database with the shipped key and run statements or fetch one text
 * value through the data connection, reporting the SQL and its error on failure. writeDatabase
 * builds a file from schema SQL, through the encrypted path when a key is given.
 */
#include "support/database_fixture.h"

#include "store/schema_builder.h"

#include <QFile>
#include <sqlite3.h>

void DatabaseTest::openDatabase()
{
    db = std::make_unique<Database>(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()));
    ASSERT_TRUE(db->openShared(notifier)) << notifier.messages.join(QLatin1Char('|')).toStdString();
}

QString DatabaseTest::scalar(const QString &sql, const QVariantList &values)
{
    Recordset rs(QStringLiteral("test"));
    EXPECT_TRUE(rs.bind(db->dataConnection));
    EXPECT_TRUE(rs.open(sql, values)) << sql.toStdString() << ": " << rs.errorText().toStdString();
    QString text;
    rs.readText(0, text);
    return text;
}

void DatabaseTest::exec(const QString &sql, const QVariantList &values)
{
    EXPECT_TRUE(db->dataConnection.execute(sql, values))
        << sql.toStdString() << ": " << db->dataConnection.errorText().toStdString();
}

bool writeDatabase(const QString &path, const QString &schemaSql, const QString &key)
{
    if (!key.isEmpty())
        return createDatabaseFromSchema(path, DatabaseKey(key), schemaSql);
    // With no key, the old file is removed first so the schema runs on an empty, unencrypted file.
    QFile::remove(path);
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        // sqlite3_open can hand back a handle even when it fails, so the handle is closed on this
        // path too.
        sqlite3_close(db);
        return false;
    }
    const bool ok = sqlite3_exec(db, schemaSql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}
