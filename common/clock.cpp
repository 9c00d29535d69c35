/*
 * Converts days and moments to and from the database's ISO text, reading only the leading
 * characters.
 */
#include "common/clock.h"

QString dayText(const QDate &day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

QString timeText(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDate dayFromText(const QString &text)
{
    return QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
}

QDateTime timeFromText(const QString &text)
{
    // Ten characters or fewer hold only a day, which is read as its midnight.
    if (text.size() <= 10)
        return QDateTime(dayFromText(text), QTime(0, 0));
    return QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
