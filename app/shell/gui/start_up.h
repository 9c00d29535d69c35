#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>

class MainWindow;

// The start of the main program, step by step: a new copy waiting to be installed, the database
// and its upgrade, the day's rotating copies, the login, the diary of today with its carry-over,
// the window put away into the tray; then, once the window is up, the updater, the notice viewer
// and the sync. It also holds the carry-over back until the first sync round has brought today's
// plan from another computer (a minute at most).
class StartUp : public QObject
{
    Q_OBJECT

public:
    explicit StartUp(MainWindow &window);

    // Runs the sequence. False means the program must end (exit code 0) now; any message has been
    // shown already.
    bool run();

    // The carry-over of the diary page, unless it is held for the first sync round.
    void carryOverCheck();
    // The first sync round has ended well: a held carry-over runs now.
    void releaseCarryOver();

    // The day the program started on.
    QDate day() const { return day_; }

    // Milliseconds since the window began to be built, for the trace output.
    qint64 elapsed() const { return clock_.elapsed(); }

private:
    bool runSteps();
    // What the start leaves until the window is up: the companions and the sync.
    void afterWindowUp();
    // The day's rotating copies, begun as soon as the database is open; they hold a snapshot of
    // the file as it was before the start writes to it.
    void beginBackups();
    void startUpdater();
    bool installWaitingCopy();
    // The start is settled once the window is up and the day's copies are made.
    void settleIfDone();

    MainWindow &window_;
    QElapsedTimer clock_;
    QDate day_;
    // The start handed over to a new copy of the program waiting to be installed.
    bool handedOver_ = false;
    bool windowUp_ = false;
    bool backupsFinished_ = false;
    bool carryOverHeld_ = false;
    QDateTime carryOverDeadline_;
};
