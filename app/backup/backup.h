#pragma once

#include "store/store_result.h"

#include <QDateTime>
#include <QString>
#include <QVector>

class Connection;
class DatabaseKey;

// "Back up now" and "restore": copies of the encrypted database that the user chooses, and
// putting one of them (or a rotating backup) in the database's place.
namespace Backup {

// Writes a consistent, encrypted copy of the database at databasePath to target through
// SQLite's online backup (it takes what is still in the write-ahead log, and it reads beside the
// program's writes). The copy goes to a private temporary file beside target that is renamed
// over it at the end: a failure leaves target as it was and nothing else behind.
StoreStatus backUpTo(const QString &databasePath, const DatabaseKey &key, const QString &target);

// A copy that can be put back: a rotating backup beside the database.
struct Candidate {
    QString path;
    QString name;      // "日备份", "周备份", "月备份"
    QDateTime written; // when it was copied
};
// The three rotating backups that exist, newest kind first (day, week, month).
QVector<Candidate> rotatingBackups(const QString &databasePath);
// The copies restoring kept of the databases it replaced ("恢复前"), newest first, each with the
// time of the restore its name carries: putting one back undoes that restore.
QVector<Candidate> safetyCopies(const QString &databasePath);

// Whether file can become the database: it opens with the key, passes PRAGMA integrity_check and
// holds the program's tables. Checks a private copy of it (the file itself is never written);
// on success the checked copy is left at checkedCopy.
StoreStatus checkCopy(const QString &file, const DatabaseKey &key, const QString &checkedCopy);

// Where restoring keeps the database it replaces: beside it, named by the time.
QString safetyCopyPath(const QString &databasePath, const QDateTime &now);

// Puts file in the database's place. Every connection to the database must be closed. Steps:
// check a private copy of file (checkCopy), keep the current database as a safety copy, then
// rename the checked copy over the database, so that a process killed at any moment leaves
// either the old database or the new one, whole. Any failure leaves the database as it was and
// says why. On success, the safety copy's path.
StoreResult<QString> restore(const QString &file, const QString &databasePath, const DatabaseKey &key,
                             const QDateTime &now);

// The same steps one by one, for the window, which checks before it asks and shows progress:
// where checkCopy leaves the copy it checked for a restore of the database at databasePath;
StoreResult<QString> keepSafetyCopy(const QString &databasePath, const DatabaseKey &key, const QDateTime &now);
QString checkedCopyPath(const QString &databasePath);
// renames the checked copy over the database (every connection to it closed); a failure removes
// the checked copy and the safety copy and leaves the database as it was;
StoreStatus putInPlace(const QString &checkedCopy, const QString &databasePath, const QString &safetyCopy);
// and removes a checked copy that will not be put back.
void discardCheckedCopy(const QString &checkedCopy);

} // namespace Backup
