#include "shell/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray kShowRequest = "show\n";
// The running copy takes the lock before it listens; a start that comes in between waits this
// long for the socket before it gives up (and still ends: the folder is taken).
constexpr int kConnectAttempts = 20;
constexpr int kConnectWaitMs = 250;
// A request is one short line: a peer that sends more is not one of ours.
constexpr qsizetype kLongestRequest = 64;

QString instanceName(const QString &programFolder)
{
    const QFileInfo folder(programFolder);
    const QString canonical =
        folder.canonicalFilePath().isEmpty() ? folder.absoluteFilePath() : folder.canonicalFilePath();
    // The home folder separates users who share a temporary folder (and a program folder).
    const QByteArray identity = (QDir::homePath() + QLatin1Char('\n') + canonical).toUtf8();
    return QStringLiteral("vintrel-") +
           QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(24));
}

bool fillAddress(const QByteArray &path, sockaddr_un &address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

// Whether the peer of a connected socket runs as this user.
bool peerIsThisUser(int socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == getuid();
}

// Sends the request to a running copy; false when nobody answers at the path.
bool sendShowRequest(const QByteArray &path)
{
    sockaddr_un address{};
    if (!fillAddress(path, address))
        return false;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    bool sent = false;
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 && peerIsThisUser(socket))
        sent = ::send(socket, kShowRequest.constData(), static_cast<size_t>(kShowRequest.size()), MSG_NOSIGNAL) ==
               kShowRequest.size();
    ::close(socket);
    return sent;
}

} // namespace

SingleInstance::SingleInstance(const QString &programFolder, QObject *parent)
    : QObject(parent), serverName_(instanceName(programFolder)),
      socketPath_(QFile::encodeName(QDir(QDir::tempPath()).filePath(serverName_)))
{
    lock_ = std::make_unique<QLockFile>(QDir(QDir::tempPath()).filePath(serverName_ + QStringLiteral(".lock")));
    // Held for the program's whole life: only a dead owner makes it stale, never its age.
    lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    for (auto &[socket, client] : clients_) {
        delete client.notifier;
        ::close(socket);
    }
    if (listener_ >= 0) {
        delete listenerNotifier_;
        ::close(listener_);
        ::unlink(socketPath_.constData());
    }
}

bool SingleInstance::handOverToRunningCopy()
{
    if (lock_->tryLock(0))
        return false;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        if (sendShowRequest(socketPath_))
            return true;
        // The owner may have ended meanwhile: then this start takes its place.
        if (lock_->tryLock(0))
            return false;
        QThread::msleep(kConnectWaitMs);
    }
    return true;
}

bool SingleInstance::listen()
{
    Q_ASSERT(listener_ < 0);
    sockaddr_un address{};
    if (!fillAddress(socketPath_, address))
        return false;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0)
        return false;
    // A socket left by a copy that died: the lock this copy holds says nobody answers on it any more.
    ::unlink(socketPath_.constData());
    // Created without any access for others, before anybody can connect.
    const mode_t previous = ::umask(0077);
    const bool bound = ::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound || ::listen(socket, 8) != 0) {
        ::close(socket);
        return false;
    }
    listener_ = socket;
    listenerNotifier_ = new QSocketNotifier(listener_, QSocketNotifier::Read, this);
    connect(listenerNotifier_, &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections()
{
    for (;;) {
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket < 0)
            return;
        if (!peerIsThisUser(socket)) {
            ::close(socket);
            continue;
        }
        auto *notifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        clients_[socket] = Client{notifier, {}};
        connect(notifier, &QSocketNotifier::activated, this, [this, socket] { readRequest(socket); });
        // The other start writes its line and may be gone before this runs: read what is there.
        readRequest(socket);
    }
}

void SingleInstance::readRequest(int socket)
{
    const auto found = clients_.find(socket);
    if (found == clients_.end())
        return;
    Client &client = found->second;
    char buffer[kLongestRequest];
    for (;;) {
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got > 0) {
            client.received.append(buffer, got);
            if (client.received.size() > kLongestRequest)
                break;
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!client.received.contains('\n'))
                return;
        }
        break;
    }
    const bool show = client.received.startsWith(kShowRequest);
    closeClient(socket);
    // Announced once this handler has returned: showing the window may run the login's own
    // event loop.
    if (show)
        QMetaObject::invokeMethod(this, &SingleInstance::showRequested, Qt::QueuedConnection);
}

void SingleInstance::closeClient(int socket)
{
    const auto found = clients_.find(socket);
    if (found == clients_.end())
        return;
    found->second.notifier->setEnabled(false);
    found->second.notifier->deleteLater();
    clients_.erase(found);
    ::close(socket);
}
