#pragma once

#include "common/clock.h"

// A clock that shows the time the test sets.
class FakeClock : public Clock
{
public:
    explicit FakeClock(QDateTime now = QDateTime(QDate(2026, 12, 13), QTime(9, 30))) : now_(std::move(now)) {}
    QDateTime now() const override { return now_; }
    void set(const QDateTime &now) { now_ = now; }
    void advanceSeconds(qint64 seconds) { now_ = now_.addSecs(seconds); }

private:
    QDateTime now_;
};
