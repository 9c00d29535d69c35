#include "store/background_backup.h"

#include "platform/process.h"
#include "store/maintenance.h"
#include "store/store_log.h"

#include <QtConcurrent/QtConcurrentRun>

BackgroundBackup::BackgroundBackup(QObject *parent) : QObject(parent)
{
    pool_.setMaxThreadCount(1);
    connect(&watcher_, &QFutureWatcher<bool>::finished, this, [this] {
        const bool complete = !watcher_.isCanceled() && watcher_.result();
        qCDebug(lcStore) << "rotating copies" << (complete ? "made" : "not all made");
        emit finished(complete);
    });
}

BackgroundBackup::~BackgroundBackup()
{
    cancel();
}

void BackgroundBackup::start(const QString &path, const DatabaseKey &key, const QDateTime &now)
{
    Q_ASSERT(!isRunning());
    if (!backupDue(path, now)) {
        QMetaObject::invokeMethod(
            this, [this] { emit finished(true); }, Qt::QueuedConnection);
        return;
    }
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    watcher_.setFuture(QtConcurrent::run(&pool_, [path, key, now, cancel = cancel_] {
        lowerThisThreadPriority();
        return backupDatabaseFile(path, key, now, cancel.get());
    }));
}

bool BackgroundBackup::isRunning() const
{
    return watcher_.isRunning();
}

void BackgroundBackup::cancel()
{
    if (!cancel_)
        return;
    cancel_->store(true);
    watcher_.waitForFinished();
}
