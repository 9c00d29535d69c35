#pragma once

#include "common/files.h"
#include "common/textcodec.h"

#include "support/local_http_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include <gtest/gtest.h>

// Writes a file with its folders; call it under ASSERT_NO_FATAL_FAILURE.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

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

// Runs the publisher's signing tool; its standard output, or a null array when it failed.
inline QByteArray runSignTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(VINTREL_SIGN_TOOL), arguments);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return {};
    const QByteArray out = tool.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

// The publisher's side of a test: a key pair of its own made with the signing tool, and list
// pages signed with it the way a release list is signed.
class ListSigner
{
public:
    ListSigner() { publicKey_ = QString::fromLatin1(runSignTool({QStringLiteral("keygen"), secretFile()}).trimmed()); }
    QString publicKey() const { return publicKey_; }
    QString secretFile() const { return dir_.filePath(QStringLiteral("publisher.key")); }

    // The ".sig" file the tool writes for page.
    QByteArray signature(const QByteArray &page) const
    {
        const QString list = dir_.filePath(QStringLiteral("list.html"));
        QFile file(list);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(page);
        file.close();
        if (runSignTool({QStringLiteral("sign"), secretFile(), list}).isNull())
            return {};
        return readFileBytes(list + QStringLiteral(".sig"));
    }

    // Serves page at path and its signature at path + ".sig".
    void serve(LocalHttpServer &http, const QString &path, const QByteArray &page) const
    {
        http.serve(path, page);
        http.serve(path + QStringLiteral(".sig"), signature(page));
    }

private:
    QTemporaryDir dir_;
    QString publicKey_;
};
