#include "downloader.h"

#include "files.h"
#include "http.h"

#include <QMetaObject>

namespace {

HttpOptions downloadOptions()
{
    HttpOptions options;
    options.connectTimeoutMs = 5000;
    options.totalTimeoutMs = 30 * 60 * 1000;  // a large file may take long; a stalled one may not
    options.stallTimeoutMs = 20000;
    return options;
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
        const DownloadResult result = downloadToFile(
            address, localFile, downloadOptions(),
            [this, row, known = false](qint64 done, qint64 total) mutable {
                if (total > 0 && !known) {
                    known = true;
                    emit lengthKnown(row, total);
                }
                emit progressed(row, done, total);
            },
            &cancel_);
        const QString digest = result.ok ? fileMd5Hex(localFile) : QString();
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
