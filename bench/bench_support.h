#pragma once

#include "common/clock.h"
#include "common/notifier.h"
#include "store/store_result.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

// What every benchmark program shares: the big database made once per run (or given with
// VINTREL_BENCH_DB=<file>), program folders holding a copy of it, a clock that stands still and a
// notifier that counts.

// Any message during a benchmark means the path measured is not the one meant: it is counted
// and the benchmark fails.
class CountingNotifier : public Notifier
{
public:
    void message(const QString &text, Icon, const QString &) override
    {
        ++messages;
        last = text;
    }
    bool question(const QString &, const QString &) override { return true; }
    void balloon(const QString &, const QString &, QWidget *, std::optional<QPoint>) override {}
    // A store failure counts as the message the widget side would show.
    void count(const StoreFailure &failure) { message(failure.text(), Icon::None, QString()); }

    int messages = 0;
    QString last;
};

class BenchClock : public Clock
{
public:
    explicit BenchClock(QDateTime now) : now_(std::move(now)) {}
    QDateTime now() const override { return now_; }
    void set(const QDateTime &now) { now_ = now; }

private:
    QDateTime now_;
};

// The big database and its first and last diary days.
struct BigDatabase {
    QString path;
    QString key;
    QDate firstDay;
    QDate lastDay;
};

// Makes (or takes) the big database; false, with the reason on stderr, when it cannot be read.
bool prepareBigDatabase();
const BigDatabase &bigDatabase();

// 08:30 the morning after the last diary day: a start then carries that day's plan over.
QDateTime morningAfter();

// Runs the benchmarks the command line picks on the big database (made first, unless given) and
// returns the exit code; the application object is the caller's.
int runBenchmarks(int &argc, char **argv);

// A program folder of its own with a copy of the big database in data/.
class ProgramCopy
{
public:
    ProgramCopy();
    bool ok() const { return ok_; }
    QString path() const { return folder_.path(); }
    QString databasePath() const;

private:
    QTemporaryDir folder_;
    bool ok_ = false;
};
