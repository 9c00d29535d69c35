/*
 * Cuts the notice from a page by exact byte markers and tells whether it differs from the cached
 * copy.
 */
#include "noticeview/notice.h"

QByteArray extractNotice(const QByteArray &page)
{
    const QByteArray startMarker("#start");
    const QByteArray endMarker("#end");
    const qsizetype start = page.indexOf(startMarker);
    if (start < 0)
        return {};
    const qsizetype from = start + startMarker.size();
    // An "#end" before the start marker is skipped.
    const qsizetype end = page.indexOf(endMarker, from);
    if (end < 0)
        return {};
    return page.mid(from, end - from);
}

bool isNewNotice(const QByteArray &notice, const QByteArray &cached)
{
    return !notice.isEmpty() && notice != cached;
}
