#include "backup/backup.h"

#include "backup/backup_log.h"
#include "common/files.h"

#include "common/private_file.h"
#include "common/safe_save.h"
#include "store/connection.h"
#include "store/maintenance.h"
#include "store/recordset.h"
#include "store/schema_guard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <sqlite3.h>

namespace Backup {

namespace {

// The tables every file of the program has had since its first version.
const char *const kTables[] = {"tb_plan", "tb_targettype", "tb_timetype", "tb_cjrj", "tb_warn"};

void removeWithJournals(const QString &path)
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QString::fromLatin1(suffix));
}

// Whether a file begins as text does (an export, a note): no database does, encrypted or not, so
// such a file is named for what it is rather than for a key that does not fit.
bool beginsAsText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray start = file.read(1024);
    if (start.isEmpty())
        return true;
    const QString text = QString::fromUtf8(start);
    // The last few letters may be a character cut by the 1024 bytes.
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t c = text.at(at).unicode();
        if (c == QChar::ReplacementCharacter && at < text.size() - 3)
            return false;
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
    }
    return true;
}

// The checks of a file from outside end within this time, whatever the file holds: SQLite asks
// the handler below every few thousand steps of its work.
constexpr int kCheckTimeLimitMs = 60000;
constexpr int kStepsPerProgressCall = 10000;

int pastDeadline(void *deadline)
{
    return static_cast<QDeadlineTimer *>(deadline)->hasExpired() ? 1 : 0;
}

} // namespace

StoreStatus backUpTo(const QString &databasePath, const DatabaseKey &key, const QString &target)
{
    Connection source(QStringLiteral("备份"));
    if (!source.connect(databasePath, key))
        return StoreFailure::plain(QStringLiteral("备份失败，数据库打不开：") + source.errorText());
    if (!QFileInfo(QFileInfo(target).absolutePath()).isDir())
        return StoreFailure::plain(QStringLiteral("备份失败，文件夹不存在：") + QFileInfo(target).absolutePath());
    if (const QString refused = SafeSave::refusal(target); !refused.isEmpty())
        return StoreFailure::plain(QStringLiteral("备份失败，") + refused + QStringLiteral("：") + target);
    // Made beside the target and renamed over its name: a link there is replaced, not followed.
    const QString temporary = SafeSave::createTemporaryBeside(target);
    if (temporary.isEmpty())
        return StoreFailure::plain(QStringLiteral("备份失败，无法写入：") + target);
    if (!writeOnlineCopy(source, databasePath, key, temporary)) {
        removeWithJournals(temporary);
        return StoreFailure::plain(QStringLiteral("备份失败，复制数据库时出错：") + target);
    }
    if (!SafeSave::replace(temporary, target)) {
        removeWithJournals(temporary);
        return StoreFailure::plain(QStringLiteral("备份失败，无法写入：") + target);
    }
    qCDebug(lcBackup) << "backed up into" << target;
    return storeDone();
}

QVector<Candidate> rotatingBackups(const QString &databasePath)
{
    QVector<Candidate> found;
    for (const QString &name : {QStringLiteral("日备份"), QStringLiteral("周备份"), QStringLiteral("月备份")}) {
        const QFileInfo file(databasePath + QLatin1Char('.') + name);
        if (file.isFile())
            found.append({file.filePath(), name, file.lastModified()});
    }
    return found;
}

QVector<Candidate> safetyCopies(const QString &databasePath)
{
    const QFileInfo database(databasePath);
    const QString prefix = database.fileName() + QLatin1Char('.');
    const QString suffix = QStringLiteral(".恢复前");
    QVector<Candidate> found;
    for (const QFileInfo &file : database.dir().entryInfoList({prefix + QStringLiteral("*") + suffix}, QDir::Files)) {
        const QString stamp = file.fileName().mid(prefix.size()).chopped(suffix.size());
        const QDateTime written = QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd-HHmmss"));
        if (written.isValid())
            found.append({file.filePath(), QStringLiteral("恢复前"), written});
    }
    std::sort(found.begin(), found.end(), [](const Candidate &a, const Candidate &b) { return a.written > b.written; });
    return found;
}

