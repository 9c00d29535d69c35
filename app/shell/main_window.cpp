/*
 * Builds the main window and runs its start. The constructor puts up ten tabs, a hidden trace box,
 * the goal pages, the file menu, three timers and the microblog buttons; runStartup then opens and
 * upgrades the database, puts the tray icon, asks for the login, builds the diary page and habit
 * grid and leaves the window either in the tray or maximized. state_ is shared with the goal
 * pages, the microblog controller, the diary page and the options window. diaryPage_ and
 * habitPage_ stay null until runStartup builds them, so every helper that reaches them checks them
 * first.
 */
#include "main_window.h"

#include "clock.h"
#include "diary_page.h"
#include "habit_page.h"
#include "goal_pages.h"
#include "login_window.h"
#include "autostart.h"
#include "autostart_switch.h"
#include "maintenance.h"
#include "options_window.h"
#include "microblog_controller.h"
#include "password_gate.h"
#include "notifier.h"
#include "process.h"
#include "replace.h"
#include "programfolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QUrl>
#include <QLayout>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Held for two weeks: the main timer is armed at once but must not tick before the start-up
// has put its real period in place.
constexpr int kDormantTimerPeriodMs = 1215752192;
// The main timer gets this period only once the database is open and upgraded.
constexpr int kMainTimerPeriodMs = 500;
// Every three seconds the broadcast program is started again.
constexpr int kBroadcastTimerPeriodMs = 3000;
// 3600 * 1000 ms is one hour.
constexpr int kReminderTimerPeriodMs = 3600 * 1000;

// Draws the icon at run time: a 64 by 64 transparent picture with a green rounded square inset by
// 2 pixels and a yellow V drawn over it.
QIcon applicationIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(24, 149, 21));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    painter.setPen(QPen(QColor(254, 198, 50), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(16, 18), QPointF(32, 48), QPointF(48, 18)}));
    return QIcon(pixmap);
}

} // namespace

// The database object is only built here with its path and key; runStartup opens it with
// openShared.
MainWindow::MainWindow(const Settings &settings, const Clock &clock, Notifier &notifier, QWidget *parent)
    : QMainWindow(parent), settings_(settings), clock_(clock), notifier_(notifier),
      database_(StorePaths::database(), DatabaseKey(settings.databaseKey()))
{
    buildWindow();
}

// shutDown_ is set before anything is closed so a tick or a pending start step that checks it does
// nothing; the timers stop before the database closes.
MainWindow::~MainWindow()
{
    // Shutdown: close the recordsets and connections, then take the icon out of the tray.
    shutDown_ = true;
    mainTimer_->stop();
    broadcastTimer_->stop();
    database_.closeAll(notifier_);
    if (tray_)
        tray_->hide();
}

void MainWindow::buildWindow()
{
    setObjectName(QStringLiteral("启动窗口"));
    setWindowIcon(applicationIcon());
    resize(1024, 1000);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("高级选择夹1"));
    // Tab order matters: tab 0 takes the diary page, tabs 1 to 8 the goal pages and tab 9 the
    // habit grid, by index.
    const QString captions[] = {
        QStringLiteral("晨间日记"), QStringLiteral("周计划"),   QStringLiteral("月计划"),
        QStringLiteral("季度计划"), QStringLiteral("年计划"),   QStringLiteral(" 3年目标"),
        QStringLiteral(" 5年目标"), QStringLiteral("10年目标"), QStringLiteral("终极目标"),
        QStringLiteral("习惯培养"),
    };
    for (const QString &caption : captions)
        tabs_->addTab(new QWidget(tabs_), caption);
    setCentralWidget(tabs_);

    traceBox_ = new QPlainTextEdit(this);
    traceBox_->setObjectName(QStringLiteral("编辑框1"));
    traceBox_->hide();

    // Pages 1 to 8: the goal levels from the week plans up to the ultimate goals.
    goalPages_ = new GoalPages(database_, notifier_, clock_, state_, tabs_, traceBox_, this);

    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    QAction *exitAction = fileMenu->addAction(QStringLiteral("退出(&X)"));
    exitAction->setObjectName(QStringLiteral("退出"));
    // Exit goes straight to exitNow, which ends the event loop without going through closeEvent
    // and its check for an unsaved diary.
    connect(exitAction, &QAction::triggered, this, &MainWindow::exitNow);

    // Not started here: runStartup starts it with the dormant period.
    mainTimer_ = new QTimer(this);
    mainTimer_->setObjectName(QStringLiteral("时钟1"));
    connect(mainTimer_, &QTimer::timeout, this, &MainWindow::onMainTimerTick);

    broadcastTimer_ = new QTimer(this);
    broadcastTimer_->setObjectName(QStringLiteral("时钟系统广播"));
    broadcastTimer_->setInterval(kBroadcastTimerPeriodMs);
    connect(broadcastTimer_, &QTimer::timeout, this, &MainWindow::startBroadcastProgram);
    // The broadcast timer runs from construction, before the start sequence.
    broadcastTimer_->start();

    // The two microblog picture buttons; the layout puts them in their places.
    microblog_ = new MicroblogController(database_, clock_, notifier_, state_, MicroblogConfig::fromSettings(settings_),
                                         this);
    microblog_->createButtons();
    // Until the diary page exists, every item reads as empty text.
    microblog_->setItemTextSource([this](int item) { return diaryPage_ ? diaryPage_->boxText(item) : QString(); });
    microblog_->setOptionsWindowOpener([this] { openOptionsWindow(); });

    // Part of the window since its first version; it has never had anything to do.
    reminderTimer_ = new QTimer(this);
    reminderTimer_->setObjectName(QStringLiteral("时钟提醒"));
    reminderTimer_->setInterval(kReminderTimerPeriodMs);
}

