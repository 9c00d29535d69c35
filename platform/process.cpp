#include "platform/process.h"

#include "common/programfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {
// The nice value of background work and companions: below every program at the default 0.
constexpr int kLowPriorityNice = 10;
} // namespace

bool startProgram(const QString &fileName, bool hidden, ProgramPriority priority)
{
    Q_UNUSED(hidden);
    const QString path = QDir(programsFolder()).absoluteFilePath(fileName);
    if (!QFileInfo(path).isExecutable())
        return false;
    QProcess process;
    process.setProgram(path);
    process.setWorkingDirectory(QDir::currentPath());
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return false;
#ifdef Q_OS_LINUX
    // Set from here, right after the start: the child has threads of its own only later, and
    // they inherit it.
    if (priority == ProgramPriority::Low && pid > 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(pid), kLowPriorityNice);
#else
    Q_UNUSED(priority);
#endif
    return true;
}

void lowerThisThreadPriority()
{
#ifdef Q_OS_LINUX
    // On Linux the nice value belongs to the thread, named by its thread id.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kLowPriorityNice);
#endif
}
