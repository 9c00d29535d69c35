#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A real WebDAV server (rclone serve webdav) on 127.0.0.1 over a temporary folder, for the
// life of the object.
class WebDavServer
{
public:
    WebDavServer(QString user = {}, QString password = {});
    ~WebDavServer();

    bool start();
    void stop();
    bool isRunning() const;

    // The sync folder on it (not made yet: the first round makes it).
    QString url() const;
    // The folder the server serves from.
    QString root() const { return dir_.path(); }

private:
    QString user_;
    QString password_;
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
};
