#include "store/background_backup.h"

#include "platform/process.h"
#include "store/maintenance.h"
#include "store/store_log.h"

#include <QtConcurrent/QtConcurrentRun>

BackgroundBackup::BackgroundBackup(QObject *parent) : QObject(parent)
{
    pool_.setMaxThreadCount(1);
    connect(&watcher_, &QFutureWatcher<Outcome>::finished, this, [this] {
        const Outcome outcome = watcher_.isCanceled() ? Outcome() : watcher_.result();
        qCDebug(lcStore) << "rotating copies" << (outcome.complete ? "made" : "not all made");
        if (!outcome.damage.isEmpty())
            emit databaseDamaged(outcome.damage);
        emit finished(outcome.complete);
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
        Outcome outcome;
        outcome.complete = backupDatabaseFile(path, key, now, cancel.get(), &outcome.damage);
        return outcome;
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
