#pragma once

#include "common/settings.h"
#include "updater/update_list.h"

#include <QDateTime>
#include <QWidget>

#include <memory>
#include <optional>

class Downloader;
class QLockFile;
class Notifier;
class QLabel;
class QProgressBar;
class QTableWidget;
class QTimer;
class QToolButton;

// The window "自动升级": lists the files that changed and downloads them one at a time in grid
// order, with a progress bar and a status per file.
class UpdaterWindow : public QWidget
{
    Q_OBJECT

public:
    UpdaterWindow(const Settings &settings, Notifier &notifier, QWidget *parent = nullptr);
    ~UpdaterWindow() override;

    // Runs the window's start: one-copy check, clean-up, self-replacement check, then the list
    // is fetched in the background. False means the updater ends now (another copy runs, or a
    // new updater took over). True means the list is on its way: afterwards either the window
    // shows (downloads, or a line saying why nothing changes) or nothingToDo() is emitted.
    bool start();
    // True from start() until the list has been fetched and compared.
    bool isListing() const { return listing_; }
    // True once the run found nothing to show and the program is to end.
    bool foundNothingToDo() const { return nothingToDo_; }
    // The line that says why the run changes nothing (empty when there is none).
    QString note() const;

    QTableWidget *grid() const { return grid_; }
    int listedRows() const { return static_cast<int>(rows_.size()); }
    int doneCount() const { return doneCount_; }
    // The status of a listed row (from 0), as the grid shows it.
    QString status(int row) const;

    // Removes the partial downloads of the program folder.
    void removePartialDownloads();

signals:
    // The list had nothing for this folder (or there was no list): the updater ends unseen.
    void nothingToDo();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct ListFetch;
    void buildWindow();
    static ListFetch fetchList(const QStringList &sources, const QString &publicKey,
                               const std::optional<QDateTime> &newestTaken);
    void onListFetched(const ListFetch &fetch);
    void endWithoutWindow();
    void showWindow();
    void fillGrid();
    void setStatus(int row, const QString &status);

    void onDownloadTick();
    void onProgressTick();
    void startDownload(int row);
    void onLengthKnown(int row, qint64 total);
    void onProgressed(int row, qint64 done, qint64 total);
    void onFinished(int row, bool ok, const QString &md5, const QString &error);
    void stopDownloads();

    const Settings &settings_;
    Notifier &notifier_;
    QString folder_;
    QList<DownloadRow> rows_;
    int doneCount_ = 0;
    double totalLength_ = 0;
    qint64 doneLength_ = 0;
    bool closing_ = false;
    bool listing_ = false;
    bool nothingToDo_ = false;
    std::unique_ptr<QLockFile> lock_;

    QLabel *title_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QTableWidget *grid_ = nullptr;
    QToolButton *closeButton_ = nullptr;
    QLabel *version_ = nullptr;
    QLabel *note_ = nullptr;
    QTimer *downloadTimer_ = nullptr;
    QTimer *progressTimer_ = nullptr;
    QTimer *speedTimer_ = nullptr;
    Downloader *downloader_ = nullptr;
};
