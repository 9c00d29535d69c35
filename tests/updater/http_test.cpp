// The libcurl client against servers of the test's own on 127.0.0.1.
#include "common/files.h"
#include "common/http.h"
#include "support/local_http_server.h"

#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

QString closedPortUrl()
{
    // Binds port 0 so the system hands out a free port, then closes it again; a request to that
    // URL then finds nothing listening.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

TEST(HttpGet, ReturnsStatusAndBodyBytes)
{
    LocalHttpServer server;
    // The explicit length of 17 keeps the NUL byte and what follows it, which a plain C string
    // would cut off; the non-ASCII bytes check that the body comes back as raw bytes, not as text.
    const QByteArray body("\xd6\xd0\xce\xc4 bytes \0 kept", 17);
    server.serve(QStringLiteral("/page?x=1&y=2"), body);
    const HttpResponse page = httpGet(server.url(QStringLiteral("/page?x=1&y=2")));
    EXPECT_TRUE(page.ok) << page.error.toStdString();
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, body);

    const HttpResponse missing = httpGet(server.url(QStringLiteral("/missing")));
    // A 404 still counts as ok: ok reports that a response arrived, and the status carries the
    // error.
    EXPECT_TRUE(missing.ok);
    EXPECT_EQ(missing.status, 404);
    // The server records the path together with its query, in request order.
    EXPECT_EQ(server.requests(), QStringList({QStringLiteral("/page?x=1&y=2"), QStringLiteral("/missing")}));
}

TEST(HttpGet, FailuresComeBackAsText)
{
    LocalHttpServer server;
    server.serve(QStringLiteral("/slow"), LocalHttpServer::Reply{"late", 200, "text/plain", 1000});
    HttpOptions quick;
    quick.connectTimeoutMs = 2000;
    // The total limit of 200 ms sits far below the connect limit of 2000 ms, so the failure on
    // /slow is expected to come from the transfer's total time, not from connecting.
    quick.totalTimeoutMs = 200;
    const HttpResponse slow = httpGet(server.url(QStringLiteral("/slow")), quick);
    EXPECT_FALSE(slow.ok);
    EXPECT_FALSE(slow.error.isEmpty());

    const HttpResponse refused = httpGet(closedPortUrl());
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.isEmpty());

    const HttpResponse notWeb = httpGet(QStringLiteral("file:///etc/passwd"));
    // A file: URL must be refused even though the file exists locally.
    EXPECT_FALSE(notWeb.ok) << "only web addresses are fetched";
}

TEST(Download, HttpAndFtpFilesArriveWithProgress)
{
    LocalHttpServer http;
    LocalFtpServer ftp;
    // 100000 bytes plus "end" makes 100003 bytes, so the final progress call must report done =
    // total = 100003.
    const QByteArray content = QByteArray(100000, 'v') + "end";
    http.serve(QStringLiteral("/file.bin"), LocalHttpServer::Reply{content, 200, "application/octet-stream"});
    ftp.serve(QStringLiteral("file.bin"), content);
    QTemporaryDir folder;
    // Both transfers write the same target path, so the second check only passes if the FTP
    // download overwrites the HTTP one.
    for (const QString &url : {http.url(QStringLiteral("/file.bin")), ftp.url(QStringLiteral("file.bin"))}) {
        const QString target = folder.filePath(QStringLiteral("file.bin"));
        qint64 lastDone = 0;
        qint64 lastTotal = 0;
        const DownloadResult result = downloadToFile(url, target, HttpOptions{}, [&](qint64 done, qint64 total) {
            lastDone = done;
            lastTotal = total;
        });
        EXPECT_TRUE(result.ok) << url.toStdString() << ": " << result.error.toStdString();
        EXPECT_EQ(readFileBytes(target), content) << url.toStdString();
        EXPECT_EQ(lastDone, content.size()) << url.toStdString();
        EXPECT_EQ(lastTotal, content.size()) << url.toStdString();
    }
    // The FTP server saw exactly one retrieval, the one made by the loop.
    EXPECT_EQ(ftp.retrieved(), QStringList(QStringLiteral("file.bin")));
}

TEST(Download, BrokenTransfersFail)
{
    LocalHttpServer server;
    LocalHttpServer::Reply cut{QByteArray(5000, 'x'), 200, "application/octet-stream"};
    // The reply promises 5000 bytes but sends only 1000, so the download is cut short.
    cut.sendBytes = 1000;
    server.serve(QStringLiteral("/cut"), cut);
    LocalFtpServer ftp;
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("f"));
    // Cases are a cut body, a 404, a missing FTP file and a closed port; each must fail with a
    // message.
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
    // After 100 bytes the server keeps the connection open without sending more, so the transfer
    // cannot finish by itself.
    held.sendBytes = 100;
    held.holdOpen = true;
    server.serve(QStringLiteral("/held"), held);
    QTemporaryDir folder;
    std::atomic<bool> cancel{false};
    const DownloadResult result = downloadToFile(
        server.url(QStringLiteral("/held")), folder.filePath(QStringLiteral("f")), HttpOptions{},
        [&](qint64 done, qint64) {
            // Once the first 100 bytes arrive, the callback raises the flag that downloadToFile
            // was given as its cancel pointer.
            if (done >= 100)
                cancel = true;
        },
        &cancel);
    EXPECT_FALSE(result.ok);
    // Cancelling is reported with exactly the text "cancelled", not as a general failure.
    EXPECT_EQ(result.error, QStringLiteral("cancelled"));
}

