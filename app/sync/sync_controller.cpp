/*
 * Drives background sync rounds from two timers and direct calls, all funnelled into run(), which
 * starts at most one round at a time on a worker thread. run() reads the settings afresh and
 * copies the path, key, settings, current time and the shared cancel flag into the worker lambda,
 * then hands its future to a watcher. finished() takes the outcome on the object's thread and
 * reports changes, status and the result. It then starts one more round if any were asked for
 * meanwhile. The cancel flag is held by shared pointer, so the worker can still read it after the
 * controller is destroyed.
 */
#include "sync/sync_controller.h"

#include "common/clock.h"
#include "common/settings.h"
#include "sync/sync_log.h"

#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The program's clock as it stood when the round was asked for, running on: the worker must
// not hold a reference to a clock that may be gone before it ends.
class RunningOnClock : public Clock
{
public:
    explicit RunningOnClock(QDateTime start) : start_(std::move(start)) { elapsed_.start(); }
    // Start time plus the time elapsed since construction, so the worker's clock keeps moving
    // through a long round without touching the caller's clock.
    QDateTime now() const override { return start_.addMSecs(elapsed_.elapsed()); }

private:
    QDateTime start_;
    QElapsedTimer elapsed_;
};

} // namespace

SyncController::SyncController(QString databasePath, DatabaseKey key, QString folder, const Clock &clock,
                               QObject *parent)
    : QObject(parent), databasePath_(std::move(databasePath)), key_(std::move(key)), folder_(std::move(folder)),
      clock_(clock), cancel_(std::make_shared<std::atomic<bool>>(false))
{
    period_.setInterval(kPeriodMs);
    connect(&period_, &QTimer::timeout, this, &SyncController::run);
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &SyncController::run);
}

SyncController::~SyncController()
{
    cancel_->store(true);
    // Disconnecting keeps finished() from running on a destroyed object; the worker itself is not
    // waited for.
    if (watcher_)
        watcher_->disconnect(this);
}

void SyncController::start()
{
    period_.start();
    run();
}

void SyncController::requestRound()
{
    settle_.start();
}

void SyncController::roundNow()
{
    settle_.stop();
    run();
}

void SyncController::run()
{
    if (running_) {
        // Requests made during a round collapse into one flag, so finished() runs exactly one more
        // round however many came in.
        again_ = true;
        return;
    }
    const SyncSettings settings = SyncSettings::from(Settings::load(folder_));
    if (!settings.isSet()) {
        setStatus(QStringLiteral("未同步：还没有设置同步服务器"));
        return;
    }
    running_ = true;
    again_ = false;
    setStatus(QStringLiteral("正在同步…"));
    SyncRoundOptions options;
    options.http.cancel = cancel_;
    const QString path = databasePath_;
    const DatabaseKey key = key_;
    const QDateTime now = clock_.now();
    watcher_ = new QFutureWatcher<SyncOutcome>(this);
    connect(watcher_, &QFutureWatcher<SyncOutcome>::finished, this, &SyncController::finished);
    watcher_->setFuture(QtConcurrent::run([path, key, settings, now, options] {
        const RunningOnClock clock(now);
        return runSyncRound(path, key, settings, clock, options);
    }));
}

void SyncController::finished()
{
    const SyncOutcome outcome = watcher_->result();
    watcher_->deleteLater();
    watcher_ = nullptr;
    running_ = false;
    // The pages hear of the other computers' changes before anything else of the round.
    if (!outcome.changes.isEmpty())
        emit changesApplied(outcome.changes);
    if (outcome.ok)
        setStatus(QStringLiteral("已同步 ") + outcome.finished.toString(QStringLiteral("HH:mm")));
    else
        setStatus(QStringLiteral("同步失败：") + outcome.error.section(QLatin1Char('\n'), 0, 0));
    emit roundFinished(outcome.ok);
    if (again_)
        run();
}

void SyncController::setStatus(const QString &status)
{
    if (status == status_)
        return;
    status_ = status;
    emit statusChanged(status_);
}
