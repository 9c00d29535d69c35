#include "webdav_server.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <unistd.h>

WebDavServer::WebDavServer(QString user, QString password) : user_(std::move(user)), password_(std::move(password)) {}

WebDavServer::WebDavServer(Kind kind, QString user, QString password)
    : kind_(kind), user_(std::move(user)), password_(std::move(password))
{
}

WebDavServer::~WebDavServer()
{
    // Members are destroyed after this body, so the process is ended before its temporary folders
    // are removed.
    stop();
}

bool WebDavServer::start()
{
    // The port is chosen only once, so a start after stop() reuses it and url() keeps its value.
    if (port_ == 0) {
        // Listening on port 0 lets the system pick a free port; the probe closes at the end of the
        // block, leaving the port for the server.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        port_ = probe.serverPort();
    }
    return kind_ == Kind::Apache ? startApache() : startRclone();
}

bool WebDavServer::startRclone()
{
    process_ = std::make_unique<QProcess>();
    // Errors go to the test's output while the normal output is discarded.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setStandardOutputFile(QProcess::nullDevice());
    QStringList arguments{QStringLiteral("serve"),
                          QStringLiteral("webdav"),
                          dir_.path(),
                          QStringLiteral("--addr"),
                          QStringLiteral("127.0.0.1:%1").arg(port_),
                          QStringLiteral("--log-level"),
                          QStringLiteral("ERROR")};
    // An empty user means the server asks for no login at all.
    if (!user_.isEmpty())
        arguments << QStringLiteral("--user") << user_ << QStringLiteral("--pass") << password_;
    if (!certificate_.isEmpty())
        arguments << QStringLiteral("--cert") << certificate_ << QStringLiteral("--key") << key_;
    process_->start(QStringLiteral("rclone"), arguments);
    // A started process need not be listening yet, hence the port poll that follows.
    if (!process_->waitForStarted(10000))
        return false;
    return waitForPort();
}

bool WebDavServer::startApache()
{
    const QString conf = conf_.path();
    const QString root = dir_.path();
    // Apache does not serve as root: run by root (CI), its workers run as nobody, so the folders
    // it writes to must be open to them.
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        // In Qt's permission flags, 0x7777 gives read, write and execute to owner, user, group and
        // others.
        for (const QString &folder : {conf, root})
            QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
    }
    // %1 is the conf folder (pid file, log, lock database), %2 the port and %3 the served folder.
    QString text = QStringLiteral("ServerRoot \"%1\"\n"
                                  "ServerName 127.0.0.1\n"
                                  "Listen 127.0.0.1:%2\n"
                                  "PidFile %1/httpd.pid\n"
                                  "ErrorLog %1/error.log\n"
                                  "LogLevel warn\n"
                                  "LoadModule mpm_event_module /usr/lib/apache2/modules/mod_mpm_event.so\n"
                                  "LoadModule authz_core_module /usr/lib/apache2/modules/mod_authz_core.so\n"
                                  "LoadModule dav_module /usr/lib/apache2/modules/mod_dav.so\n"
                                  "LoadModule dav_fs_module /usr/lib/apache2/modules/mod_dav_fs.so\n"
                                  "DAVLockDB %1/DavLock\n"
                                  "DocumentRoot \"%3\"\n")
                       .arg(conf)
                       .arg(port_)
                       .arg(root);
    if (asRoot)
        text += QStringLiteral("User nobody\nGroup nogroup\n");
    // With no user set, every client may read and write.
    QString access = QStringLiteral("  Require all granted\n");
    if (!user_.isEmpty()) {
        text += QStringLiteral("LoadModule authn_core_module /usr/lib/apache2/modules/mod_authn_core.so\n"
                               "LoadModule authn_file_module /usr/lib/apache2/modules/mod_authn_file.so\n"
                               "LoadModule auth_basic_module /usr/lib/apache2/modules/mod_auth_basic.so\n"
                               "LoadModule authz_user_module /usr/lib/apache2/modules/mod_authz_user.so\n");
        QFile users(conf + QStringLiteral("/users"));
        if (!users.open(QIODevice::WriteOnly))
            return false;
        // Writes one line "user:{SHA}" followed by the base64 of the password's SHA-1, the format
        // mod_authn_file reads.
        users.write(user_.toUtf8() + ":{SHA}" +
                    QCryptographicHash::hash(password_.toUtf8(), QCryptographicHash::Sha1).toBase64() + "\n");
        users.close();
        // 0x7744 leaves group and others able to read the file, so workers running as nobody can
        // check logins.
        QFile::setPermissions(users.fileName(), QFileDevice::Permissions(0x7744));
        access = QStringLiteral("  AuthType Basic\n  AuthName sync\n  AuthUserFile %1/users\n  Require valid-user\n")
                     .arg(conf);
    }
    // Dav On is set only for the served folder's Directory block, which also carries the access
    // rules.
    text += QStringLiteral("<Directory \"%1\">\n  Dav On\n%2</Directory>\n").arg(root, access);
    QFile file(conf + QStringLiteral("/httpd.conf"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    file.close();
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedChannels);
    // One process in the foreground (-X): it ends with the test, threads answer in parallel.
    process_->start(QStringLiteral("/usr/sbin/apache2"), {QStringLiteral("-f"), file.fileName(), QStringLiteral("-X")});
    if (!process_->waitForStarted(10000))
        return false;
    return waitForPort();
}

bool WebDavServer::waitForPort()
{
    QElapsedTimer waited;
    waited.start();
    // Tries for up to 15 s; each round waits up to 200 ms to connect, then sleeps 50 ms.
    while (waited.elapsed() < 15000) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
        if (socket.waitForConnected(200))
            return true;
        // A process that has already exited (bad configuration, port taken) ends the wait at once
        // instead of after 15 s.
        if (process_->state() != QProcess::Running)
            return false;
        QThread::msleep(50);
    }
    return false;
}

void WebDavServer::stop()
{
    if (!process_)
        return;
    process_->terminate();
    // If the process ignores terminate() for 5 s, kill() forces it to end.
    if (!process_->waitForFinished(5000)) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    // Resetting makes isRunning() false and lets a second stop() return early.
    process_.reset();
}

bool WebDavServer::isRunning() const
{
    return process_ && process_->state() == QProcess::Running;
}

QString WebDavServer::url() const
{
    // The scheme follows useTls(): https only when a certificate was set.
    return QStringLiteral("%1://127.0.0.1:%2/vintrel")
        .arg(certificate_.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"))
        .arg(port_);
}

QString WebDavServer::errorLog() const
{
    QFile log(conf_.path() + QStringLiteral("/error.log"));
    // Returns an empty string when there is no log file, as with rclone, which writes none there.
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}
