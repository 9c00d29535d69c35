#include "webdav_server.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

WebDavServer::WebDavServer(QString user, QString password) : user_(std::move(user)), password_(std::move(password)) {}

WebDavServer::~WebDavServer()
{
    stop();
}

bool WebDavServer::start()
{
    if (port_ == 0) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        port_ = probe.serverPort();
    }
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setStandardOutputFile(QProcess::nullDevice());
    QStringList arguments{QStringLiteral("serve"),
                          QStringLiteral("webdav"),
                          dir_.path(),
                          QStringLiteral("--addr"),
                          QStringLiteral("127.0.0.1:%1").arg(port_),
                          QStringLiteral("--log-level"),
                          QStringLiteral("ERROR")};
    if (!user_.isEmpty())
        arguments << QStringLiteral("--user") << user_ << QStringLiteral("--pass") << password_;
    process_->start(QStringLiteral("rclone"), arguments);
    if (!process_->waitForStarted(10000))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 15000) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
        if (socket.waitForConnected(200))
            return true;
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
    if (!process_->waitForFinished(5000)) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    process_.reset();
}

bool WebDavServer::isRunning() const
{
    return process_ && process_->state() == QProcess::Running;
}

QString WebDavServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/vintrel").arg(port_);
}
