#include "updater/updater_window.h"

#include "common/async.h"
#include "common/files.h"
#include "common/http.h"
#include "common/notifier.h"
#include "common/programfolder.h"
#include "common/safe_save.h"
#include "platform/replace.h"
#include "updater/downloader.h"
#include "updater/list_signature.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLockFile>
#include <QPainter>
#include <QProgressBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <optional>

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

// Two copies in one folder would remove each other's partial downloads and write the same files.
QString lockFileName()
{
    return QStringLiteral("update.lock");
}

// A list page or its signature is a page, not a download: it comes whole within half a minute.
HttpOptions pageOptions(qint64 maxBytes)
{
    HttpOptions options;
    options.connectTimeoutMs = 10000;
    options.totalTimeoutMs = 30000;
    options.maxBodyBytes = maxBytes;
    return options;
}

constexpr qint64 kSignatureLimitBytes = 4096;

// The signing time of the newest list this install took, kept where no list can reach (lists
// never write into data/) and readable by its owner only.
QString stampFile(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("data/update-list.stamp"));
}

// None when no stamped list was ever taken. A file that is there but unreadable still says one
// was: unstamped lists stay refused.
std::optional<QDateTime> newestTakenStamp(const QString &folder)
{
    QFile file(stampFile(folder));
    if (!file.exists())
        return std::nullopt;
    QDateTime newest;
    if (file.open(QIODevice::ReadOnly))
        newest = stampTimeFrom(QString::fromLatin1(file.read(64).trimmed()));
    return newest.isValid() ? newest : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}

void rememberTakenStamp(const QString &folder, const QDateTime &signedAt)
{
    const std::optional<QDateTime> newest = newestTakenStamp(folder);
    if (newest && *newest >= signedAt)
        return;
    QDir(folder).mkpath(QStringLiteral("data"));
    SafeSaveFile file(stampFile(folder));
    const QByteArray text = stampTimeText(signedAt).toLatin1() + '\n';
    if (!file.open() || file.device()->write(text) != text.size() || !file.commit())
        qWarning("update list: the signing time could not be kept: %s", qPrintable(file.errorString()));
}

QString freshnessNote(ListFreshness freshness)
{
    switch (freshness) {
    case ListFreshness::Older:
        return QStringLiteral("更新列表比上次采用的旧,本次不做任何更改");
    case ListFreshness::Expired:
        return QStringLiteral("更新列表已过期,本次不做任何更改");
    case ListFreshness::Unstamped:
        return QStringLiteral("更新列表没有签名时间,本次不做任何更改");
    case ListFreshness::Fresh:
        break;
    }
    return {};
}

} // namespace

struct UpdaterWindow::ListFetch {
    QString section = extractionFailedText();
    QString note;       // why no list was taken although one was there
    QDateTime signedAt; // the signing time of the list taken, when it has one
};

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

    // One line over the empty grid for a run that changes nothing on purpose.
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("标签_提示"));
    note_->setGeometry(8, 80, 424, 24);
    note_->setAlignment(Qt::AlignCenter);
    note_->hide();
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
    lock_ = std::make_unique<QLockFile>(QDir(folder_).filePath(lockFileName()));
    // Only a lock whose process is gone is stale; a long download keeps its lock however old.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        lock_.reset();
        notifier_.message(QStringLiteral("自动升级程序已在运行,本次不再升级"));
        return false;
    }

    removePartialDownloads();

    const HandOverResult handOver =
        handOverToWaitingCopy(QStringLiteral("update更新BAT"), programFileName(QStringLiteral("update")),
                              [this] { notifier_.message(QStringLiteral("写文件.\\update更新BAT.bat失败")); });
    if (handOver.outcome == HandOver::BadEntry)
        notifier_.message(badWaitingCopyText(handOver));
    else if (handOver.outcome != HandOver::NothingWaiting)
        return false;

    // The pages may take up to their time-outs: the GUI thread stays free meanwhile.
    listing_ = true;
    const QStringList sources = {settings_.value(QStringLiteral("web/update_list_url")),
                                 settings_.value(QStringLiteral("web/update_list_fallback_url"))};
    const QString publicKey = settings_.value(QStringLiteral("update/public_key"));
    const std::optional<QDateTime> newestTaken = newestTakenStamp(folder_);
    // Delivered only while the window lives; quitting never waits for the pages.
    Async::run(
        this, [sources, publicKey, newestTaken] { return fetchList(sources, publicKey, newestTaken); },
        [this](const ListFetch &fetch) { onListFetched(fetch); }, &Async::unwaitedPool());
    return true;
}

