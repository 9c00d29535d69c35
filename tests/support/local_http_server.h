#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <QList>
#include <QPair>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

// An HTTP server on 127.0.0.1 (a free port) answering GET requests from a thread of its own,
// one connection at a time. Tests give it the replies per path (with query) and read back which
// paths were asked for, in order. A path without a reply gets 404.
class LocalHttpServer
{
public:
    struct Reply {
        QByteArray body;
        int status = 200;
        QByteArray contentType = "text/html";
        int delayMs = 0;          // wait this long before answering
        qsizetype sendBytes = -1; // send only this many bytes of the body (with the full length announced)
        bool holdOpen = false;    // after the bytes above, keep the connection open until the client leaves
        bool endless = false;     // no length announced; the body is sent again and again until the client leaves
    };

    // A request as it arrived: the request line's method and target, the header lines in order
    // and the body (read by its Content-Length).
    struct Request {
        QByteArray method;
        QString path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
    };
    // Decides the reply from the whole request (for replies that change from one request to the
    // next); asked before the fixed replies, which answer when it gives nothing.
    using Handler = std::function<std::optional<Reply>(const Request &request)>;

    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    void serve(const QString &path, const Reply &reply);
    void serve(const QString &path, const QByteArray &body) { serve(path, Reply{body}); }

    quint16 port() const { return port_; }
    // http://127.0.0.1:<port><path>
    QString url(const QString &path) const;

    void setHandler(Handler handler);
    QList<Request> fullRequests() const;

    QStringList requests() const;
    int requestCount(const QString &path) const;
    // How many requests are being answered while holdOpen keeps them (for tests that act
    // in the middle of a transfer).
    int heldConnections() const { return held_.load(); }

private:
    void run();

    mutable QMutex mutex_;
    QHash<QString, Reply> replies_;
    QStringList requests_;
    QList<Request> fullRequests_;
    Handler handler_;
    std::atomic<bool> stop_{false};
    std::atomic<int> held_{0};
    std::atomic<quint16> readyPort_{0};
    quint16 port_ = 0;
    std::thread thread_;
};

// An FTP server on 127.0.0.1 for anonymous downloads: passive mode (EPSV and PASV), binary
// type, SIZE and RETR of the files it is given, from a thread of its own.
class LocalFtpServer
{
public:
    LocalFtpServer();
    ~LocalFtpServer();
    LocalFtpServer(const LocalFtpServer &) = delete;
    LocalFtpServer &operator=(const LocalFtpServer &) = delete;

    // name: the path after the host, without the leading "/".
    void serve(const QString &name, const QByteArray &content);
    QString url(const QString &name) const;
    QStringList retrieved() const;

private:
    void run();

    mutable QMutex mutex_;
    QHash<QString, QByteArray> files_;
    QStringList retrieved_;
    std::atomic<bool> stop_{false};
    std::atomic<quint16> readyPort_{0};
    quint16 port_ = 0;
    std::thread thread_;
};

// Accepts connections (the kernel completes them) and never reads or answers.
class SilentServer
{
public:
    SilentServer()
    {
        server_.listen(QHostAddress::LocalHost);
        // Taken in and held open, never read from nor answered.
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { ++connections_; });
    }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    // Connections made to it so far (seen while the caller's event loop runs).
    int connections() const { return connections_; }

private:
    QTcpServer server_;
    int connections_ = 0;
};
