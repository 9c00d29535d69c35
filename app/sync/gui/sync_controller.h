#pragma once

#include "common/async.h"
#include "store/database_key.h"
#include "sync/sync_round.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>

class Clock;

// Runs the sync rounds of the running program in the background: one after the window is up,
// one soon after each change the user saved, one when ten minutes have passed on the program's
// clock since the last one began (checked every few seconds, so a computer that slept syncs as
// soon as it wakes). A round runs on a worker
// thread; the window only hears how it ended (a one-line status), never a dialog. Offline is
// normal: the round fails, says so in the status, and the next one tries again. The settings
// are read from vintrel.ini before every round, so a change in the options counts at once.
class SyncController : public QObject
{
    Q_OBJECT

public:
    SyncController(QString databasePath, DatabaseKey key, QString folder, const Clock &clock,
                   QObject *parent = nullptr);
    // Stops a transfer under way at its next progress report and never waits for it.
    ~SyncController() override;

    // The first round and the ten-minute timer.
    void start();
    // A round soon: changes that come in a burst share one round; while a round runs, one
    // more follows it.
    void requestRound();
    // A round at once (the "sync now" button).
    void roundNow();

    // Starts over as a new device on the sync folder (a copied or restored database), then a
    // round at once. False when the database could not be changed (the status says why).
    bool rejoin();

    bool isRunning() const { return running_; }
    const QString &status() const { return status_; }
    // Why the last round asked for a rejoin; empty when it did not.
    const QString &rejoinReason() const { return rejoinReason_; }

    static constexpr int kPeriodMs = 10 * 60 * 1000;
    static constexpr int kSettleMs = 2000;
    // How often the clock is looked at for the ten minutes, and the progress of a round.
    static constexpr int kCheckMs = 1000;

signals:
    void statusChanged(const QString &status);
    void roundFinished(bool ok);
    // A round applied other computers' changes (also one that stopped afterwards): what they
    // changed here, for the program's change feed.
    void changesApplied(const DataChanges &changes);
    // A round found this database is a copy or an older backup: the options page offers a rejoin.
    void rejoinNeeded(const QString &why);

private:
    void run();
    void tick();
    void finished(const SyncOutcome &outcome);
    void setStatus(const QString &status);

    struct Progress;

    QString databasePath_;
    DatabaseKey key_;
    QString folder_;
    const Clock &clock_;
    QTimer check_;
    QDateTime lastStart_;
    std::shared_ptr<Progress> progress_;
    QString rejoinReason_;
    QTimer settle_;
    Async::Task round_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    bool running_ = false;
    bool again_ = false;
    QString status_;
};
