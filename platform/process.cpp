#include "platform/process.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

bool startProgram(const QString &fileName, bool hidden)
{
    Q_UNUSED(hidden);
    const QString path = QDir::current().absoluteFilePath(fileName);
    if (!QFileInfo(path).isExecutable())
        return false;
    QProcess process;
    process.setProgram(path);
    process.setWorkingDirectory(QDir::currentPath());
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}
