#pragma once

#include "store/database_key.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <future>
#include <memory>

// Makes the rotating copies of the database on a low-priority thread of its own, from a
// connection of its own, while the program goes on. The end of the program does not wait for
// a copy: cancel() stops it within one step and the old copies stay.
class BackgroundBackup : public QObject
{
    Q_OBJECT

public:
    explicit BackgroundBackup(QObject *parent = nullptr);
    ~BackgroundBackup() override;

    // Starts the copies due at `now`; finished() follows at once (queued) when none is due.
    void start(const QString &path, const DatabaseKey &key, const QDateTime &now);
    bool isRunning() const;
    // Returns once the copies under way read from a snapshot of their own: what is written after
    // that is not in them (at once when no copy is under way).
    void waitForSnapshot();
    // Waits until the copies under way are made, without stopping them.
    void waitForFinished();
    // Stops a copy under way at its next step and waits for that (a few milliseconds).
    void cancel();

    struct Outcome {
        bool complete = false;
        QString damage; // the message for a database that does not read whole
    };

signals:
    // The database does not read whole: no copy was made and every backup stays. The text says
    // which backup is the newest good one and how to put it back. Comes before finished().
    void databaseDamaged(const QString &text);
    // Every copy that was due is in place (complete), or some could not be made or were cancelled.
    void finished(bool complete);

private:
    QThreadPool pool_;
    QFutureWatcher<Outcome> watcher_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::shared_future<void> snapshot_;
};
