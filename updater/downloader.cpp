#include "updater/downloader.h"

#include "common/files.h"
#include "common/http.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMetaObject>

#ifdef Q_OS_UNIX
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

HttpOptions downloadOptions()
{
    HttpOptions options;
    options.connectTimeoutMs = 5000;
    options.totalTimeoutMs = 30 * 60 * 1000; // a large file may take long; a stalled one may not
    options.stallTimeoutMs = 20000;
    options.maxBodyBytes = kDownloadLimitBytes;
    return options;
}

// A partial download is always a new file of our own: a name that exists already (a file, or a
// link planted to make us write somewhere else) fails the download instead of being followed.
bool openNewPartialFile(QFile &file, QString *error)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        *error = file.errorString();
        return false;
    }
    return true;
#else
    // Exclusive creation does not follow a link at the name either.
    if (!file.open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
        *error = file.errorString();
        return false;
    }
    return true;
#endif
}

} // namespace

Downloader::Downloader(QObject *parent) : QObject(parent), worker_(new QObject)
{
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("download"));
    thread_.start();
    // Back on the GUI thread the component is free again before anyone hears of the result.
    connect(this, &Downloader::finished, this, [this] { busy_ = false; });
}

Downloader::~Downloader()
{
    stop();
}

bool Downloader::start(int row, const QString &address, const QString &localFile)
{
    if (busy_ || !thread_.isRunning())
        return false;
    busy_ = true;
    cancel_ = false;
    QMetaObject::invokeMethod(worker_, [this, row, address, localFile] {
        // Runs on the download thread: only signals leave it, and they are queued to the owner.
        DownloadResult result;
        QFile file(localFile);
        if (!openNewPartialFile(file, &result.error)) {
            emit finished(row, false, QString(), result.error);
            return;
        }
        result = downloadToFile(
            address, file, downloadOptions(),
            [this, row, known = false](qint64 done, qint64 total) mutable {
                if (total > 0 && !known) {
                    known = true;
                    emit lengthKnown(row, total);
                }
                emit progressed(row, done, total);
            },
            &cancel_);
        // The digest is read through the same open file, not by name: the name may have been
        // swapped for something else in the meantime.
        QString digest;
        if (result.ok && file.seek(0)) {
            QCryptographicHash hash(QCryptographicHash::Md5);
            if (hash.addData(&file))
                digest = QString::fromLatin1(hash.result().toHex().toUpper());
        }
        file.close();
        emit finished(row, result.ok, digest, result.error);
    });
    return true;
}

void Downloader::stop()
{
    if (!thread_.isRunning())
        return;
    cancel_ = true;
    thread_.quit();
    thread_.wait();
}
