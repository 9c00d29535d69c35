#include "support/local_http_server.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <chrono>
#include <memory>

namespace {

// Every blocking wait is cut into 20 ms steps, so a loop sees stop_ within about that time and the
// destructor's join does not hang on an idle socket.
constexpr int kPollMs = 20;

// Polls up to 500 times at 10 ms, about five seconds, for the worker to publish its port. It
// returns 0 if the worker never did, as when listen failed and run returned at once.
quint16 waitForPort(const std::atomic<quint16> &port)
{
    for (int i = 0; i < 500 && port.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return port.load();
}

// Reads one line ending in CR LF; empty when the peer left or stop was set.
QByteArray readLine(QTcpSocket &socket, const std::atomic<bool> &stop)
{
    // canReadLine needs the whole line buffered, so a line split over packets waits again rather
    // than coming back in part. Because trimmed() drops the CR LF, the blank line ending a head
    // and a lost peer both give an empty result to callers.
    while (!socket.canReadLine()) {
        if (stop.load() || socket.state() != QAbstractSocket::ConnectedState)
            return {};
        socket.waitForReadyRead(kPollMs);
    }
    return socket.readLine().trimmed();
}

// Blocks until every byte is handed over or the peer is gone. The worker thread has no event loop,
// so without this wait the buffered data would not be flushed before the socket closes.
void writeAll(QTcpSocket &socket, const QByteArray &bytes)
{
    socket.write(bytes);
    while (socket.bytesToWrite() > 0 && socket.state() == QAbstractSocket::ConnectedState)
        socket.waitForBytesWritten(kPollMs);
}

// Only the three statuses used here get their usual phrase; any other, such as 201 or 412, goes
// out as "HTTP/1.1 201 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// thread_ is the last member declared, so every other member is constructed before run() starts on
// it. The constructor then blocks until the port is known.
LocalHttpServer::LocalHttpServer() : thread_([this] { run(); })
{
    port_ = waitForPort(readyPort_);
}

// Each loop leaves within one poll step once stop_ is set. join still waits for the connection in
// hand, and a reply's delayMs sleep is not cut short.
LocalHttpServer::~LocalHttpServer()
{
    stop_ = true;
    thread_.join();
}

// A later serve for the same path replaces the earlier reply. The key must equal the request
// target exactly, query included.
void LocalHttpServer::serve(const QString &path, const Reply &reply)
{
    QMutexLocker lock(&mutex_);
    replies_.insert(path, reply);
}

// port_ is 0 when the worker could not listen, which gives a port-0 address.
QString LocalHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

void LocalHttpServer::setHandler(Handler handler)
{
    QMutexLocker lock(&mutex_);
    handler_ = std::move(handler);
}

QList<LocalHttpServer::Request> LocalHttpServer::fullRequests() const
{
    QMutexLocker lock(&mutex_);
    return fullRequests_;
}

// Names compare without case, as HTTP headers require. The first of repeated headers wins, and a
// missing one gives an empty array, which toLongLong reads as 0.
QByteArray LocalHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Tells a header sent with an empty value apart from one never sent, which header() cannot.
bool LocalHttpServer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QStringList LocalHttpServer::requests() const
{
    QMutexLocker lock(&mutex_);
    return requests_;
}

// Counts exact matches of the whole target, so "/a?x=1" is not counted for "/a".
int LocalHttpServer::requestCount(const QString &path) const
{
    return static_cast<int>(requests().count(path));
}

void LocalHttpServer::run()
{
    QTcpServer server;
    // If loopback cannot be bound, the thread ends here and readyPort_ stays 0, so the constructor
    // waits its full five seconds.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return;
    readyPort_ = server.serverPort();
    while (!stop_.load()) {
        // One wait accepts every connection that is there (two clients posting at once): those
        // already accepted are served before waiting for more.
        if (!server.hasPendingConnections() && !server.waitForNewConnection(kPollMs))
            continue;
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        if (!socket)
            continue;
        // A client that connects and leaves gives an empty request line. The header loop then ends
        // at once, the split below yields one part, and the connection is dropped unanswered.
        const QByteArray requestLine = readLine(*socket, stop_);
        Request request;
        // The rest of the head up to the empty line.
        while (true) {
            const QByteArray header = readLine(*socket, stop_);
            if (header.isEmpty())
                break;
            const qsizetype colon = header.indexOf(':');
            // Lines without a colon, or starting with one, are skipped rather than failing the
            // request.
            if (colon > 0)
                request.headers.append({header.left(colon).trimmed(), header.mid(colon + 1).trimmed()});
        }
        // Example: "GET /list?page=2 HTTP/1.1" gives method GET and target "/list?page=2"; the
        // HTTP version is not checked.
        const QList<QByteArray> parts = requestLine.split(' ');
        if (parts.size() < 2)
            continue;
        // A body is read only as far as Content-Length announces. Bytes already buffered are still
        // drained after the peer closes, and each read asks only for what is missing, so nothing
        // past the announced length is taken.
        const qsizetype length = request.header("Content-Length").toLongLong();
        while (request.body.size() < length && !stop_.load() &&
               (socket->bytesAvailable() > 0 || socket->state() == QAbstractSocket::ConnectedState)) {
            if (socket->bytesAvailable() == 0)
                socket->waitForReadyRead(kPollMs);
            request.body.append(socket->read(length - request.body.size()));
        }
        request.method = parts.at(0);
        request.path = QString::fromUtf8(parts.at(1));
        const QString path = request.path;
        Reply reply;
        bool found = false;
        Handler handler;
        {
            // The request is recorded before it is answered, so requests() can show it while the
            // client still waits. The handler is copied out and run without the lock, so it may
            // call serve or setHandler without deadlocking on the non-recursive mutex.
            QMutexLocker lock(&mutex_);
            requests_.append(path);
            fullRequests_.append(request);
            handler = handler_;
        }
        // A handler that returns nullopt falls through to the fixed replies, then to 404.
        if (handler) {
            if (std::optional<Reply> decided = handler(request)) {
                reply = *decided;
                found = true;
            }
        }
        if (!found) {
            QMutexLocker lock(&mutex_);
            found = replies_.contains(path);
            if (found)
                reply = replies_.value(path);
        }
        if (!found) {
            reply.status = 404;
            reply.body = "not here";
        }
        // The delay also holds up every later client, since connections are served one at a time.
        if (reply.delayMs > 0)
            QThread::msleep(static_cast<unsigned long>(reply.delayMs));
        // Example: a 5-byte body gives a head of "HTTP/1.1 200 OK", the content type,
        // "Content-Length: 5" and "Connection: close". An endless reply leaves the length out, so
        // the client can only read until the connection ends.
        const QByteArray lengthHeader =
            reply.endless ? QByteArray() : "\r\nContent-Length: " + QByteArray::number(reply.body.size());
        const QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) +
                                "\r\nContent-Type: " + reply.contentType + lengthHeader +
                                "\r\nConnection: close\r\n\r\n";
        // The body is repeated until the client goes or stop_ is set, then the socket is aborted
        // rather than closed gracefully. With an empty body only the head is sent.
        if (reply.endless) {
            writeAll(*socket, head);
            while (!stop_.load() && socket->state() == QAbstractSocket::ConnectedState && !reply.body.isEmpty())
                writeAll(*socket, reply.body);
            socket->abort();
            continue;
        }
        // Example: a 100-byte body with sendBytes 40 announces 100 but sends 40, leaving the
        // client short. A sendBytes above 100 is clamped to 100.
        const qsizetype bytes = reply.sendBytes < 0 ? reply.body.size() : qMin(reply.sendBytes, reply.body.size());
        writeAll(*socket, head + reply.body.left(bytes));
        // held_ counts this connection only while the client keeps it open. Incoming bytes are
        // read and discarded, so they do not pile up during the wait.
        if (reply.holdOpen) {
            ++held_;
            while (!stop_.load() && socket->state() == QAbstractSocket::ConnectedState) {
                socket->waitForReadyRead(kPollMs);
                socket->readAll();
            }
            --held_;
        }
        // A graceful close, waited for up to 200 ms. The socket itself is destroyed when the
        // iteration ends.
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(200);
    }
}

// Same start-up as the HTTP server: the worker binds first, then the constructor waits for its
// port.
LocalFtpServer::LocalFtpServer() : thread_([this] { run(); })
{
    port_ = waitForPort(readyPort_);
}

LocalFtpServer::~LocalFtpServer()
{
    stop_ = true;
    thread_.join();
}

// name is compared exactly with the argument of SIZE and RETR as the client sends it.
void LocalFtpServer::serve(const QString &name, const QByteArray &content)
{
    QMutexLocker lock(&mutex_);
    files_.insert(name, content);
}

QString LocalFtpServer::url(const QString &name) const
{
    return QStringLiteral("ftp://127.0.0.1:%1/%2").arg(port_).arg(name);
}

QStringList LocalFtpServer::retrieved() const
{
    QMutexLocker lock(&mutex_);
    return retrieved_;
}

void LocalFtpServer::run()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return;
    readyPort_ = server.serverPort();
    while (!stop_.load()) {
        if (!server.hasPendingConnections() && !server.waitForNewConnection(kPollMs))
            continue;
        std::unique_ptr<QTcpSocket> control(server.nextPendingConnection());
        if (!control)
            continue;
        // Every answer is one line ending in CR LF on the control connection.
        auto reply = [&control](const QByteArray &line) { writeAll(*control, line + "\r\n"); };
        std::unique_ptr<QTcpServer> passive;
        // The greeting goes out before the first command is read, since an FTP client waits for
        // it.
        reply("220 ready");
        while (!stop_.load() && control->state() == QAbstractSocket::ConnectedState) {
            // An empty line, a closed peer or stop_ ends this session, and the next client is then
            // accepted.
            const QByteArray line = readLine(*control, stop_);
            if (line.isEmpty())
                break;
            const qsizetype space = line.indexOf(' ');
            // Example: "retr notes.txt" gives command RETR and argument "notes.txt". Only the
            // command is upper-cased, and a line with no space has an empty argument.
            const QByteArray command = (space < 0 ? line : line.left(space)).toUpper();
            const QString argument = space < 0 ? QString() : QString::fromUtf8(line.mid(space + 1));
            QByteArray content;
            bool known = false;
            {
                // The file is looked up once per line, whatever the command, so SIZE and RETR
                // below use this snapshot without taking the lock again.
                QMutexLocker lock(&mutex_);
                known = files_.contains(argument);
                content = files_.value(argument);
            }
            // Login, directory and type commands are accepted with any argument and change
            // nothing.
            if (command == "USER") {
                reply("331 password please");
            } else if (command == "PASS") {
                reply("230 logged in");
            } else if (command == "PWD") {
                reply("257 \"/\"");
            } else if (command == "CWD") {
                reply("250 ok");
            } else if (command == "TYPE") {
                reply("200 ok");
            } else if (command == "SYST") {
                reply("215 UNIX Type: L8");
            } else if (command == "EPSV" || command == "PASV") {
                // Each EPSV or PASV opens a new data listener, which replaces and closes any
                // earlier one.
                passive = std::make_unique<QTcpServer>();
                if (!passive->listen(QHostAddress::LocalHost, 0)) {
                    reply("425 no data port");
                    continue;
                }
                const quint16 dataPort = passive->serverPort();
                // Example: data port 50012 is announced as "(|||50012|)" for EPSV, or as
                // "(127,0,0,1,195,92)" for PASV, since 195*256+92 = 50012.
                if (command == "EPSV")
                    reply("229 Entering Extended Passive Mode (|||" + QByteArray::number(dataPort) + "|)");
                else
                    reply("227 Entering Passive Mode (127,0,0,1," + QByteArray::number(dataPort / 256) + ',' +
                          QByteArray::number(dataPort % 256) + ')');
            } else if (command == "SIZE") {
                if (known)
                    reply("213 " + QByteArray::number(content.size()));
                else
                    reply("550 no such file");
            } else if (command == "RETR") {
                // RETR needs a listener from an earlier EPSV or PASV. Without one, or for an
                // unknown name, it answers 550 before anything is recorded.
                if (!known || !passive) {
                    reply("550 no such file");
                    continue;
                }
                {
                    // The name counts as retrieved before the data connection exists, so it is
                    // listed even if the client never connects.
                    QMutexLocker lock(&mutex_);
                    retrieved_.append(argument);
                }
                std::unique_ptr<QTcpSocket> data;
                // Waits up to 250 polls of 20 ms, about five seconds, for the client to open the
                // data connection.
                for (int i = 0; i < 250 && !data && !stop_.load(); ++i) {
                    if (passive->waitForNewConnection(kPollMs)) {
                        data.reset(passive->nextPendingConnection());
                        // Owned here, not by the passive server that goes first.
                        if (data)
                            data->setParent(nullptr);
                    }
                }
                if (!data) {
                    reply("425 no data connection");
                    continue;
                }
                // 150 goes out only once the data connection exists. The whole file is then sent
                // and closed, and the listener is dropped, so a further RETR needs a new EPSV or
                // PASV.
                reply("150 opening data connection");
                writeAll(*data, content);
                data->disconnectFromHost();
                if (data->state() != QAbstractSocket::UnconnectedState)
                    data->waitForDisconnected(500);
                passive.reset();
                reply("226 transfer complete");
            } else if (command == "QUIT") {
                reply("221 bye");
                break;
            } else {
                reply("500 not understood");
            }
        }
        // The control connection is closed before the next client is accepted, so only one FTP
        // session runs at a time.
        control->disconnectFromHost();
        if (control->state() != QAbstractSocket::UnconnectedState)
            control->waitForDisconnected(200);
    }
}
