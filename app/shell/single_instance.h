#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

// One running main program per program folder. The first plain start holds a lock named after
// the folder's canonical path and answers on a local socket of the same name; a later plain start
// from that folder asks it to show its window and ends. Command-line forms do not take part, so
// they run beside a running program.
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
    void readRequest();

    QString serverName_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer *server_ = nullptr;
};
