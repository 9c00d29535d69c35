#pragma once

#include <QObject>
#include <QString>
#include <map>
#include <sys/types.h>
#include <utility>

class QSocketNotifier;

// One running main program per program folder. The first plain start holds a lock named after
// the folder's canonical path and answers on a local socket of the same name; a later plain start
// from that folder asks it to show its window and ends. Command-line forms do not take part, so
// they run beside a running program.
//
// Lock and socket live in a folder nobody else can write to: $XDG_RUNTIME_DIR when it is this
// user's own and 0700, else data/.instance of the program folder (made 0700). A name in the
// shared temporary folder could be taken first by any local user, who would then stop every
// start. A lock whose holder does not answer within a second is taken over: a start never ends
// without a running copy having been told.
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

    // True when another copy holds the folder and has been asked to show its window: this start
    // should end. False when this copy now holds the folder (or no private folder could be had:
    // then it runs on its own).
    bool handOverToRunningCopy();
    // Answers later starts; handOverToRunningCopy() starts it as soon as it holds the lock.
    bool listen();

    const QString &serverName() const { return serverName_; }
    // The private folder that holds lock and socket; empty when none could be had.
    const QString &folder() const { return folder_; }

signals:
    // Another start from the same folder asked for the window.
    void showRequested();

private:
    bool takeLock(bool replace);
    void acceptConnections();
    void readRequest(int socket);
    void closeClient(int socket);

    QString serverName_;
    QString folder_;
    QByteArray socketPath_;
    QByteArray lockPath_;
    int lockFile_ = -1;
    std::pair<dev_t, ino_t> socketIdentity_{0, 0};
    int listener_ = -1;
    QSocketNotifier *listenerNotifier_ = nullptr;
    struct Client {
        QSocketNotifier *notifier;
        QByteArray received;
    };
    std::map<int, Client> clients_;
};
