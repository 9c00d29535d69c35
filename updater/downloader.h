#pragma once

#include <QObject>
#include <QThread>

#include <atomic>

// The updater's download component: one download at a time on a thread of its own. Everything
// it learns reaches the GUI thread as queued signals; the GUI thread never shares its state.
class Downloader : public QObject
{
    Q_OBJECT

public:
    explicit Downloader(QObject *parent = nullptr);
    ~Downloader() override;

    // False while a download runs: the component takes one task at a time.
    bool start(int row, const QString &address, const QString &localFile);
    bool isBusy() const { return busy_; }
    // Stops the running download, if any, and waits until its file is closed.
    void stop();

signals:
    void lengthKnown(int row, qint64 total);
    void progressed(int row, qint64 done, qint64 total);
    // ok: the whole file is in localFile, with md5 its digest (upper-case hexadecimal).
    void finished(int row, bool ok, const QString &md5, const QString &error);

private:
    QThread thread_;
    QObject *worker_;
    bool busy_ = false;
    std::atomic<bool> cancel_{false};
};
