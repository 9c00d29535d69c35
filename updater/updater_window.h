#pragma once

#include "settings.h"
#include "update_list.h"

#include <QWidget>

class Downloader;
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

    // Runs the window's start: clean-up, self-replacement check, list fetch and comparison.
    // False means the updater ends now without showing anything (nothing to do, no list, or a
    // new updater took over); true means the window is shown and the downloads have begun.
    bool start();

    QTableWidget *grid() const { return grid_; }
    int listedRows() const { return static_cast<int>(rows_.size()); }
    int doneCount() const { return doneCount_; }
    // The status of a listed row (from 0), as the grid shows it.
    QString status(int row) const;

    // Removes the partial downloads of the program folder.
    void removePartialDownloads();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWindow();
    QString fetchSection() const;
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

    QLabel *title_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QTableWidget *grid_ = nullptr;
    QToolButton *closeButton_ = nullptr;
    QLabel *version_ = nullptr;
    QTimer *downloadTimer_ = nullptr;
    QTimer *progressTimer_ = nullptr;
    QTimer *speedTimer_ = nullptr;
    Downloader *downloader_ = nullptr;
};
