/*
 * Makes the rotating database copies on a private one-thread pool and reports on the owner's
 * thread. start() launches backupDatabaseFile with a fresh cancel flag and a promise that the
 * worker fulfils once it holds its snapshot, which waitForSnapshot() waits on; the watcher's
 * handler turns the result into databaseDamaged() then finished().
 */
#include "store/background_backup.h"

#include "platform/process.h"
#include "store/maintenance.h"
#include "store/store_log.h"

#include <QtConcurrent/QtConcurrentRun>

BackgroundBackup::BackgroundBackup(QObject *parent) : QObject(parent)
{
    pool_.setMaxThreadCount(1);
    connect(&watcher_, &QFutureWatcher<Outcome>::finished, this, [this] {
        // A cancelled future has no result to read: the default Outcome reports complete false and
        // no damage.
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
        // Queued so that finished() reaches listeners only after start() returns, as it does when
        // copies run.
        QMetaObject::invokeMethod(
            this, [this] { emit finished(true); }, Qt::QueuedConnection);
        return;
    }
    // Each run gets its own flag and promise, captured by value, so the worker keeps them alive
    // after a later start replaces these members.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    auto held = std::make_shared<std::promise<void>>();
    snapshot_ = held->get_future().share();
    watcher_.setFuture(QtConcurrent::run(&pool_, [path, key, now, cancel = cancel_, held] {
        // The start may wait for the snapshot: the copies drop below the window's priority only
        // once they hold it.
        Outcome outcome;
        outcome.complete = backupDatabaseFile(path, key, now, cancel.get(), &outcome.damage, [&held] {
            held->set_value();
            lowerThisThreadPriority();
        });
        return outcome;
    }));
}

void BackgroundBackup::waitForSnapshot()
{
    if (snapshot_.valid())
        snapshot_.wait();
}

void BackgroundBackup::waitForFinished()
{
    watcher_.waitForFinished();
}

bool BackgroundBackup::isRunning() const
{
    return watcher_.isRunning();
}

void BackgroundBackup::cancel()
{
    // Nothing was ever started, so there is no flag to set and no future to wait on.
    if (!cancel_)
        return;
    cancel_->store(true);
    watcher_.waitForFinished();
}
