/*
 * Builds the database beside the target under a .building suffix, keys it, runs the whole schema
 * in one transaction, closes it and only then renames it over path. Every failing step goes
 * through fail, which closes the handle, deletes the half-built file and hands back the message.
 */
#include "store/schema_builder.h"

#include "common/private_file.h"
#include "store/database_key.h"

#include <QFile>
#include <sqlite3.h>

bool createDatabaseFromSchema(const QString &path, const DatabaseKey &key, const QString &schemaSql, QString *error)
{
    const QString building = path + QStringLiteral(".building");
    // A leftover .building file is removed so that createPrivateFile starts from nothing.
    QFile::remove(building);
    sqlite3 *db = nullptr;
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        sqlite3_close(db);
        QFile::remove(building);
        return false;
    };
    if (!createPrivateFile(building))
        return fail(QStringLiteral("cannot create ") + building);
    if (sqlite3_open_v2(building.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return fail(QString::fromUtf8(sqlite3_errmsg(db)));
    const QByteArray passphrase = key.passphrase().toUtf8();
    if (sqlite3_key(db, passphrase.constData(), static_cast<int>(passphrase.size())) != SQLITE_OK)
        return fail(QString::fromUtf8(sqlite3_errmsg(db)));
    char *message = nullptr;
    const QByteArray script = "begin;\n" + schemaSql.toUtf8() + "\ncommit;";
    if (sqlite3_exec(db, script.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = QString::fromUtf8(message);
        sqlite3_free(message);
        return fail(text);
    }
    if (sqlite3_close(db) != SQLITE_OK) {
        // The handle is cleared before fail so that fail does not close it a second time.
        db = nullptr;
        return fail(QStringLiteral("close failed"));
    }
    db = nullptr;
    if (!replaceFile(building, path))
        return fail(QStringLiteral("cannot rename ") + building);
    return true;
}
