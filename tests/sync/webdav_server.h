#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A real WebDAV server on 127.0.0.1 over a temporary folder, for the life of the object: rclone
// (rclone serve webdav) or Apache with mod_dav (Debian's apache2 binary with a configuration of
// its own: no system configuration, logs and lock database in a temporary folder).
class WebDavServer
{
public:
    enum class Kind { Rclone, Apache };

    WebDavServer(QString user = {}, QString password = {});
    explicit WebDavServer(Kind kind, QString user = {}, QString password = {});
    ~WebDavServer();

    // Serves https with this certificate and key (rclone only); call before start().
    void useTls(const QString &certificateFile, const QString &keyFile)
    {
        certificate_ = certificateFile;
        key_ = keyFile;
    }
    bool start();
    void stop();
    bool isRunning() const;

    Kind kind() const { return kind_; }
    // The sync folder on it (not made yet: the first round makes it).
    QString url() const;
    // The folder the server serves from.
    QString root() const { return dir_.path(); }
    // What the server wrote to its error log (Apache), for failure messages.
    QString errorLog() const;

    static const char *nameOf(Kind kind) { return kind == Kind::Apache ? "Apache" : "rclone"; }

private:
    bool startRclone();
    bool startApache();
    bool waitForPort();

    Kind kind_ = Kind::Rclone;
    QString user_;
    QString password_;
    QString certificate_;
    QString key_;
    QTemporaryDir dir_;
    QTemporaryDir conf_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
};
