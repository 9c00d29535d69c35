#include "common/programfolder.h"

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

void narrowFolderToOwner(const QString &path)
{
#ifdef Q_OS_WIN
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#else
    struct stat info;
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 077) != 0)
        ::chmod(name.constData(), info.st_mode & 0700);
#endif
}

// A new file with its content, readable by its owner from the moment it exists. False when the
// file is there already or could not be written.
bool writeNewPrivateFile(const QString &path, const QByteArray &content)
{
#ifdef Q_OS_WIN
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool written = file.write(content) == content.size();
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && written;
#else
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return file.write(content) == content.size() && file.flush();
#endif
}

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
