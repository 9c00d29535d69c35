#pragma once

#include <QDateTime>

// "Now" comes from here and never from inside SQL, so every test can fix the time.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    QDate today() const { return now().date(); }
};

class SystemClock : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// Dates and times as the database stores them: local time as ISO text.
QString dayText(const QDate &day);         // YYYY-MM-DD
QString timeText(const QDateTime &moment); // YYYY-MM-DD HH:MM:SS
QDate dayFromText(const QString &text);
QDateTime timeFromText(const QString &text);
