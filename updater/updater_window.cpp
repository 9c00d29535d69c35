#include "updater_window.h"

#include "downloader.h"
#include "http.h"
#include "notifier.h"
#include "programfolder.h"
#include "replace.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace {

constexpr int kDownloadTickMs = 100;
constexpr int kProgressTickMs = 30;
constexpr int kSpeedTickMs = 1000;
constexpr int kColumns = 8;

QIcon closeIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(200, 40, 40), 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(8, 8, 24, 24);
    painter.drawLine(24, 8, 8, 24);
    return QIcon(pixmap);
}

QString ingName(const QString &path)
{
    return path + QStringLiteral(".ing");
}

} // namespace

UpdaterWindow::UpdaterWindow(const Settings &settings, Notifier &notifier, QWidget *parent)
    : QWidget(parent), settings_(settings), notifier_(notifier), folder_(QDir::currentPath())
{
    buildWindow();
}

UpdaterWindow::~UpdaterWindow()
{
    stopDownloads();
    removePartialDownloads();
}

void UpdaterWindow::buildWindow()
{
    setObjectName(QStringLiteral("窗口_自动升级"));
    setWindowTitle(QStringLiteral("自动升级"));
    setFixedSize(452, 272);

    title_ = new QLabel(QStringLiteral("Vintrel系统自动升级"), this);
    title_->setObjectName(QStringLiteral("标签_下载速度"));
    title_->setGeometry(0, 0, 448, 40);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("进度条1"));
    progress_->setGeometry(0, 40, 448, 16);
    progress_->setRange(0, 100);
    progress_->setValue(0);

    grid_ = new QTableWidget(this);
    grid_->setObjectName(QStringLiteral("高表下载"));
    grid_->setGeometry(8, 56, 424, 216);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();

    closeButton_ = new QToolButton(this);
    closeButton_->setObjectName(QStringLiteral("按钮关闭"));
    closeButton_->setGeometry(408, 6, 32, 32);
    closeButton_->setIcon(closeIcon());
    closeButton_->setIconSize(QSize(24, 24));
    closeButton_->setAutoRaise(true);
    connect(closeButton_, &QToolButton::clicked, this, [this] {
        stopDownloads();
        removePartialDownloads();
        close();
    });

    version_ = new QLabel(QStringLiteral("V20140326.1"), this);
    version_->setObjectName(QStringLiteral("标签1"));
    version_->setGeometry(350, 229, 80, 24);
    version_->raise();
    closeButton_->raise();

    downloadTimer_ = new QTimer(this);
    downloadTimer_->setObjectName(QStringLiteral("时钟_下载"));
    connect(downloadTimer_, &QTimer::timeout, this, &UpdaterWindow::onDownloadTick);
    progressTimer_ = new QTimer(this);
    progressTimer_->setObjectName(QStringLiteral("时钟_下载进度"));
    connect(progressTimer_, &QTimer::timeout, this, &UpdaterWindow::onProgressTick);
    // Kept for the speed display the title label once had; its ticks change nothing.
    speedTimer_ = new QTimer(this);
    speedTimer_->setObjectName(QStringLiteral("时钟_下载速度"));

    downloader_ = new Downloader(this);
    connect(downloader_, &Downloader::lengthKnown, this, &UpdaterWindow::onLengthKnown);
    connect(downloader_, &Downloader::progressed, this, &UpdaterWindow::onProgressed);
    connect(downloader_, &Downloader::finished, this, &UpdaterWindow::onFinished);
}

bool UpdaterWindow::start()
{
    removePartialDownloads();

    const HandOver handOver =
        handOverToWaitingCopy(QStringLiteral("update更新BAT"), programFileName(QStringLiteral("update")));
    if (handOver == HandOver::ScriptNotWritten)
        notifier_.message(QStringLiteral("写文件.\\update更新BAT.bat失败"));
    if (handOver != HandOver::NothingWaiting)
        return false;

    const QString section = fetchSection();
    if (section == extractionFailedText())
        return false;

    rows_ = listDownloads(folder_, parseUpdateRecords(section));
    fillGrid();
    if (rows_.isEmpty())
        return false;

    show();
    if (autoAnswerEnabled())
        printAutoAnswerLine("window", windowTitle());
    downloadTimer_->start(kDownloadTickMs);
    return true;
}

QString UpdaterWindow::fetchSection() const
{
    const QStringList sources = {settings_.value(QStringLiteral("web/update_list_url")),
                                 settings_.value(QStringLiteral("web/update_list_fallback_url"))};
    for (const QString &url : sources) {
        if (url.isEmpty())
            continue;
        const HttpResponse response = httpGet(url);
        if (!response.ok)
            continue;
        const QString section = extractUpdateSection(decodeListPage(response.body));
        if (section != extractionFailedText())
            return section;
    }
    return extractionFailedText();
}