// Hands accepted connections over as descriptors, for a socket of the caller's kind.
class DescriptorServer : public QTcpServer
{
public:
    QList<qintptr> accepted;

protected:
    // Overriding this keeps QTcpServer from wrapping the connection in a plain socket, so run()
    // can hand the raw descriptor to a QSslSocket.
    void incomingConnection(qintptr descriptor) override { accepted.append(descriptor); }
};

// A TLS server of the test's own on 127.0.0.1 with a certificate made for it: it answers every
// request with a redirect to location (to itself when location is empty).
class LocalTlsRedirect
{
public:
    explicit LocalTlsRedirect(const QString &location) : location_(location.toUtf8())
    {
        const QString key = dir_.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                       QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"),
                       certificateFile(), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1")});
        ready_ = openssl.waitForFinished(30000) && openssl.exitCode() == 0;
        if (!ready_)
            return;
        QFile keyFile(key);
        QFile certificate(certificateFile());
        ready_ = keyFile.open(QIODevice::ReadOnly) && certificate.open(QIODevice::ReadOnly);
        // The key is read as EC to match the ec key made above.
        configuration_.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        configuration_.setLocalCertificate(QSslCertificate(certificate.readAll()));
        // The server asks no client certificate.
        configuration_.setPeerVerifyMode(QSslSocket::VerifyNone);
        thread_ = std::thread([this] { run(); });
        // Waits until run() has published the port, or has cleared ready_ because listening
        // failed.
        while (port_.load() == 0 && ready_)
            QThread::msleep(5);
    }
    ~LocalTlsRedirect()
    {
        // run() checks stop_ about every 50 ms while idle, so join() returns soon after.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Also needs Qt's TLS support, so the test can skip on machines without it.
    bool ready() const { return ready_ && QSslSocket::supportsSsl(); }
    QString certificateFile() const { return dir_.filePath(QStringLiteral("cert.pem")); }
    QString url(const QString &path) const
    {
        // port_ is atomic because run() sets it on the server thread while the test thread reads
        // it.
        return QStringLiteral("https://127.0.0.1:%1%2").arg(port_.load()).arg(path);
    }
    int answered() const { return answered_.load(); }

private:
    void run()
    {
        DescriptorServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            ready_ = false;
            return;
        }
        port_ = server.serverPort();
        while (!stop_) {
            // Waits at most 50 ms for a connection, so the loop returns to check stop_ often.
            if (server.accepted.isEmpty() && !server.waitForNewConnection(50))
                continue;
            // A wait can end with nothing queued; this guard keeps takeFirst() from running on an
            // empty list.
            if (server.accepted.isEmpty())
                continue;
            QSslSocket socket;
            socket.setSslConfiguration(configuration_);
            // takeFirst() removes the descriptor even when it cannot be adopted, so a bad one is
            // dropped rather than retried.
            if (!socket.setSocketDescriptor(server.accepted.takeFirst()))
                continue;
            socket.startServerEncryption();
            if (!socket.waitForEncrypted(5000))
                continue;
            // The request may have come with the end of the handshake: take what is there first.
            QByteArray request = socket.readAll();
            // Reads until the blank line ending the headers, or until 5 s pass with no data.
            while (!request.contains("\r\n\r\n") && socket.waitForReadyRead(5000))
                request += socket.readAll();
            ++answered_; // counted before the client can read the answer and go on
            // With an empty location the server redirects to its own /again, so every request
            // leads to another one.
            const QByteArray location = location_.isEmpty() ? url(QStringLiteral("/again")).toUtf8() : location_;
            socket.write("HTTP/1.1 302 Found\r\nLocation: " + location +
                         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket.waitForBytesWritten(5000);
            socket.disconnectFromHost();
            // disconnectFromHost() may already have closed the socket; only an open one is waited
            // for, briefly.
            if (socket.state() != QAbstractSocket::UnconnectedState)
                socket.waitForDisconnected(200);
        }
    }

    QTemporaryDir dir_;
    QByteArray location_;
    QSslConfiguration configuration_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> stop_{false};
    std::atomic<quint16> port_{0};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

// A page asked for over https is never handed to plain http, while an https redirect still works.
TEST(HttpGet, AnHttpsPageNeverFollowsARedirectToPlainHttp)
{
    LocalHttpServer plain;
    plain.serve(QStringLiteral("/list"), "served in the clear");
    // The TLS server redirects to the plain http server's /list, which would serve the page if the
    // redirect were followed.
    LocalTlsRedirect downgrade(plain.url(QStringLiteral("/list")));
    if (!downgrade.ready())
        GTEST_SKIP() << "no TLS on this machine";
    HttpOptions options;
    options.caFile = downgrade.certificateFile();
    const HttpResponse downgraded = httpGet(downgrade.url(QStringLiteral("/list")), options);
    // Exactly one https answer shows the request reached the TLS server, so the failure is not a
    // setup problem.
    EXPECT_EQ(downgrade.answered(), 1) << downgraded.error.toStdString();
    EXPECT_FALSE(downgraded.ok);
    EXPECT_TRUE(downgraded.body.isEmpty());
    // The plain server must never have been asked for the page.
    EXPECT_EQ(plain.requestCount(QStringLiteral("/list")), 0);

    // Over https all the way the redirect is followed: a server sending the client back to
    // itself sees it again until the client's limit of redirects.
    LocalTlsRedirect loop((QString()));
    options.caFile = loop.certificateFile();
    const HttpResponse looped = httpGet(loop.url(QStringLiteral("/list")), options);
    EXPECT_FALSE(looped.ok);
    // More than one answer shows https-to-https redirects are followed; the request still fails
    // once the client's redirect limit is reached.
    EXPECT_GT(loop.answered(), 1) << looped.error.toStdString();
}

} // namespace
