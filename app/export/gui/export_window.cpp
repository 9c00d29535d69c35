/*
 * A dialog that asks what to export, over which dates and to which file, and then runs the export
 * without blocking the window. start checks the input, makes a fresh cancel flag and a progress
 * dialog, and runs the export on a QtConcurrent pool thread with a Connection of its own. The
 * export's progress callback posts showProgress to the GUI thread, and it returns false once the
 * flag is set. The future watcher's finished signal hands the failure text to finish on the GUI
 * thread. finish closes the progress dialog, reports the outcome and emits exportEnded.
 */
#include "export/gui/export_window.h"

#include "common/notifier.h"
#include "export/export_pdf.h"
#include "store/connection.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The values follow the order of the items that the constructor adds to kind_, so a current index
// is a Kind.
enum Kind { DiaryMarkdown, DiaryHtml, DiaryPdf, HabitsCsv, GoalTreeMarkdown };

// The format of a date-range kind; none for the goal tree, which has no dates.
std::optional<Export::Format> formatOf(int kind)
{
    switch (kind) {
    case DiaryMarkdown:
        return Export::Format::Markdown;
    case DiaryHtml:
        return Export::Format::Html;
    case DiaryPdf:
        return Export::Format::Pdf;
    case HabitsCsv:
        return Export::Format::Csv;
    default:
        return std::nullopt;
    }
}

QString suffixOf(int kind)
{
    switch (kind) {
    case DiaryHtml:
        return QStringLiteral(".html");
    case DiaryPdf:
        return QStringLiteral(".pdf");
    case HabitsCsv:
        return QStringLiteral(".csv");
    default:
        return QStringLiteral(".md");
    }
}

} // namespace

ExportWindow::ExportWindow(QString databasePath, DatabaseKey key, const QDate &today, Notifier &notifier,
                           QWidget *parent)
    : QDialog(parent), databasePath_(std::move(databasePath)), key_(std::move(key)), today_(today), notifier_(notifier)
{
    setObjectName(QStringLiteral("导出窗口"));
    setWindowTitle(QStringLiteral("导出"));

    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("导出内容"));
    kind_->addItems({QStringLiteral("晨间日记（Markdown）"), QStringLiteral("晨间日记（HTML）"),
                     QStringLiteral("晨间日记（PDF）"), QStringLiteral("习惯执行情况（CSV）"),
                     QStringLiteral("目标树（Markdown）")});
    // The range starts on 1 January of today's year and ends today.
    from_ = new QDateEdit(QDate(today.year(), 1, 1), this);
    from_->setObjectName(QStringLiteral("开始日期"));
    to_ = new QDateEdit(today, this);
    to_->setObjectName(QStringLiteral("结束日期"));
    for (QDateEdit *edit : {from_, to_}) {
        edit->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        edit->setCalendarPopup(true);
    }
    file_ = new QLineEdit(this);
    file_->setObjectName(QStringLiteral("导出文件"));
    auto *browse = new QPushButton(QStringLiteral("选择…"), this);
    connect(browse, &QPushButton::clicked, this, &ExportWindow::browse);
    // The goal tree export takes no dates, so the date edits are disabled for it.
    connect(kind_, &QComboBox::currentIndexChanged, this, [this](int kind) {
        from_->setEnabled(kind != GoalTreeMarkdown);
        to_->setEnabled(kind != GoalTreeMarkdown);
    });

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *run = buttons->addButton(QStringLiteral("导出"), QDialogButtonBox::AcceptRole);
    run->setObjectName(QStringLiteral("导出"));
    buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    // The accept button calls start and does not close the dialog, so the dialog stays open while
    // the export runs.
    connect(buttons, &QDialogButtonBox::accepted, this, &ExportWindow::start);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *fileLine = new QHBoxLayout;
    fileLine->addWidget(file_, 1);
    fileLine->addWidget(browse);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("内容"), kind_);
    form->addRow(QStringLiteral("从"), from_);
    form->addRow(QStringLiteral("到"), to_);
    form->addRow(QStringLiteral("文件"), fileLine);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

