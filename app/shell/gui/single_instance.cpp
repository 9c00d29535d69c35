#include "shell/gui/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray kShowRequest = "show\n";
// A running copy answers at once (its socket is bound the moment it holds the lock, and the
// request waits in the socket's buffer until its event loop reads it). A holder that has not
// answered within this time is hung or not one of ours: this start takes the lock over.
constexpr int kAnswerWaitMs = 1000;
constexpr int kConnectWaitMs = 100;
// A request is one short line: a peer that sends more is not one of ours.
constexpr qsizetype kLongestRequest = 64;

QString instanceName(const QString &programFolder)
{
    const QFileInfo folder(programFolder);
    const QString canonical =
        folder.canonicalFilePath().isEmpty() ? folder.absoluteFilePath() : folder.canonicalFilePath();
    const QByteArray identity = canonical.toUtf8();
    return QStringLiteral("vintrel-") +
           QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(24));
}

// Whether the open folder is a real folder of this user that nobody else may enter or write to.
bool isPrivateFolder(int folder)
{
    struct stat status {
    };
    return ::fstat(folder, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & 07777) == 0700;
}

// Opens path as a folder without following a link in its last part.
int openFolder(const QByteArray &path)
{
    return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The user's runtime folder when it is really private, else data/.instance of the program
// folder, made (or narrowed back to) 0700 when it is this user's own. Empty when neither is
// to be had.
QString privateFolder(const QString &programFolder)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/')) {
        const int folder = openFolder(runtime);
        const bool usable = folder >= 0 && isPrivateFolder(folder);
        if (folder >= 0)
            ::close(folder);
        if (usable)
            return QFile::decodeName(runtime);
    }
    const QString own = QDir(programFolder).absoluteFilePath(QStringLiteral("data/.instance"));
    const QByteArray path = QFile::encodeName(own);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    const int folder = openFolder(path);
    if (folder < 0)
        return {};
    struct stat status {
    };
    bool usable = ::fstat(folder, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
    // Only this user's own folder is narrowed: one of another user stays theirs.
    if (usable && (status.st_mode & 07777) != 0700)
        usable = ::fchmod(folder, 0700) == 0;
    usable = usable && isPrivateFolder(folder);
    ::close(folder);
    return usable ? own : QString();
}

// The socket's address: the full path, or the path from the current folder when the full one
// is longer than an address holds.
QByteArray socketAddressPath(const QString &path)
{
    constexpr qsizetype kLongest = sizeof(sockaddr_un::sun_path) - 1;
    const QByteArray full = QFile::encodeName(path);
    if (full.size() <= kLongest)
        return full;
    const QByteArray relative = QFile::encodeName(QDir::current().relativeFilePath(path));
    return relative.size() <= kLongest ? relative : QByteArray();
}

bool fillAddress(const QByteArray &path, sockaddr_un &address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || path.size() >= static_cast<qsizetype>(sizeof address.sun_path))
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

// The file the socket path names now, to tell this copy's socket from a later copy's.
std::pair<dev_t, ino_t> fileIdentity(const QByteArray &path)
{
    struct stat status {
    };
    if (::lstat(path.constData(), &status) != 0)
        return {0, 0};
    return {status.st_dev, status.st_ino};
}

} // namespace

SingleInstance::SingleInstance(const QString &programFolder, QObject *parent)
    : QObject(parent), serverName_(instanceName(programFolder)), folder_(privateFolder(programFolder))
{
    if (folder_.isEmpty())
        return;
    const QDir folder(folder_);
    socketPath_ = socketAddressPath(folder.filePath(serverName_));
    lockPath_ = QFile::encodeName(folder.filePath(serverName_ + QStringLiteral(".lock")));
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
        // A copy that took the lock over has a socket of its own at the path: that one stays.
        if (fileIdentity(socketPath_) == socketIdentity_)
            ::unlink(socketPath_.constData());
    }
    // Closing the file lets the lock go; the file stays, for the next copy to lock.
    if (lockFile_ >= 0)
        ::close(lockFile_);
}

bool SingleInstance::takeLock(bool replace)
{
    if (lockFile_ >= 0)
        return true;
    // The holder's lock stays on the file it opened; this copy locks a new file of that name.
    if (replace)
        ::unlink(lockPath_.constData());
    const int file = ::open(lockPath_.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    // The lock ends with the process that holds it, however it ends: no stale file to judge.
    if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
        ::close(file);
        return false;
    }
    lockFile_ = file;
    // Bound at once, so a start that finds the lock finds the socket too.
    listen();
    return true;
}

bool SingleInstance::handOverToRunningCopy()
{
    // Without a private folder the folder cannot be shared safely: this copy runs on its own.
    if (folder_.isEmpty() || takeLock(false))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kAnswerWaitMs) {
        if (sendShowRequest(socketPath_))
            return true;
        // The owner may have ended meanwhile: then this start takes its place.
        if (takeLock(false))
            return false;
        QThread::msleep(kConnectWaitMs);
    }
    // Nobody answers on the lock: its holder is hung. This start goes on rather than end unseen.
    std::fprintf(stderr, "single instance: the lock's holder does not answer; this start takes it over\n");
    takeLock(true);
    return false;
}

bool SingleInstance::listen()
{
    if (listener_ >= 0)
        return true;
    if (lockFile_ < 0)
        return false;
    sockaddr_un address{};
    if (!fillAddress(socketPath_, address))
        return false;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0)
        return false;
    // A socket left by a copy that died (or hung): the lock this copy holds says nobody answers
    // on it any more.
    ::unlink(socketPath_.constData());
    // Created without any access for others, before anybody can connect.
    const mode_t previous = ::umask(0077);
    const bool bound = ::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound || ::listen(socket, 8) != 0) {
        ::close(socket);
        return false;
    }
    socketIdentity_ = fileIdentity(socketPath_);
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
