#pragma once

#include "files.h"
#include "textcodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <functional>

// One record of an update list: name, address, removed file, digest of content, note, extra.
inline QString listRecord(const QString &file, const QString &address, const QByteArray &content,
                          const QString &removed = QString())
{
    return QStringList({file, address, removed, md5Hex(content).toLower(), QStringLiteral("说明"), QString()})
        .join(QLatin1Char('|'));
}

// A list page in GBK, the way the maker's page is written.
inline QByteArray listPage(const QStringList &records)
{
    return toGbk(QStringLiteral("<html><body>版本 更新明细（") + records.join(QStringLiteral("|@|")) +
                 QStringLiteral("）结束更新明细</body></html>"));
}

// Runs the event loop until done() holds or ten seconds pass.
inline bool waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}