// False means the program must end. The database is opened, then upgraded, before the stored
// accounts are read from it, and the login comes only after the tray icon is in place.
bool MainWindow::runStartup()
{
    setWindowTitle(QStringLiteral("Vintrel系统2014版"));
    mainTimer_->start(kDormantTimerPeriodMs);
    startProgram(programFileName(QStringLiteral("update")), true);
    if (installWaitingCopy())
        return false;

    passwordProbe(database_.path(), database_.key(), notifier_);
    if (!database_.openShared(notifier_))
        return false;
    if (!upgradeDatabase(database_, notifier_))
        return false;
    loadStoredAccounts();
    tabs_->setCurrentIndex(0);
    // Changing the interval of the running timer restarts it with 500 ms.
    mainTimer_->setInterval(kMainTimerPeriodMs);
    if (!ensureHabitTargetType(database_, clock_, notifier_))
        return false;
    backupDatabase(database_, clock_);
    putTrayIcon();

    // The window's layout is activated first so the current page has its real size before the
    // units and goal page layouts are worked out from it.
    if (QWidget *page = tabs_->currentWidget()) {
        if (QLayout *windowLayout = layout())
            windowLayout->activate();
        state_.units = computeLayoutUnits(page->size());
        goalPages_->layoutPages(page->size());
    }
    state_.pageMarks = QStringLiteral("9999999");
    state_.lastCarryOverDate = QDate(1900, 1, 1);

    // A refused or cancelled login ends the start with the database already open.
    if (!loginGate())
        return false;
    startProgram(programFileName(QStringLiteral("_通知_")), false);
    removeEmptyDiaryRows(database_, notifier_);
    layoutDiaryPage();
    carryOverCheck();
    loadToday();
    applyStartupColours();
    setWindowState(windowState() | Qt::WindowMaximized);
    hideDiaryTemplates();
    // Without a tray there would be no way back to a hidden window, so it stays in sight.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        show();
    // Cleared once today is loaded; closeEvent refuses to close only while it is 1.
    state_.diaryModified = 0;
    buildHabitGrid();
    loadHabitMonth(QString());
    // From here on onMainTimerTick no longer returns at its guard.
    startupComplete_ = true;
    return true;
}

// Without a system tray tray_ stays null, which exitNow and the destructor check. A left click
// (Trigger) or the menu item brings the window back through showFromTray.
void MainWindow::putTrayIcon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setObjectName(QStringLiteral("托盘图标"));
    tray_->setToolTip(QStringLiteral("Vintrel系统"));
    auto *trayMenu = new QMenu(this);
    trayMenu->setObjectName(QStringLiteral("托盘菜单"));
    connect(trayMenu->addAction(QStringLiteral("显示主界面")), &QAction::triggered, this, &MainWindow::showFromTray);
    tray_->setContextMenu(trayMenu);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            showFromTray();
    });
    tray_->show();
}

// Closing the window ends the whole program rather than hiding it, unless the diary holds unsaved
// changes (diaryModified is 1).
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (state_.diaryModified == 1) {
        notifier_.message(QStringLiteral("晨间日记还未保存，请再晨间日记界面点击保存按钮保存后再退出"));
        event->ignore();
        return;
    }
    event->accept();
    QApplication::quit();
}

// The icon is taken out of the tray before the loop ends with exit code 0.
void MainWindow::exitNow()
{
    if (tray_)
        tray_->hide();
    QApplication::exit(0);
}

// Every return from the tray asks for the login again; a failed login ends the program.
void MainWindow::showFromTray()
{
    if (isVisible())
        return;
    if (!loginGate()) {
        exitNow();
        return;
    }
    showMaximized();
    raise();
    activateWindow();
}

void MainWindow::startBroadcastProgram()
{
    startProgram(programFileName(QStringLiteral("Vintrel系统广播")), false);
}

void MainWindow::onMainTimerTick()
{
    // Ticks that arrive before the start-up is complete (the login window runs its own event
    // loop) find no diary page and no laid-out grids, so they do nothing.
    if (!startupComplete_ || shutDown_)
        return;
}

