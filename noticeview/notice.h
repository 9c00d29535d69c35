#pragma once

#include <QByteArray>
#include <QString>

// The notice: the bytes between the first "#start" of the page and the first "#end" after it
// (both exact). Empty when either marker is missing.
QByteArray extractNotice(const QByteArray &page);

// The cache of the last shown notice, in the program folder.
inline QString noticeCacheFileName()
{
    return QStringLiteral("morvex.html");
}

// Whether the notice must be shown: there is one and it differs from the cached one.
bool isNewNotice(const QByteArray &notice, const QByteArray &cached);
