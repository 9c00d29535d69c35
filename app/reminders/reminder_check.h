#pragma once

#include "store/store_result.h"

#include <QDateTime>
#include <QString>
#include <QVector>

class Clock;
class Database;

// The hourly reminder of unfinished work: the open lines of today's diary plan (on the hours the
// diary interval selects) and every unfinished plan whose reminder is due, level by level, each
// pushed forward by its level's interval once reported.
class ReminderCheck
{
public:
    ReminderCheck(Database &database, const Clock &clock) : database_(database), clock_(clock) {}

    struct Run {
        // False when the hour had been checked already.
        bool ran = false;
        // What the check could not do, in order. Its transaction has ended when they come back,
        // so showing them never holds the write lock.
        QVector<StoreFailure> failures;
        explicit operator bool() const { return ran; }
    };
    // Runs when the clock hour differs from the last one checked.
    Run run();

    // What the last check collected.
    const QString &reminderText() const { return text_; }
    // The trace box text after a check.
    QString traceText() const { return QStringLiteral("未完成目标清单：\r\n") + text_; }
    // Whether the last check got past reading today's plan and registering new plans; one that
    // ended there writes no list and opens no window.
    bool completed() const { return completed_; }
    // Whether the reminder window is to open.
    bool hasReminders() const;

    int lastCheckedHour() const { return lastCheckedHour_; }

    // A reminder interval as a whole number of at least 1; anything else in the parameter reads
    // as the parameter's default, and so does a parameter that cannot be read (the failure goes
    // with the running check's).
    int interval(const QString &code);

private:
    bool collectDiaryPlan(const QDateTime &now);
    bool registerNewPlans();
    void checkLevel(int level, const QString &caption, const QString &code, const QDateTime &now);

    Database &database_;
    const Clock &clock_;
    QVector<StoreFailure> failures_;
    int lastCheckedHour_ = 0;
    bool completed_ = false;
    QString text_;
};
