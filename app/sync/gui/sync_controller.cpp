#include "sync/gui/sync_controller.h"

#include "common/clock.h"
#include "common/settings.h"
#include "store/connection.h"
#include "sync/sync_log.h"
#include "sync/sync_membership.h"

#include <QElapsedTimer>
#include <QMutex>

namespace {

// The program's clock as it stood when the round was asked for, running on: the worker must
// not hold a reference to a clock that may be gone before it ends.
class RunningOnClock : public Clock
{
public:
    explicit RunningOnClock(QDateTime start) : start_(std::move(start)) { elapsed_.start(); }
    QDateTime now() const override { return start_.addMSecs(elapsed_.elapsed()); }

private:
    QDateTime start_;
    QElapsedTimer elapsed_;
};

} // namespace

// The last progress line of the round under way, written by the worker, read by the timer.
struct SyncController::Progress {
    QMutex mutex;
    QString line;
};

SyncController::SyncController(QString databasePath, DatabaseKey key, QString folder, const Clock &clock,
                               QObject *parent)
    : QObject(parent), databasePath_(std::move(databasePath)), key_(std::move(key)), folder_(std::move(folder)),
      clock_(clock), progress_(std::make_shared<Progress>()), cancel_(std::make_shared<std::atomic<bool>>(false))
{
    check_.setInterval(kCheckMs);
    connect(&check_, &QTimer::timeout, this, &SyncController::tick);
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &SyncController::run);
}

SyncController::~SyncController()
{
    // A round under way stops at its next transfer and reports to nobody.
    cancel_->store(true);
    if (round_.isValid())
        round_.cancel();
}

void SyncController::start()
{
    check_.start();
    run();
}

void SyncController::tick()
{
    if (running_) {
        QString line;
        {
            QMutexLocker lock(&progress_->mutex);
            line = progress_->line;
        }
        if (!line.isEmpty())
            setStatus(QStringLiteral("正在同步：") + line);
        return;
    }
    // The clock may also have gone back (set by hand): that counts as due too.
    const QDateTime now = clock_.now();
    if (!lastStart_.isValid() || now < lastStart_ || lastStart_.msecsTo(now) >= kPeriodMs)
        run();
}

bool SyncController::rejoin()
{
    {
        Connection connection(QStringLiteral("重新加入同步"));
        if (!connection.connect(databasePath_, key_)) {
            setStatus(QStringLiteral("重新加入同步失败：") + connection.errorText());
            return false;
        }
        const StoreStatus done = SyncMembership::rejoinOn(connection);
        if (!done) {
            setStatus(QStringLiteral("重新加入同步失败：") + done.failure().text());
            return false;
        }
    }
    rejoinReason_.clear();
    roundNow();
    return true;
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
        again_ = true;
        return;
    }
    const SyncSettings settings = SyncSettings::load(folder_);
    lastStart_ = clock_.now();
    if (!settings.isSet()) {
        setStatus(QStringLiteral("未同步：还没有设置同步服务器，请在 选项→同步 里填写WebDAV地址"));
        return;
    }
    running_ = true;
    again_ = false;
    setStatus(QStringLiteral("正在同步…"));
    SyncRoundOptions options;
    options.http.cancel = cancel_;
    {
        QMutexLocker lock(&progress_->mutex);
        progress_->line.clear();
    }
    options.progress = [progress = progress_](const QString &line) {
        QMutexLocker lock(&progress->mutex);
        progress->line = line;
    };
    const QString path = databasePath_;
    const DatabaseKey key = key_;
    const QDateTime now = clock_.now();
    round_ = Async::run(
        this,
        [path, key, settings, now, options] {
            const RunningOnClock clock(now);
            return SyncRound(path, key, settings, clock, options).run();
        },
        [this](const SyncOutcome &outcome) { finished(outcome); });
}

void SyncController::finished(const SyncOutcome &outcome)
{
    round_ = Async::Task();
    running_ = false;
    // The pages hear of the other computers' changes before anything else of the round.
    if (!outcome.changes.isEmpty())
        emit changesApplied(outcome.changes);
    if (outcome.ok)
        setStatus(QStringLiteral("已同步 ") + outcome.finished.toString(QStringLiteral("HH:mm")));
    else
        setStatus(QStringLiteral("同步失败：") + outcome.error.section(QLatin1Char('\n'), 0, 0));
    if (outcome.rejoinNeeded) {
        rejoinReason_ = outcome.error;
        emit rejoinNeeded(rejoinReason_);
    }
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