// The steps below are filled in by the parts that own them.
bool MainWindow::installWaitingCopy()
{
    // A new copy left by the updater is installed by a script that waits for this program to
    // end; returning true ends the start, and with it the program.
    return handOverToWaitingCopy(QStringLiteral("更新BAT"), programFileName(QStringLiteral("Vintrel系统"))) !=
           HandOver::NothingWaiting;
}

void MainWindow::loadStoredAccounts()
{
    microblog_->loadStoredAccounts();
}

// The hooks tie the options window to the autostart entry, the microblog services (1 for Sina, 2
// for Tencent) and the diary page's check boxes. In auto-answer mode only a line is printed and no
// window opens.
void MainWindow::openOptionsWindow()
{
    OptionsHooks hooks;
    hooks.switchAutoStart = [this](bool ticked) {
        AutoStartEntry entry;
        switchAutoStart(ticked, QCoreApplication::applicationFilePath(), entry, database_, notifier_);
    };
    hooks.prepareSina = [this] { microblog_->prepare(Service::Sina); };
    hooks.prepareTencent = [this] { microblog_->prepare(Service::Tencent); };
    hooks.authorizeSina = [this] { microblog_->openAuthorization(1); };
    hooks.authorizeTencent = [this] { microblog_->openAuthorization(2); };
    hooks.loadPostCheckBoxes = [this] {
        if (diaryPage_)
            diaryPage_->loadPostCheckBoxes();
    };
    hooks.replaceShareIdInTails = [this](const QString &oldId, const QString &newId) {
        microblog_->replaceShareIdInTails(oldId, newId);
    };
    hooks.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    hooks.shareIdPageUrl = settings_.value(QStringLiteral("web/share_id_url"));
    // A run without anyone at the screen must never wait on a window.
    if (autoAnswerEnabled()) {
        printAutoAnswerLine("window", QStringLiteral("选项"));
        return;
    }
    OptionsWindow window(database_, notifier_, state_, std::move(hooks), this);
    window.exec();
}

// With protection off the gate passes at once; in auto-answer mode the line is printed but the
// window still runs, and only an accepted dialog lets the start go on.
bool MainWindow::loginGate()
{
    PasswordGate gate(database_, notifier_);
    if (!gate.protectionOn())
        return true;
    if (autoAnswerEnabled())
        printAutoAnswerLine("window", QStringLiteral("登录"));
    LoginWindow window(gate);
    return window.exec() == QDialog::Accepted;
}

namespace {

// Puts a page into its tab so that it fills it.
void hostPage(QWidget *tab, QWidget *page)
{
    // Zero margins let the page fill its tab to the edges.
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
}

} // namespace

// The hooks and handler are set before build(). The habit page is built later in runStartup, so
// the handler checks habitPage_ and does nothing until it exists.
void MainWindow::layoutDiaryPage()
{
    QWidget *tab = tabs_->widget(0);
    diaryPage_ = new DiaryPage(database_, clock_, notifier_, state_, tab);
    hostPage(tab, diaryPage_);
    DiaryPage::MicroblogHooks hooks;
    hooks.loadPostCheckBoxes = [this](DiaryPage &page) {
        microblog_->loadPostCheckBoxes([&page](int item) { return page.postCheckBox(item); });
    };
    hooks.postCheckBoxClicked = [this](QCheckBox *box) { microblog_->postCheckBoxClicked(box); };
    hooks.postCheckBoxHovered = [this](QCheckBox *box) { microblog_->postCheckBoxHovered(box); };
    hooks.postAfterSave = [this] { microblog_->postAfterSave(); };
    diaryPage_->setMicroblogHooks(std::move(hooks));
    diaryPage_->setHabitSlotWrittenHandler([this](const QDate &day) {
        if (habitPage_)
            habitPage_->reloadIfShowing(day);
    });
    diaryPage_->build();
}

void MainWindow::carryOverCheck()
{
    if (diaryPage_)
        diaryPage_->carryOverCheck();
}

void MainWindow::loadToday()
{
    if (diaryPage_)
        diaryPage_->loadToday();
}

// Left empty: runStartup calls it, but it changes nothing.
void MainWindow::applyStartupColours() {}
void MainWindow::hideDiaryTemplates()
{
    if (diaryPage_)
        diaryPage_->hideTemplates();
}

void MainWindow::buildHabitGrid()
{
    // Tab 9, the last caption, holds the habit grid.
    QWidget *tab = tabs_->widget(9);
    habitPage_ = new HabitPage(database_, clock_, notifier_, tab);
    hostPage(tab, habitPage_);
    habitPage_->buildGrid();
}

void MainWindow::loadHabitMonth(const QString &month)
{
    if (habitPage_)
        habitPage_->loadMonth(month);
}
