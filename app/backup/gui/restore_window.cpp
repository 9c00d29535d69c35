/*
 * Offers a window for choosing the copy to restore and runs the work that needs a pool thread. The
 * constructor fills a list with the rotating backups and the safety copies, each entry holding its
 * path. The user can also type or browse for any other file. If the caller gave a key through
 * checkBeforeAccepting, accepting first runs Backup::checkCopy under waitWithProgress, and only a
 * passed check closes the window, leaving the checked copy in checked_. backUpNow runs
 * Backup::backUpTo on the pool and reports the result through the Notifier once it finishes.
 */
#include "backup/gui/restore_window.h"

#include "backup/backup.h"
#include "common/notifier.h"
#include "store/database_key.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>

RestoreWindow::RestoreWindow(const QString &databasePath, QWidget *parent)
    : QDialog(parent), databasePath_(databasePath)
{
    setObjectName(QStringLiteral("恢复窗口"));
    setWindowTitle(QStringLiteral("恢复备份"));
    resize(520, 320);

    backups_ = new QListWidget(this);
    backups_->setObjectName(QStringLiteral("备份列表"));
    // The rotating backups, then the copies earlier restores kept (the way to undo one).
    for (const Backup::Candidate &candidate :
         Backup::rotatingBackups(databasePath) + Backup::safetyCopies(databasePath)) {
        auto *entry = new QListWidgetItem(candidate.name + QStringLiteral("  ") +
                                              candidate.written.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                          backups_);
        // chosenFile reads this path back from the current item, so the displayed label is never
        // parsed.
        entry->setData(Qt::UserRole, candidate.path);
    }
    // With the first entry preselected, pressing 恢复 without touching the list restores that entry.
    if (backups_->count() > 0)
        backups_->setCurrentRow(0);

    file_ = new QLineEdit(this);
    file_->setObjectName(QStringLiteral("备份文件"));
    file_->setPlaceholderText(QStringLiteral("或者指定其他备份文件"));
    auto *browse = new QPushButton(QStringLiteral("选择文件…"), this);
    browse->setObjectName(QStringLiteral("选择文件"));
    connect(browse, &QPushButton::clicked, this, &RestoreWindow::browse);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *restore = buttons->addButton(QStringLiteral("恢复"), QDialogButtonBox::AcceptRole);
    restore->setObjectName(QStringLiteral("恢复"));
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("取消"));
    // Accepting goes through acceptIfChosen rather than accept, so an empty choice or a refused
    // file keeps the window open.
    connect(buttons, &QDialogButtonBox::accepted, this, &RestoreWindow::acceptIfChosen);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    verdict_ = new QLabel(this);
    verdict_->setObjectName(QStringLiteral("检查结果"));
    verdict_->setWordWrap(true);
    verdict_->hide();

    auto *fileLine = new QHBoxLayout;
    fileLine->addWidget(file_, 1);
    fileLine->addWidget(browse);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("自动备份和恢复前的数据库："), this));
    layout->addWidget(backups_, 1);
    layout->addLayout(fileLine);
    layout->addWidget(verdict_);
    layout->addWidget(buttons);
}

QString RestoreWindow::chosenFile() const
{
    // A typed path wins over the list selection; text that is only whitespace counts as empty.
    if (!file_->text().trimmed().isEmpty())
        return file_->text().trimmed();
    const QListWidgetItem *entry = backups_->currentItem();
    return entry ? entry->data(Qt::UserRole).toString() : QString();
}

void RestoreWindow::browse()
{
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("选择备份文件"));
    if (!file.isEmpty())
        file_->setText(file);
}

void RestoreWindow::checkBeforeAccepting(const DatabaseKey &key)
{
    // This only stores the key; having a key is what makes acceptIfChosen run the check.
    key_ = key;
}

QString waitWithProgress(QWidget *parent, const QString &objectName, const QString &label,
                         const std::function<QString()> &work)
{
    // A range of 0 to 0 shows a busy indicator, and the empty cancel text leaves no cancel button,
    // so the work cannot be abandoned.
    QProgressDialog progress(label, QString(), 0, 0, parent);
    progress.setObjectName(objectName);
    progress.setWindowTitle(QStringLiteral("恢复备份"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    QFutureWatcher<QString> watcher;
    QEventLoop waiting;
    QObject::connect(&watcher, &QFutureWatcher<QString>::finished, &waiting, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(work));
    // When the work has already finished, the loop is not entered.
    if (!watcher.isFinished())
        waiting.exec();
    // reset hides the dialog before the result is handed back.
    progress.reset();
    return watcher.result();
}

RestoreWindow::~RestoreWindow()
{
    // checked_ is only set right before accept(), so a window closed any other way has no copy to
    // drop. A copy that passed is left for the caller.
    if (!checked_.isEmpty() && result() != QDialog::Accepted)
        Backup::discardCheckedCopy(checked_);
}

void RestoreWindow::acceptIfChosen()
{
    const QString file = chosenFile();
    if (file.isEmpty())
        return;
    // With no key given, the file is accepted unchecked and the caller does all the checking.
    if (!key_) {
        accept();
        return;
    }
    // The checked copy goes beside the database (a private file); the restore puts that very
    // copy in place, so the file checked is the file restored, however the chosen one changes.
    const QString checked = Backup::checkedCopyPath(databasePath_);
    // file, a copy of the key and checked are captured by value, so the pool thread reads no
    // member of the window.
    const QString refusal = waitWithProgress(this, QStringLiteral("检查进度"), QStringLiteral("正在检查备份文件…"),
                                             [file, key = *key_, checked] {
                                                 const StoreStatus status = Backup::checkCopy(file, key, checked);
                                                 return status ? QString() : status.failure().text();
                                             });
    // An empty text means checkCopy passed and the checked copy now exists at checked.
    if (refusal.isEmpty()) {
        checked_ = checked;
        accept();
        return;
    }
    verdict_->setText(QStringLiteral("这个文件不能恢复：") + refusal);
    verdict_->show();
}

void backUpNow(QWidget *window, const QString &databasePath, const DatabaseKey &key, Notifier &notifier)
{
    // In auto-answer mode, the dialog is replaced by one printed line and nothing is copied.
    if (autoAnswerEnabled()) {
        printAutoAnswerLine("window", QStringLiteral("立即备份"));
        return;
    }
    const QString suggested = QDir::home().filePath(
        QStringLiteral("morvex-") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".db"));
    const QString target = QFileDialog::getSaveFileName(window, QStringLiteral("立即备份"), suggested);
    if (target.isEmpty())
        return;
    // The watcher is owned by window and deletes itself with deleteLater once its result has been
    // read.
    auto *watcher = new QFutureWatcher<QString>(window);
    // notifier is captured by reference, so it has to outlive the backup that is running.
    QObject::connect(watcher, &QFutureWatcher<QString>::finished, window, [watcher, target, &notifier] {
        const QString failure = watcher->result();
        watcher->deleteLater();
        if (failure.isEmpty())
            notifier.message(QStringLiteral("备份完成：") + target, Notifier::Icon::Information);
        else
            notifier.message(failure, Notifier::Icon::Error);
    });
    watcher->setFuture(QtConcurrent::run([databasePath, key, target] {
        const StoreStatus status = Backup::backUpTo(databasePath, key, target);
        return status ? QString() : status.failure().text();
    }));
}