StoreStatus checkCopy(const QString &file, const DatabaseKey &key, const QString &checkedCopy)
{
    if (!QFileInfo(file).isFile())
        return StoreFailure::plain(QStringLiteral("找不到文件：") + file);
    if (beginsAsText(file))
        return StoreFailure::plain(QStringLiteral("这不是 Vintrel 的数据库文件：") + file);
    removeWithJournals(checkedCopy);
    if (!createPrivateFile(checkedCopy) || !copyFileBytes(file, checkedCopy)) {
        removeWithJournals(checkedCopy);
        return StoreFailure::plain(QStringLiteral("无法复制文件：") + file);
    }
    auto refuse = [&checkedCopy](const QString &why) {
        qCDebug(lcBackup) << "refused:" << why;
        removeWithJournals(checkedCopy);
        return StoreFailure::plain(why);
    };
    {
        Connection check(QStringLiteral("恢复检查"));
        // The checks below run nothing of the file's own schema: its triggers and views are
        // only named, never set off.
        if (!check.connect(checkedCopy, key, Connection::ForeignCode::Keep)) {
            // A wrong key and a damaged first page look alike to SQLite; a page cut short or
            // damaged further on it calls malformed.
            const bool damaged = check.errorText().contains(QStringLiteral("malformed"));
            return refuse((damaged ? QStringLiteral("文件已损坏：") : QStringLiteral("文件不能用数据库密码打开：")) +
                          check.errorText());
        }
        QDeadlineTimer deadline(kCheckTimeLimitMs);
        sqlite3_progress_handler(check.handle(), kStepsPerProgressCall, pastDeadline, &deadline);
        const auto timedOut = [&deadline] { return deadline.hasExpired(); };
        Recordset rs(check);
        if (!rs.open(QStringLiteral("PRAGMA integrity_check"))) {
            return refuse(timedOut() ? QStringLiteral("文件检查超时，文件没有被采用")
                                     : QStringLiteral("文件已损坏：") + check.errorText());
        }
        QStringList problems;
        for (; !rs.atEnd(); rs.next()) {
            QString line;
            rs.readText(0, line);
            problems << line;
        }
        if (timedOut())
            return refuse(QStringLiteral("文件检查超时，文件没有被采用"));
        if (problems != QStringList(QStringLiteral("ok")))
            return refuse(QStringLiteral("文件已损坏：") + problems.mid(0, 3).join(QStringLiteral("; ")));
        QStringList missing;
        for (const char *table : kTables) {
            Recordset probe(check);
            if (!probe.open(QStringLiteral("select count(*) from sqlite_master where type='table' and name=?"),
                            {QString::fromLatin1(table)})) {
                return refuse(timedOut() ? QStringLiteral("文件检查超时，文件没有被采用")
                                         : QStringLiteral("文件已损坏：") + check.errorText());
            }
            int count = 0;
            probe.readInt(0, count);
            if (count == 0)
                missing << QString::fromLatin1(table);
        }
        if (!missing.isEmpty())
            return refuse(QStringLiteral("文件不是本程序的数据库，缺少表：") + missing.join(QLatin1Char(',')));
        // Only what the program itself makes may come in: a trigger runs at every write to its
        // table, a view at every read, inside the program.
        if (const QVector<SchemaObject> foreign = foreignSchemaObjects(check.handle(), SchemaScope::Everything);
            !foreign.isEmpty()) {
            return refuse(QStringLiteral("文件不是本程序的数据库，含有本程序不会建立的") +
                          describeSchemaObjects(foreign));
        }
        sqlite3_progress_handler(check.handle(), 0, nullptr, nullptr);
        if (!check.close())
            return refuse(QStringLiteral("文件已损坏：") + check.errorText());
    }
    // Closing the last connection wrote the log back into the file: the copy stands alone.
    if (QFileInfo::exists(checkedCopy + QStringLiteral("-wal")))
        return refuse(QStringLiteral("无法复制文件：") + file);
    QFile::remove(checkedCopy + QStringLiteral("-shm"));
    return storeDone();
}

QString safetyCopyPath(const QString &databasePath, const QDateTime &now)
{
    return databasePath + QLatin1Char('.') + now.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
           QStringLiteral(".恢复前");
}

StoreResult<QString> keepSafetyCopy(const QString &databasePath, const DatabaseKey &key, const QDateTime &now)
{
    const QString safety = safetyCopyPath(databasePath, now);
    if (const StoreStatus status = backUpTo(databasePath, key, safety); !status)
        return StoreFailure::plain(QStringLiteral("恢复失败，当前数据库的安全副本没有写成：") +
                                   status.failure().text());
    qCDebug(lcBackup) << "kept the database as" << safety;
    return safety;
}

StoreStatus putInPlace(const QString &checkedCopy, const QString &databasePath, const QString &safetyCopy)
{
    // The write-ahead log belongs to the file it was written for; SQLite deletes it when the
    // last connection closes. Still there, even empty, means another program has the database
    // open.
    if (QFileInfo::exists(databasePath + QStringLiteral("-wal"))) {
        removeWithJournals(checkedCopy);
        // The database stays as it is: its copy is no safety copy of anything.
        removeWithJournals(safetyCopy);
        return StoreFailure::plain(QStringLiteral("恢复失败，数据库正被其他程序使用"));
    }
    QFile::remove(databasePath + QStringLiteral("-shm"));
    // One rename: a process killed before it keeps the old database, after it the new one.
    if (!replaceFile(checkedCopy, databasePath)) {
        removeWithJournals(checkedCopy);
        return StoreFailure::plain(QStringLiteral("恢复失败，无法替换数据库文件"));
    }
    qCDebug(lcBackup) << "restored from" << checkedCopy;
    return storeDone();
}

QString checkedCopyPath(const QString &databasePath)
{
    return databasePath + QStringLiteral(".恢复中");
}

void discardCheckedCopy(const QString &checkedCopy)
{
    removeWithJournals(checkedCopy);
}

StoreResult<QString> restore(const QString &file, const QString &databasePath, const DatabaseKey &key,
                             const QDateTime &now)
{
    const QString checked = checkedCopyPath(databasePath);
    if (const StoreStatus status = checkCopy(file, key, checked); !status)
        return status.failure();
    qCDebug(lcBackup) << "checked" << file;
    // The safety copy is taken with every connection closed here, so it recovers any log a
    // crash left behind.
    const StoreResult<QString> safety = keepSafetyCopy(databasePath, key, now);
    if (!safety) {
        removeWithJournals(checked);
        return safety.failure();
    }
    if (const StoreStatus placed = putInPlace(checked, databasePath, *safety); !placed)
        return placed.failure();
    return *safety;
}

} // namespace Backup
