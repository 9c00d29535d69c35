/*
 * Lists the running processes and counts the copies of the current program among them. On Windows
 * a Toolhelp snapshot gives each process's id and executable name, but no path. Elsewhere each
 * numeric /proc entry gives the target of its exe link. runningCopiesOfThisProgram matches
 * processes by file name, then by canonical path where a path is known.
 */
#include "platform/process_list.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <tlhelp32.h>
#include <windows.h>
#endif

QList<RunningProcess> runningProcesses()
{
    QList<RunningProcess> found;
#ifdef Q_OS_WIN
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry;
    // dwSize must be set before Process32FirstW, which fails otherwise.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        RunningProcess process;
        process.pid = entry.th32ProcessID;
        process.name = QString::fromWCharArray(entry.szExeFile);
        found.append(process);
    }
    CloseHandle(snapshot);
#else
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QFileInfo exe(proc.filePath(entry) + QStringLiteral("/exe"));
        QString path = exe.symLinkTarget();
        if (path.isEmpty())
            continue; // kernel threads, or a process of another user
        // The target of a replaced or removed program carries this mark; it is still that program.
        const QString removed = QStringLiteral(" (deleted)");
        if (path.endsWith(removed))
            path.chop(removed.size());
        found.append({pid, QFileInfo(path).fileName(), path});
    }
#endif
    return found;
}

int runningCopiesOfThisProgram()
{
    const QString ownPath = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString ownName = QFileInfo(ownPath).fileName();
    int count = 0;
    for (const RunningProcess &process : runningProcesses()) {
        if (process.name != ownName)
            continue;
        // A process without a path counts on its name alone; a program of the same name elsewhere
        // is skipped.
        if (!process.path.isEmpty() && QFileInfo(process.path).canonicalFilePath() != ownPath)
            continue;
        ++count;
    }
    return count;
}