void UpdaterWindow::fillGrid()
{
    grid_->setGeometry(1, grid_->y(), width(), grid_->height());
    grid_->setColumnCount(kColumns);
    grid_->setHorizontalHeaderLabels({QStringLiteral("文件名"), QStringLiteral("状态"), QString(), QString(), QString(),
                                      QString(), QString(), QString()});
    const int gridWidth = grid_->width();
    grid_->setColumnWidth(0, gridWidth * 3 / 4 - 2);
    grid_->setColumnWidth(1, gridWidth / 4 - 4);
    for (int column = 2; column < kColumns; ++column)
        grid_->setColumnHidden(column, true);

    grid_->setRowCount(static_cast<int>(rows_.size()));
    for (int row = 0; row < rows_.size(); ++row) {
        const DownloadRow &entry = rows_.at(row);
        const QString cells[kColumns] = {entry.file,        entry.status, entry.fullPath, entry.address,
                                         entry.removedPath, entry.md5,    entry.note,     entry.extraPath};
        for (int column = 0; column < kColumns; ++column)
            grid_->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
}

QString UpdaterWindow::status(int row) const
{
    const QTableWidgetItem *item = grid_->item(row, 1);
    return item ? item->text() : QString();
}

void UpdaterWindow::setStatus(int row, const QString &status)
{
    rows_[row].status = status;
    if (QTableWidgetItem *item = grid_->item(row, 1))
        item->setText(status);
}

void UpdaterWindow::onDownloadTick()
{
    if (closing_ || doneCount_ >= rows_.size()) {
        downloadTimer_->stop();
        return;
    }
    const QString current = status(doneCount_);
    if (current == statusFailed() || current == statusFinished()) {
        ++doneCount_;
        if (doneCount_ == rows_.size()) {
            downloadTimer_->stop();
            // Without anyone at the screen the finished window would wait forever for its close.
            if (autoAnswerEnabled())
                close();
            return;
        }
    }
    // The component refuses a task while one runs, so this starts a download only when idle.
    startDownload(doneCount_);
}

void UpdaterWindow::startDownload(int row)
{
    if (downloader_->isBusy())
        return;
    const DownloadRow &entry = rows_.at(row);
    QDir().mkpath(QFileInfo(entry.fullPath).absolutePath());
    if (!downloader_->start(row, entry.address.trimmed(), ingName(entry.fullPath)))
        return;
    totalLength_ = 0;
    doneLength_ = 0;
    progressTimer_->start(kProgressTickMs);
    speedTimer_->start(kSpeedTickMs);
}

void UpdaterWindow::onLengthKnown(int row, qint64 total)
{
    Q_UNUSED(row);
    totalLength_ = static_cast<double>(total);
}

void UpdaterWindow::onProgressed(int row, qint64 done, qint64 total)
{
    Q_UNUSED(row);
    doneLength_ = done;
    if (total > 0)
        totalLength_ = static_cast<double>(total);
}

void UpdaterWindow::onProgressTick()
{
    // Until the length is known there is nothing to show.
    if (totalLength_ <= 0)
        return;
    const int value = static_cast<int>(std::lround(static_cast<double>(doneLength_) / totalLength_ * 100.0));
    progress_->setValue(qBound(progress_->minimum(), value, progress_->maximum()));
    if (progress_->value() >= progress_->maximum()) {
        progress_->setValue(progress_->minimum());
        progressTimer_->stop();
        speedTimer_->stop();
    }
}

void UpdaterWindow::onFinished(int row, bool ok, const QString &md5, const QString &error)
{
    Q_UNUSED(error);
    if (closing_ || row < 0 || row >= rows_.size())
        return;
    const DownloadRow &entry = rows_.at(row);
    const QString partial = ingName(entry.fullPath);
    progressTimer_->stop();
    speedTimer_->stop();
    progress_->setValue(progress_->minimum());
    // Only a file whose digest is the listed one is stored under its name: anything else could
    // be a broken or foreign program that the next start would run.
    if (ok && md5 == entry.md5) {
        QFile::remove(entry.fullPath);
        if (QFile::rename(partial, entry.fullPath)) {
            setStatus(row, statusFinished());
            return;
        }
    }
    setStatus(row, statusFailed());
    QFile::remove(partial);
    QFile::remove(entry.fullPath);
}

void UpdaterWindow::stopDownloads()
{
    closing_ = true;
    downloadTimer_->stop();
    progressTimer_->stop();
    speedTimer_->stop();
    downloader_->stop();
}

void UpdaterWindow::removePartialDownloads()
{
    const QDir dir(folder_);
    for (const QString &name : dir.entryList({QStringLiteral("*.ing")}, QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
    // Files listed in sub-folders keep their partial downloads beside them.
    for (const DownloadRow &entry : std::as_const(rows_))
        QFile::remove(ingName(entry.fullPath));
}

void UpdaterWindow::closeEvent(QCloseEvent *event)
{
    stopDownloads();
    removePartialDownloads();
    event->accept();
}
