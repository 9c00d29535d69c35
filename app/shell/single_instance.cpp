#include "shell/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace {

const QByteArray kShowRequest = "show\n";
// The running copy takes the lock before it listens; a start that comes in between waits this
// long for the socket before it gives up (and still ends: the folder is taken).
constexpr int kConnectAttempts = 20;
constexpr int kConnectWaitMs = 250;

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

} // namespace

SingleInstance::SingleInstance(const QString &programFolder, QObject *parent)
    : QObject(parent), serverName_(instanceName(programFolder))
{
    lock_ = std::make_unique<QLockFile>(QDir(QDir::tempPath()).filePath(serverName_ + QStringLiteral(".lock")));
    // Held for the program's whole life: only a dead owner makes it stale, never its age.
    lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOverToRunningCopy()
{
    if (lock_->tryLock(0))
        return false;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(serverName_);
        if (socket.waitForConnected(kConnectWaitMs)) {
            socket.write(kShowRequest);
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(1000);
            return true;
        }
        // The owner may have ended meanwhile: then this start takes its place.
        if (lock_->tryLock(0))
            return false;
        QThread::msleep(kConnectWaitMs);
    }
    return true;
}

bool SingleInstance::listen()
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server_->nextPendingConnection()) {
            // The other start writes one line and leaves; its line may come with the hang-up.
            auto answer = [this, socket] {
                if (socket->property("answered").toBool() || !socket->canReadLine())
                    return;
                socket->setProperty("answered", true);
                // Announced once the socket's handler has returned: showing the window may run the
                // login's own event loop, in which this socket is hung up and deleted.
                if (socket->readLine() == kShowRequest)
                    QMetaObject::invokeMethod(this, &SingleInstance::showRequested, Qt::QueuedConnection);
            };
            connect(socket, &QLocalSocket::readyRead, this, answer);
            connect(socket, &QLocalSocket::disconnected, this, [socket, answer] {
                answer();
                socket->deleteLater();
            });
            answer();
        }
    });
    if (server_->listen(serverName_))
        return true;
    // A socket left by a copy that died; the lock says nobody answers on it any more.
    QLocalServer::removeServer(serverName_);
    return server_->listen(serverName_);
}
