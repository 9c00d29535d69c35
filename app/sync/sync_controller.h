#pragma once

#include "store/database_key.h"
#include "sync/sync_round.h"

#include <QFutureWatcher>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>

class Clock;

// Runs the sync rounds of the running program in the background: one after the window is up,
// one soon after each change the user saved, one every ten minutes. A round runs on a worker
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

    bool isRunning() const { return running_; }
    const QString &status() const { return status_; }

    static constexpr int kPeriodMs = 10 * 60 * 1000;
    static constexpr int kSettleMs = 2000;

signals:
    void statusChanged(const QString &status);
    void roundFinished(bool ok);
    // A round applied other computers' changes (also one that stopped afterwards): what they
    // changed here, for the program's change feed.
    void changesApplied(const DataChanges &changes);

private:
    void run();
    void finished();
    void setStatus(const QString &status);

    QString databasePath_;
    DatabaseKey key_;
    QString folder_;
    const Clock &clock_;
    QTimer period_;
    QTimer settle_;
    QFutureWatcher<SyncOutcome> *watcher_ = nullptr;
    std::shared_ptr<std::atomic<bool>> cancel_;
    bool running_ = false;
    bool again_ = false;
    QString status_;
};
