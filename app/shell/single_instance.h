#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <map>
#include <memory>

class QSocketNotifier;

// One running main program per program folder. The first plain start holds a lock named after
// the folder's canonical path and answers on a local socket of the same name; a later plain start
// from that folder asks it to show its window and ends. Command-line forms do not take part, so
// they run beside a running program.
//
// The socket is a plain Unix domain socket, readable and writable by its owner only, that
// answers only processes of the same user: a local socket class would cost the start-up the
// whole network module and its libraries for one line of text.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(const QString &programFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when another copy holds the folder: it has been asked to show its window and this
    // start should end. False when this copy now holds the folder.
    bool handOverToRunningCopy();
    // Starts answering later starts (after handOverToRunningCopy() returned false).
    bool listen();

    const QString &serverName() const { return serverName_; }

signals:
    // Another start from the same folder asked for the window.
    void showRequested();

private:
    void acceptConnections();
    void readRequest(int socket);
    void closeClient(int socket);

    QString serverName_;
    QByteArray socketPath_;
    std::unique_ptr<QLockFile> lock_;
    int listener_ = -1;
    QSocketNotifier *listenerNotifier_ = nullptr;
    struct Client {
        QSocketNotifier *notifier;
        QByteArray received;
    };
    std::map<int, Client> clients_;
};