UpdaterWindow::ListFetch UpdaterWindow::fetchList(const QStringList &sources, const QString &publicKey,
                                                  const std::optional<QDateTime> &newestTaken)
{
    ListFetch fetch;
    for (const QString &url : sources) {
        if (url.isEmpty())
            continue;
        const HttpResponse response = httpGet(url, pageOptions(kPageLimitBytes));
        if (!response.ok)
            continue;
        const QString section = extractUpdateSection(decodeListPage(response.body));
        if (section == extractionFailedText())
            continue;
        // With a publisher's key set, a list counts only with its signature: its digests are what
        // decides which programs run here next.
        if (!publicKey.isEmpty()) {
            const HttpResponse signature = httpGet(url + QStringLiteral(".sig"), pageOptions(kSignatureLimitBytes));
            const QByteArray signatureText = signature.ok && signature.status == 200 ? signature.body : QByteArray();
            const StampedSignature check = checkStampedListSignature(response.body, signatureText, publicKey);
            if (check.result == ListSignature::Missing) {
                fetch.note = QStringLiteral("更新列表没有签名,本次不做任何更改");
                continue;
            }
            if (check.result == ListSignature::Invalid) {
                fetch.note = QStringLiteral("更新列表的签名不符,本次不做任何更改");
                continue;
            }
            // A list the publisher signed once stays signed: a server or a mirror that kept an
            // old one could otherwise take this install back to older programs, or hold it there.
            const ListFreshness freshness = judgeListStamp(check.stamp, newestTaken, QDateTime::currentDateTimeUtc());
            if (freshness != ListFreshness::Fresh) {
                fetch.note = freshnessNote(freshness);
                continue;
            }
            fetch.signedAt = check.stamp.signedAt;
        }
        fetch.section = section;
        fetch.note.clear();
        return fetch;
    }
    return fetch;
}

void UpdaterWindow::onListFetched(const ListFetch &fetch)
{
    listing_ = false;
    if (fetch.section == extractionFailedText()) {
        if (fetch.note.isEmpty()) {
            endWithoutWindow();
            return;
        }
        fillGrid();
        note_->setText(fetch.note);
        note_->show();
        showWindow();
        if (autoAnswerEnabled()) {
            printAutoAnswerLine("note", fetch.note);
            close();
        }
        return;
    }

    if (fetch.signedAt.isValid())
        rememberTakenStamp(folder_, fetch.signedAt);
    rows_ = listDownloads(folder_, parseUpdateRecords(fetch.section));
    // Partial files an earlier run left beside listed files in sub-folders would make the
    // exclusive creation fail.
    removePartialDownloads();
    fillGrid();
    if (rows_.isEmpty()) {
        endWithoutWindow();
        return;
    }
    showWindow();
    downloadTimer_->start(kDownloadTickMs);
}

void UpdaterWindow::endWithoutWindow()
{
    nothingToDo_ = true;
    emit nothingToDo();
}

void UpdaterWindow::showWindow()
{
    show();
    if (autoAnswerEnabled())
        printAutoAnswerLine("window", windowTitle());
}

QString UpdaterWindow::note() const
{
    return note_->isHidden() ? QString() : note_->text();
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
            // Files the new release no longer has go only once all of it has arrived intact: a
            // run that failed anywhere keeps the installed program whole.
            const bool allArrived = std::all_of(rows_.cbegin(), rows_.cend(),
                                                [](const DownloadRow &row) { return row.status == statusFinished(); });
            if (allArrived)
                removeReplacedFiles(folder_, rows_);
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
    // be a broken or foreign program that the next start would run. The name is checked once
    // more here: a link planted on the way while the file came would send it elsewhere.
    const bool placeIsOurs = staysInsideFolder(folder_, entry.file) && !isUserDataName(folder_, entry.file);
    if (ok && md5 == entry.md5 && placeIsOurs) {
        const QFileInfo target(entry.fullPath);
        const QFileInfo downloaded(partial);
        if (!target.isSymLink() && !target.isDir() && !downloaded.isSymLink() && downloaded.isFile()) {
            QFile::remove(entry.fullPath);
            if (QFile::rename(partial, entry.fullPath)) {
                setStatus(row, statusFinished());
                return;
            }
        }
    }
    setStatus(row, statusFailed());
    if (!placeIsOurs)
        return;
    QFile::remove(partial);
    if (!QFileInfo(entry.fullPath).isDir())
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
    // Without the lock the partial files belong to the copy that holds it.
    if (!lock_)
        return;
    const QDir dir(folder_);
    for (const QString &name : dir.entryList({QStringLiteral("*.ing")}, QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
    // Files listed in sub-folders keep their partial downloads beside them.
    // A link at such a name is none of ours: it stays, and the download there fails.
    for (const DownloadRow &entry : std::as_const(rows_)) {
        const QFileInfo partial(ingName(entry.fullPath));
        if (staysInsideFolder(folder_, entry.file) && !partial.isSymLink() && partial.isFile())
            QFile::remove(partial.filePath());
    }
}

void UpdaterWindow::closeEvent(QCloseEvent *event)
{
    stopDownloads();
    removePartialDownloads();
    event->accept();
}
