/*
 * Test helpers that put faults in place and inspect their results. ImmutableGuard sets and clears
 * a path's immutable flag, and FileSizeLimit lowers and restores this process's soft RLIMIT_FSIZE;
 * each undoes its change in its destructor, so the object's lifetime bounds the fault. The free
 * functions list a folder's files, run SQLite's integrity_check through the store's Connection and
 * Recordset, and build two distinct sets of diary day texts.
 */
#include "reliability/reliability_support.h"

#include "store/connection.h"
#include "store/database_key.h"
#include "store/recordset.h"

#include <QDir>
#include <QProcess>

#include <csignal>
#include <sys/resource.h>

namespace {

bool chattr(const QString &flag, const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("chattr"), {flag, path});
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

ImmutableGuard::ImmutableGuard(const QString &path) : path_(path)
{
    active_ = chattr(QStringLiteral("+i"), path_);
}

ImmutableGuard::~ImmutableGuard()
{
    release();
}

void ImmutableGuard::release()
{
    // Clears only a flag this object set, and active_ drops to false, so an explicit release
    // followed by the destructor runs chattr -i at most once.
    if (active_)
        chattr(QStringLiteral("-i"), path_);
    active_ = false;
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is changed and remembered; the hard limit is left as it was.
    previous_ = static_cast<qint64>(limit.rlim_cur);
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(previous_);
    setrlimit(RLIMIT_FSIZE, &limit);
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QString integrityCheck(const QString &path, const QString &key)
{
    Connection connection(QStringLiteral("check"));
    if (!connection.connect(path, DatabaseKey(key)))
        return QStringLiteral("cannot connect: ") + connection.errorText();
    Recordset rs(QStringLiteral("check"));
    rs.bind(connection);
    if (!rs.open(QStringLiteral("PRAGMA integrity_check")))
        return QStringLiteral("cannot check: ") + connection.errorText();
    QString result;
    rs.readText(0, result);
    return result;
}

DiaryStore::DayTexts daySet(int which, int itemBytes)
{
    DiaryStore::DayTexts texts = DiaryStore::emptyDay();
    // Emoji and CJK extension B lie outside GBK; GB18030 bytes still hold them.
    const QString unit = which == 0 ? QStringLiteral("早起😀𠀀甲'%_-\\\"\r\n") : QStringLiteral("晚睡🎉𝄞乙\"\\_%-'\r\n");
    for (int item = 1; item <= 22; ++item) {
        QString text = QStringLiteral("项目%1:").arg(item);
        // Counts two bytes per UTF-16 unit: for itemBytes 100 the unit is appended until the text
        // holds at least 50 units.
        while (text.size() * 2 < itemBytes)
            text += unit;
        texts[item] = text;
    }
    return texts;
}
