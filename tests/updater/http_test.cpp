// The libcurl client against servers of the test's own on 127.0.0.1.
#include "files.h"
#include "http.h"
#include "local_http_server.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString closedPortUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

TEST(HttpGet, ReturnsStatusAndBodyBytes)
{
    LocalHttpServer server;
    const QByteArray body("\xd6\xd0\xce\xc4 bytes \0 kept", 17);
    server.serve(QStringLiteral("/page?x=1&y=2"), body);
    const HttpResponse page = httpGet(server.url(QStringLiteral("/page?x=1&y=2")));
    EXPECT_TRUE(page.ok) << page.error.toStdString();
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, body);

    const HttpResponse missing = httpGet(server.url(QStringLiteral("/missing")));
    EXPECT_TRUE(missing.ok);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(server.requests(), QStringList({QStringLiteral("/page?x=1&y=2"), QStringLiteral("/missing")}));
}

TEST(HttpGet, FailuresComeBackAsText)
{
    LocalHttpServer server;
    server.serve(QStringLiteral("/slow"), LocalHttpServer::Reply{"late", 200, "text/plain", 1000});
    HttpOptions quick;
    quick.connectTimeoutMs = 2000;
    quick.totalTimeoutMs = 200;
    const HttpResponse slow = httpGet(server.url(QStringLiteral("/slow")), quick);
    EXPECT_FALSE(slow.ok);
    EXPECT_FALSE(slow.error.isEmpty());

    const HttpResponse refused = httpGet(closedPortUrl());
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.isEmpty());

    const HttpResponse notWeb = httpGet(QStringLiteral("file:///etc/passwd"));
    EXPECT_FALSE(notWeb.ok) << "only web addresses are fetched";
}

TEST(Download, HttpAndFtpFilesArriveWithProgress)
{
    LocalHttpServer http;
    LocalFtpServer ftp;
    const QByteArray content = QByteArray(100000, 'v') + "end";
    http.serve(QStringLiteral("/file.bin"), LocalHttpServer::Reply{content, 200, "application/octet-stream"});
    ftp.serve(QStringLiteral("file.bin"), content);
    QTemporaryDir folder;
    for (const QString &url : {http.url(QStringLiteral("/file.bin")), ftp.url(QStringLiteral("file.bin"))}) {
        const QString target = folder.filePath(QStringLiteral("file.bin"));
        qint64 lastDone = 0;
        qint64 lastTotal = 0;
        const DownloadResult result =
            downloadToFile(url, target, HttpOptions{}, [&](qint64 done, qint64 total) {
                lastDone = done;
                lastTotal = total;
            });
        EXPECT_TRUE(result.ok) << url.toStdString() << ": " << result.error.toStdString();
        EXPECT_EQ(readFileBytes(target), content) << url.toStdString();
        EXPECT_EQ(lastDone, content.size()) << url.toStdString();
        EXPECT_EQ(lastTotal, content.size()) << url.toStdString();
    }
    EXPECT_EQ(ftp.retrieved(), QStringList(QStringLiteral("file.bin")));
}

TEST(Download, BrokenTransfersFail)
{
    LocalHttpServer server;
    LocalHttpServer::Reply cut{QByteArray(5000, 'x'), 200, "application/octet-stream"};
    cut.sendBytes = 1000;
    server.serve(QStringLiteral("/cut"), cut);
    LocalFtpServer ftp;
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("f"));
    for (const QString &url : {server.url(QStringLiteral("/cut")), server.url(QStringLiteral("/missing")),
                               ftp.url(QStringLiteral("missing.bin")), closedPortUrl()}) {
        const DownloadResult result = downloadToFile(url, target, HttpOptions{});
        EXPECT_FALSE(result.ok) << url.toStdString();
        EXPECT_FALSE(result.error.isEmpty()) << url.toStdString();
    }
}

TEST(Download, CancelStopsARunningTransfer)
{
    LocalHttpServer server;
    LocalHttpServer::Reply held{QByteArray(50000, 'x'), 200, "application/octet-stream"};
    held.sendBytes = 100;
    held.holdOpen = true;
    server.serve(QStringLiteral("/held"), held);
    QTemporaryDir folder;
    std::atomic<bool> cancel{false};
    const DownloadResult result = downloadToFile(
        server.url(QStringLiteral("/held")), folder.filePath(QStringLiteral("f")), HttpOptions{},
        [&](qint64 done, qint64) {
            if (done >= 100)
                cancel = true;
        },
        &cancel);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, QStringLiteral("cancelled"));
}

} // namespace
