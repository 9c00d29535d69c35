/*
 * Writes a user-chosen file without ever writing through a link at its name. open() asks refusal()
 * whether the target may be written, then has createTemporaryBeside() make a private empty file in
 * the same folder and opens it; callers write through device(). commit() pushes the data to disk,
 * checks the target once more and has replace() rename the temporary over the name, while cancel()
 * and the destructor delete the temporary instead. A non-empty temporary_ means a temporary exists
 * that has not been renamed yet.
 */
#include "common/safe_save.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <filesystem>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace SafeSave {

QString refusal(const QString &target)
{
    if (target.isEmpty())
        return QStringLiteral("没有文件名");
#ifndef Q_OS_WIN
    const QFileInfo info(target);
    struct stat link {
    };
    // A target that is missing, that lstat cannot read, or that is not a link passes; only a link
    // is judged further.
    if (::lstat(QFile::encodeName(info.absoluteFilePath()).constData(), &link) != 0 || !S_ISLNK(link.st_mode))
        return {};
    struct stat folder {
    };
    if (::stat(QFile::encodeName(info.absolutePath()).constData(), &folder) != 0)
        return {};
    // Shared means sticky and world-writable, as with mode 1777; a link there passes only if this
    // user or the folder's owner owns it.
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    if (shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid)
        return QStringLiteral("这是别的用户在共用文件夹里放的链接，不写入");
#endif
    return {};
}

QString createTemporaryBeside(const QString &target)
{
    const QFileInfo info(target);
    const QString prefix = QDir(info.absolutePath()).filePath(QLatin1Char('.') + info.fileName());
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Example: target /tmp/out.csv gives /tmp/.out.csv.0000ab12.tmp, with a random 32-bit
        // number written as eight zero-padded hex digits.
        const QString name = QStringLiteral("%1.%2.tmp")
                                 .arg(prefix)
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
#ifdef Q_OS_WIN
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            continue;
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return name;
#else
        int fd;
        do {
            // New and private from its first moment; O_EXCL never follows a link at the name.
            fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        // A name that is already taken is tried again with a new number, up to 16 times; any other
        // error gives up at once.
        if (errno != EEXIST)
            return {};
#endif
    }
    return {};
}

bool replace(const QString &temporary, const QString &target)
{
    // rename() takes the name itself: a link there is replaced, its target left untouched.
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(temporary.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), error);
    return !error;
}

} // namespace SafeSave

SafeSaveFile::SafeSaveFile(const QString &target) : target_(target) {}

SafeSaveFile::~SafeSaveFile()
{
    cancel();
}

bool SafeSaveFile::open()
{
    error_ = SafeSave::refusal(target_);
    if (!error_.isEmpty())
        return false;
    temporary_ = SafeSave::createTemporaryBeside(target_);
    if (temporary_.isEmpty()) {
        error_ = QStringLiteral("无法在文件夹里新建文件：") + QFileInfo(target_).absolutePath();
        return false;
    }
#ifdef Q_OS_WIN
    file_.setFileName(temporary_);
    const bool opened = file_.open(QIODevice::WriteOnly | QIODevice::ExistingOnly);
#else
    // There is no O_CREAT here, so this opens only the file just made, and O_NOFOLLOW refuses a
    // link swapped in at its name.
    const int fd = ::open(QFile::encodeName(temporary_).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool opened = fd >= 0 && file_.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    if (fd >= 0 && !opened)
        ::close(fd);
#endif
    if (!opened) {
        error_ = file_.errorString();
        cancel();
        return false;
    }
    return true;
}

bool SafeSaveFile::commit()
{
    if (temporary_.isEmpty())
        return false;
    // A full disk may show only at the flush or the sync.
    bool written = file_.flush();
#ifndef Q_OS_WIN
    // fsync runs before the rename, so the new contents are on disk before the name points at
    // them.
    written = written && ::fsync(file_.handle()) == 0;
#endif
    if (!written || file_.error() != QFileDevice::NoError) {
        error_ = file_.errorString();
        cancel();
        return false;
    }
    file_.close();
    // Checked again at the last moment: a link planted meanwhile is named in the message.
    error_ = SafeSave::refusal(target_);
    if (!error_.isEmpty() || !SafeSave::replace(temporary_, target_)) {
        if (error_.isEmpty())
            error_ = QStringLiteral("无法替换文件：") + target_;
        cancel();
        return false;
    }
    // Cleared so that the destructor's cancel() deletes nothing under the old temporary name.
    temporary_.clear();
    return true;
}

void SafeSaveFile::cancel()
{
    if (file_.isOpen())
        file_.close();
    if (!temporary_.isEmpty())
        QFile::remove(temporary_);
    temporary_.clear();
}