ExportWindow::~ExportWindow()
{
    // Sets the flag so the export's next progress call returns false. The pool thread holds its
    // own copy of the shared flag, so the flag outlives the window.
    if (cancelled_)
        cancelled_->store(true);
}

void ExportWindow::browse()
{
    const QString file =
        QFileDialog::getSaveFileName(this, QStringLiteral("导出到"),
                                     QDir::home().filePath(QStringLiteral("导出") + suffixOf(kind_->currentIndex())));
    if (!file.isEmpty())
        file_->setText(file);
}

void ExportWindow::start()
{
    // Only one export runs at a time. finish clears the flag.
    if (running_)
        return;
    const QString file = file_->text().trimmed();
    if (file.isEmpty()) {
        notifier_.message(QStringLiteral("请指定导出的文件"));
        return;
    }
    const QDate from = from_->date();
    const QDate to = to_->date();
    // This check runs for every kind, the goal tree included.
    if (from > to) {
        notifier_.message(QStringLiteral("开始日期不能晚于结束日期"));
        return;
    }
    running_ = true;
    // Each run gets a new flag, so the cancel of an earlier run does not stop this one.
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    // A range of 0 to 0 shows a busy indicator until the first showProgress sets the maximum.
    progress_ = new QProgressDialog(QStringLiteral("正在导出……"), QStringLiteral("取消"), 0, 0, this);
    progress_->setObjectName(QStringLiteral("导出进度"));
    progress_->setWindowModality(Qt::NonModal);
    progress_->setMinimumDuration(0);
    connect(progress_, &QProgressDialog::canceled, this, [cancelled = cancelled_] { cancelled->store(true); });
    progress_->show();

    // Becomes null if the window is destroyed while the export is still running.
    QPointer<ExportWindow> self(this);
    const int kind = kind_->currentIndex();
    auto *watcher = new QFutureWatcher<QString>(this);
    // The watcher belongs to this window, so finish runs on the GUI thread with the pool thread's
    // return value: empty on success, otherwise the failure text.
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher] {
        finish(watcher->result());
        watcher->deleteLater();
    });
    // Everything the pool thread needs is copied into the lambda, so it never touches the widgets.
    watcher->setFuture(QtConcurrent::run([path = databasePath_, key = key_, kind, from, to, today = today_, file,
                                          cancelled = cancelled_, self]() -> QString {
        Connection connection(QStringLiteral("导出"));
        if (!connection.connect(path, key))
            return QString(QStringLiteral("导出.数据库连接失败:") + connection.errorText());
        const Export::Progress progress = [cancelled, self](int done, int total) {
            // A queued call, so showProgress runs on the GUI thread. The self check drops it if
            // the window has gone by then.
            QMetaObject::invokeMethod(
                self,
                [self, done, total] {
                    if (self)
                        self->showProgress(done, total);
                },
                Qt::QueuedConnection);
            return !cancelled->load();
        };
        const std::optional<Export::Format> format = formatOf(kind);
        const StoreStatus status = format ? Export::exportRange(connection, *format, from, to, today, file, progress)
                                          : Export::exportGoalTree(connection, file);
        // An empty string means that the export was written.
        return status ? QString() : status.failure().text();
    }));
}

void ExportWindow::showProgress(int done, int total)
{
    // The progress dialog is already gone once finish has run, so a progress call that arrives
    // late is ignored.
    if (!progress_)
        return;
    progress_->setMaximum(total);
    progress_->setValue(done);
}

void ExportWindow::finish(const QString &failure)
{
    running_ = false;
    if (progress_) {
        progress_->hide();
        progress_->deleteLater();
        progress_ = nullptr;
    }
    if (failure.isEmpty()) {
        notifier_.message(QStringLiteral("导出完成：") + file_->text().trimmed(), Notifier::Icon::Information);
    } else if (failure != Export::cancelledText()) {
        notifier_.message(failure, Notifier::Icon::Error);
    }
    emit exportEnded(failure.isEmpty());
}
