#include "common/programfolder.h"

#include "common/private_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString kPackagedMarker = QStringLiteral("packaged");
const QString kDatabaseName = QStringLiteral("morvex.db");
const QString kSettingsName = QStringLiteral("vintrel.ini");
const QByteArray kSettingsHeader = QByteArrayLiteral("; Vintrel系统的设置（如同步的 [sync] 一节），只有本人可读写。\n");

// Copies the template under a temporary name (private from the start) and renames it into
// place, so that a second program starting at the same moment never opens half a database; the
// rename leaves a database that got there first alone.
bool copyTemplateDatabase(const QString &templatePath, const QString &target)
{
    QFile source(templatePath);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QTemporaryFile copy(target + QStringLiteral(".XXXXXX"));
    if (!copy.open())
        return false;
    copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    while (!source.atEnd()) {
        const QByteArray block = source.read(1 << 16);
        if (block.isEmpty() || copy.write(block) != block.size())
            return false;
    }
    if (!copy.flush())
        return false;
    if (!copy.rename(target))
        return QFileInfo::exists(target);
    // The renamed file is the database now: the temporary file's clean-up must not remove it.
    copy.setAutoRemove(false);
    return true;
}

} // namespace

QString programsFolder()
{
    return QCoreApplication::applicationDirPath();
}

bool isInstalledFolder(const QString &folder)
{
    if (QFileInfo::exists(QDir(folder).filePath(kPackagedMarker)))
        return true;
#ifdef Q_OS_WIN
    return !QFileInfo(folder).isWritable();
#else
    // access() asks the kernel, which also knows read-only mounts and immutable folders.
    return ::access(QFile::encodeName(folder).constData(), W_OK) != 0;
#endif
}

bool isInstalled()
{
    static const bool installed = isInstalledFolder(programsFolder());
    return installed;
}

QString installedDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/vintrel");
}

QString templateDatabase(const QString &programs)
{
    const QDir folder(programs);
    for (const QString &candidate : {folder.filePath(QStringLiteral("../../share/vintrel/") + kDatabaseName),
                                     folder.filePath(QStringLiteral("data/") + kDatabaseName)}) {
        if (QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    }
    return {};
}

bool prepareDataFolder(const QString &dataFolder, const QString &templatePath)
{
    const QDir folder(dataFolder);
    if (!QDir().mkpath(folder.filePath(QStringLiteral("data"))))
        return false;
    narrowFolderToOwner(dataFolder);
    narrowFolderToOwner(folder.filePath(QStringLiteral("data")));
    bool ready = true;
    const QString database = folder.filePath(QStringLiteral("data/") + kDatabaseName);
    if (!QFileInfo::exists(database))
        ready = !templatePath.isEmpty() && copyTemplateDatabase(templatePath, database);
    const QString settings = folder.filePath(kSettingsName);
    if (!QFileInfo::exists(settings))
        ready = (writeNewPrivateFile(settings, kSettingsHeader) || QFileInfo::exists(settings)) && ready;
    return ready;
}

void enterProgramFolder()
{
    const QString programs = programsFolder();
    if (!isInstalled()) {
        QDir::setCurrent(programs);
        return;
    }
    const QString data = installedDataFolder();
    prepareDataFolder(data, templateDatabase(programs));
    // Without a data folder the program runs in its own, where it can write nothing.
    if (!QDir::setCurrent(data))
        QDir::setCurrent(programs);
}

QString programFileName(const QString &baseName)
{
#ifdef Q_OS_WIN
    return baseName + QStringLiteral(".exe");
#else
    return baseName;
#endif
}

QString launcherPath()
{
    if (isInstalled()) {
        const QString launcher = QDir::cleanPath(programsFolder() + QStringLiteral("/../../bin/vintrel"));
        if (QFileInfo(launcher).isExecutable())
            return launcher;
    }
    return QCoreApplication::applicationFilePath();
}
