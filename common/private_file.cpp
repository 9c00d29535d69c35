/*
 * Makes the files and folders it touches readable and writable by their owner alone. On Unix this
 * goes through open flags, lstat and chmod on the raw path; on Windows it goes through Qt's
 * permission flags. New files are created exclusively, and renames go through std::filesystem.
 */
#include "common/private_file.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>

#ifdef Q_OS_WIN
#include <QFile>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

void narrowFolderToOwner(const QString &path)
{
#ifdef Q_OS_WIN
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#else
    struct stat info;
    const QByteArray name = QFile::encodeName(path);
    // lstat does not follow a link, and chmod runs only when group or other bits are set: 0755 &
    // 0700 gives 0700.
    if (::lstat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 077) != 0)
        ::chmod(name.constData(), info.st_mode & 0700);
#endif
}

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
        // O_EXCL fails on anything already there and O_NOFOLLOW refuses a final link; the 0600
        // mode applies from creation, and an interrupted call is retried.
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    QFile file;
    // With AutoCloseHandle the QFile closes fd once it is open; if the open fails, the descriptor
    // is closed here instead.
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return file.write(content) == content.size() && file.flush();
#endif
}

bool createPrivateFile(const QString &path)
{
    return writeNewPrivateFile(path, QByteArray());
}

void narrowToOwner(const QString &path)
{
#ifdef Q_OS_WIN
    if (QFileInfo::exists(path))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#else
    // A link is left as it is: its target may be anybody's file.
    struct stat info;
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
        ::chmod(name.constData(), info.st_mode & 0700);
#endif
}

bool replaceFile(const QString &from, const QString &to)
{
    std::error_code error;
    // The error_code overload reports failure instead of throwing; UTF-16 paths keep non-ASCII
    // names on Windows.
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                            error);
    return !error;
}
