#include "shell/gui/start_up.h"

#include "common/clock.h"
#include "common/notifier.h"
#include "common/private_file.h"
#include "common/programfolder.h"
#include "diary/gui/diary_page.h"
#include "platform/process.h"
#include "platform/replace.h"
#include "shell/gui/main_window.h"
#include "shell/gui/page_marks.h"
#include "shell/shell_log.h"
#include "store/background_backup.h"
#include "store/maintenance.h"
#include "sync/gui/sync_controller.h"
#include "sync/sync_settings.h"

#include <QDir>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>

namespace {

// Held for two weeks: the main timer is armed at once but must not tick before the start-up
// has put its real period in place.
constexpr int kDormantTimerPeriodMs = 1215752192;
constexpr int kMainTimerPeriodMs = 500;

} // namespace

StartUp::StartUp(MainWindow &window) : QObject(&window), window_(window)
{
    clock_.start();
}

bool StartUp::run()
{
    if (runSteps())
        return true;
    // A start that ends early still lets the updater look for a new version, which may be what
    // mends it; a start that handed over to a waiting new copy leaves that to the new copy.
    if (!handedOver_)
        startUpdater();
    // The day's copies begun at the start are finished, also when the start ends at the login.
    if (window_.backups_)
        window_.backups_->waitForFinished();
    return false;
}

bool StartUp::runSteps()
{
    MainWindow &w = window_;
    day_ = w.clock_.today();
    Notifier &notifier = w.notifier_;
    Database &database = w.database_;
    w.setWindowTitle(QStringLiteral("Vintrel系统2014版"));
    w.mainTimer_->start(kDormantTimerPeriodMs);
    if (installWaitingCopy()) {
        handedOver_ = true;
        return false;
    }

    makeDatabaseFilesPrivate(database.path());
    // The deployment file carries secrets too (a database key, application secrets).
    narrowToOwner(Settings::fileName());
    passwordProbe(database.path(), database.key(), notifier);
    qCDebug(lcShell) << elapsed() << "ms: opening the database";
    if (!database.openShared(notifier))
        return false;
    beginBackups();
    if (!upgradeDatabase(database, notifier))
        return false;
    qCDebug(lcShell) << elapsed() << "ms: database open and upgraded";
    w.loadStoredAccounts();
    w.tabs_->setCurrentIndex(0);
    w.mainTimer_->setInterval(kMainTimerPeriodMs);
    if (!reported(ensureHabitTargetType(database, w.clock_), notifier))
        return false;
    w.putTrayIcon();

    w.pageMarks_->reset();

    if (!w.loginGate())
        return false;
    reported(removeEmptyDiaryRows(database), notifier);
    qCDebug(lcShell) << elapsed() << "ms: building the diary page";
    w.buildDiaryPage();
    // With the sync set up, today's plan may have been made on another computer already: the
    // carry-over waits for the first round, or a minute where the server cannot be reached.
    carryOverHeld_ = SyncSettings::load(QDir::currentPath()).isSet();
    carryOverDeadline_ = w.clock_.now().addSecs(60);
    carryOverCheck();
    w.loadToday();
    w.applyStartupColours();
    w.setWindowState(w.windowState() | Qt::WindowMaximized);
    w.hideDiaryTemplates();
    // Without a tray there would be no way back to a hidden window, so it stays in sight
    // until the tray turns up.
    if (w.tray_)
        w.hide();
    else
        w.show();
    if (w.diaryPage_)
        w.diaryPage_->setModified(false);
    w.startupComplete_ = true;
    qCDebug(lcShell) << elapsed() << "ms: start-up complete";
    // A window in sight ends the start laid out, its goal pages filled.
    w.flushLayout();
    if (w.showRequestedDuringStartup_)
        QTimer::singleShot(0, &w, &MainWindow::showOnRequest);
    QTimer::singleShot(0, this, &StartUp::afterWindowUp);
    return true;
}

void StartUp::beginBackups()
{
    MainWindow &w = window_;
    w.backups_ = new BackgroundBackup(&w);
    connect(w.backups_, &BackgroundBackup::databaseDamaged, &w,
            [&w](const QString &text) { w.notifier_.message(text, Notifier::Icon::Error); });
    connect(w.backups_, &BackgroundBackup::finished, &w, [this] {
        backupsFinished_ = true;
        settleIfDone();
    });
    w.backups_->start(w.database_.path(), w.database_.key(), w.clock_.now());
    // The start writes next (the upgrade, the carry-over): the copies must not see that.
    w.backups_->waitForSnapshot();
}

void StartUp::afterWindowUp()
{
    MainWindow &w = window_;
    if (w.shutDown_)
        return;
    // The companions and the sync would compete with the window for the processor and the
    // network: they start once it is up, the companions below its priority.
    startUpdater();
    startProgram(programFileName(QStringLiteral("_通知_")), false, ProgramPriority::Low);
    windowUp_ = true;
    settleIfDone();
    w.sync_ = new SyncController(w.database_.path(), w.database_.key(), QDir::currentPath(), w.clock_, &w);
    connect(w.sync_, &SyncController::statusChanged, w.syncStatus_, &QLabel::setText);
    connect(w.sync_, &SyncController::changesApplied, &w,
            [&w](const DataChanges &changes) { w.database_.feed().announce(changes); });
    connect(w.sync_, &SyncController::roundFinished, this, [this](bool ok) {
        if (ok)
            releaseCarryOver();
    });
    w.sync_->start();
}

void StartUp::settleIfDone()
{
    if (!windowUp_ || !backupsFinished_ || window_.startupSettled_)
        return;
    window_.startupSettled_ = true;
    emit window_.settled();
}

void StartUp::startUpdater()
{
    // An installed copy is updated by the package manager; its updater would only refuse.
    if (!isInstalled())
        startProgram(programFileName(QStringLiteral("update")), true, ProgramPriority::Low);
}

bool StartUp::installWaitingCopy()
{
    // A new copy left by the updater is installed by a script that waits for this program to
    // end; returning true ends the start, and with it the program. An installed copy never
    // replaces itself: its files belong to the package.
    if (isInstalled())
        return false;
    const HandOverResult handOver =
        handOverToWaitingCopy(QStringLiteral("更新BAT"), programFileName(QStringLiteral("Vintrel系统")));
    if (handOver.outcome == HandOver::BadEntry) {
        // No program to install: the start goes on with the program that runs now.
        window_.notifier_.message(badWaitingCopyText(handOver));
        return false;
    }
    return handOver.outcome != HandOver::NothingWaiting;
}

void StartUp::carryOverCheck()
{
    if (carryOverHeld_) {
        if (window_.clock_.now() < carryOverDeadline_)
            return;
        carryOverHeld_ = false;
    }
    if (window_.diaryPage_)
        window_.diaryPage_->carryOverCheck();
}

void StartUp::releaseCarryOver()
{
    if (!carryOverHeld_)
        return;
    carryOverHeld_ = false;
    carryOverCheck();
}
