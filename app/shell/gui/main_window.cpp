#include "shell/gui/main_window.h"

#include "backup/backup.h"
#include "backup/gui/restore_window.h"
#include "common/clock.h"
#include "common/gui/balloon_tip.h"
#include "common/notifier.h"
#include "common/programfolder.h"
#include "diary/diary_store.h"
#include "diary/gui/diary_page.h"
#include "export/gui/export_window.h"
#include "goals/gui/goal_grids.h"
#include "goals/gui/goal_pages.h"
#include "goals/gui/property_editor.h"
#include "habits/gui/habit_page.h"
#include "habits/habit_rules.h"
#include "insight/gui/report_window.h"
#include "microblog/gui/microblog_controller.h"
#include "platform/autostart.h"
#include "platform/process.h"
#include "reminders/gui/reminder_window.h"
#include "search/gui/search_window.h"
#include "shell/autostart_switch.h"
#include "shell/gui/help_window.h"
#include "shell/gui/login_window.h"
#include "shell/gui/options_window.h"
#include "shell/gui/page_marks.h"
#include "shell/gui/start_up.h"
#include "shell/password_gate.h"
#include "shell/shell_log.h"
#include "store/background_backup.h"
#include "store/maintenance.h"
#include "sync/gui/sync_controller.h"
#include "sync/gui/sync_page.h"
#include "sync/sync_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

// The pictures live in a static library: the executable must pull them in by name.
static void initShellResources()
{
    Q_INIT_RESOURCE(shell);
}

namespace {

constexpr int kBroadcastTimerPeriodMs = 3000;
constexpr int kReminderTimerPeriodMs = 3600 * 1000;
constexpr int kToolBarHeight = 26;
constexpr int kStatusBarHeight = 22;
constexpr int kTrayWatchPeriodMs = 1000;

const QString kInputHint = QStringLiteral("  双击鼠标编辑计划。\r\n\r\n  编辑计划时删除计划内容将删除计划。");
const QString kHelpFileName = QStringLiteral("Vintrel软件使用说明.mht");

void paintBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

MainWindow::MainWindow(const Settings &settings, const Clock &clock, Notifier &notifier, QWidget *parent)
    : QMainWindow(parent), settings_(settings), clock_(clock), notifier_(notifier),
      database_(StorePaths::database(), DatabaseKey(settings.databaseKey())), reminders_(database_, clock)
{
    startUp_ = new StartUp(*this);
    database_.deriveKeyAhead();
    initShellResources();
    buildWindow();
    qCDebug(lcShell) << startUp_->elapsed() << "ms: window built";
}

MainWindow::~MainWindow()
{
    // Shutdown: close the recordsets and connections, then take the icon out of the tray.
    shutDown_ = true;
    // A copy under way stops at its next step; the old copies stay for the next start.
    if (backups_)
        backups_->cancel();
    goalPages_->stopLayout();
    mainTimer_->stop();
    broadcastTimer_->stop();
    if (trayWatch_ && trayWatch_->isActive()) {
        trayWatch_->stop();
        qApp->removeEventFilter(this);
    }
    database_.closeAll(notifier_);
    if (tray_)
        tray_->hide();
}

void MainWindow::buildWindow()
{
    setObjectName(QStringLiteral("启动窗口"));
    setWindowIcon(QIcon(QStringLiteral(":/shell/app_icon.png")));
    // Never smaller than this: the window manager is told, and the layout snaps back anyway.
    setMinimumSize(1024, 768);
    resize(1024, 1000);

    // Everything below the menu bar is placed by hand on every size change, so the client
    // area is a plain widget rather than the main window's own docking layout.
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("客户区"));
    setCentralWidget(client_);

    toolBar_ = new QToolBar(client_);
    toolBar_->setObjectName(QStringLiteral("工具条1"));
    toolBar_->setMovable(false);
    toolBar_->setGeometry(0, 0, width(), kToolBarHeight);

    statusBar_ = new QStatusBar(client_);
    statusBar_->setObjectName(QStringLiteral("状态条1"));
    statusBar_->setSizeGripEnabled(false);
    syncStatus_ = new QLabel(statusBar_);
    syncStatus_->setObjectName(QStringLiteral("同步状态"));
    statusBar_->addPermanentWidget(syncStatus_);
    statusBar_->resize(width(), kStatusBarHeight);

    tabs_ = new QTabWidget(client_);
    tabs_->setObjectName(QStringLiteral("高级选择夹1"));
    const QString captions[] = {
        QStringLiteral("晨间日记"), QStringLiteral("周计划"),   QStringLiteral("月计划"),   QStringLiteral("季度计划"),
        QStringLiteral("年计划"),   QStringLiteral(" 3年目标"), QStringLiteral(" 5年目标"), QStringLiteral("10年目标"),
        QStringLiteral("终极目标"), QStringLiteral("习惯培养"),
    };
    // Pages 1 to 8: the goal levels from the week plans up to the ultimate goals.
    goalPages_ = new GoalPages(database_, notifier_, clock_, this);
    for (int page = 0; page < 10; ++page) {
        QWidget *goalPage = goalPages_->page(goals::levelOfPage(page));
        tabs_->addTab(goalPage ? goalPage : new QWidget(tabs_), captions[page]);
    }
    // The tab control places its pages in an area of its own, whose size the layout units are
    // taken from.
    tabPageArea_ = tabs_->widget(0)->parentWidget();
    Q_ASSERT(tabPageArea_ && tabPageArea_ != tabs_);
    connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::onCurrentPageChanged);

    hypertextBox_ = new QLabel(client_);
    hypertextBox_->setObjectName(QStringLiteral("简单超文本框1"));
    hypertextBox_->setAutoFillBackground(true);

    traceBox_ = new QPlainTextEdit(this);
    traceBox_->setObjectName(QStringLiteral("编辑框1"));
    traceBox_->hide();

    connect(goalPages_, &GoalPages::traceWritten, traceBox_,
            [this](const TraceWrites &writes) { traceBox_->setPlainText(writes.appliedTo(traceBox_->toPlainText())); });
    pageMarks_ = new PageMarks(this);
    connect(goalPages_, &GoalPages::plansChanged, pageMarks_, &PageMarks::plansChanged);
    connect(goalPages_, &GoalPages::plansChanged, this, [this] {
        if (sync_)
            sync_->requestRound();
    });
    connect(&database_.feed(), &ChangeFeed::changed, this, &MainWindow::dataChanged);

    // The window's balloon tips; the pages and the microblog buttons show their hints in them.
    inputHint_ = new BalloonTip(QStringLiteral("提示框输入提示"), this);
    editorHint_ = new BalloonTip(QStringLiteral("目标属性提示框"), this);
    microblogBalloon_ = new BalloonTip(QStringLiteral("提示框微博"), this);
    ultimateBalloon_ = new BalloonTip(QStringLiteral("提示框终极目标"), this);
    goalPages_->setBalloons(editorHint_, ultimateBalloon_);

    buildTopStrip();
    buildMenus();

    mainTimer_ = new QTimer(this);
    mainTimer_->setObjectName(QStringLiteral("时钟1"));
    connect(mainTimer_, &QTimer::timeout, this, &MainWindow::mainTimerTick);

    broadcastTimer_ = new QTimer(this);
    broadcastTimer_->setObjectName(QStringLiteral("时钟系统广播"));
    broadcastTimer_->setInterval(kBroadcastTimerPeriodMs);
    connect(broadcastTimer_, &QTimer::timeout, this, &MainWindow::startBroadcastProgram);
    broadcastTimer_->start();

    // The two microblog picture buttons; the layout puts them in their places.
    microblog_ = new MicroblogController(database_, clock_, notifier_, MicroblogConfig::fromSettings(settings_), this);
    microblog_->createButtons();
    microblog_->setBalloons(inputHint_, microblogBalloon_);
    connect(microblog_, &MicroblogController::optionsRequested, this, &MainWindow::openOptionsWindow);
    connect(microblog_, &MicroblogController::postRequested, this,
            [this](Service service) { microblog_->buttonClicked(service, postSource()); });

    // Never started: the hourly reminder check runs on the main timer's ticks. The timer stays
    // for its name.
    reminderTimer_ = new QTimer(this);
    reminderTimer_->setObjectName(QStringLiteral("时钟提醒"));
    reminderTimer_->setInterval(kReminderTimerPeriodMs);
}

bool MainWindow::runStartup()
{
    return startUp_->run();
}

void MainWindow::putTrayIcon()
{
    if (!trayAvailable()) {
        // Started at log-on, the program may be up before the desktop's tray: it keeps looking,
        // and meanwhile notes whether the user has taken to the window it had to show.
        if (!trayWatch_) {
            trayWatch_ = new QTimer(this);
            trayWatch_->setInterval(kTrayWatchPeriodMs);
            connect(trayWatch_, &QTimer::timeout, this, &MainWindow::trayMayHaveAppeared);
            trayWatch_->start();
            qApp->installEventFilter(this);
        }
        return;
    }
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setObjectName(QStringLiteral("托盘图标"));
    tray_->setToolTip(QStringLiteral("Vintrel系统"));
    // The menu is popped up by hand (not as the icon's context menu) so that it opens below
    // the pointer rather than on it.
    connect(tray_, &QSystemTrayIcon::activated, this, &MainWindow::trayActivated);
    tray_->show();
}

bool MainWindow::trayAvailable() const
{
    return trayProbe_ ? trayProbe_() : QSystemTrayIcon::isSystemTrayAvailable();
}

void MainWindow::trayMayHaveAppeared()
{
    if (shutDown_ || !trayAvailable())
        return;
    trayWatch_->stop();
    qApp->removeEventFilter(this);
    putTrayIcon();
    // The start would have hidden the window into the tray; it does so now, unless the user
    // has begun to work in it meanwhile.
    if (startupComplete_ && !userActedBeforeTray_ && !diaryUnsaved_)
        hide();
}

void MainWindow::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger)
        showFromTray();
    else if (reason == QSystemTrayIcon::Context)
        trayMenu_->popup(QCursor::pos() + QPoint(0, 20));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (diaryUnsaved_) {
        notifier_.message(QStringLiteral("晨间日记还未保存，请再晨间日记界面点击保存按钮保存后再退出"));
        event->ignore();
        return;
    }
    event->accept();
    QApplication::quit();
}

void MainWindow::exitNow()
{
    if (tray_)
        tray_->hide();
    QApplication::exit(0);
}

void MainWindow::showFromTray()
{
    if (isVisible())
        return;
    // One login at a time: a second way in while it is open brings that one forward.
    if (openLogin_) {
        openLogin_->raise();
        openLogin_->activateWindow();
        return;
    }
    if (!loginGate()) {
        exitNow();
        return;
    }
    showMaximized();
    raise();
    activateWindow();
}

void MainWindow::showOnRequest()
{
    if (openLogin_) {
        openLogin_->raise();
        openLogin_->activateWindow();
    }
    // A request during the start is answered once the start has put the window away.
    if (!startupComplete_) {
        showRequestedDuringStartup_ = true;
        return;
    }
    if (openLogin_)
        return;
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    showFromTray();
}

void MainWindow::startBroadcastProgram()
{
    startProgram(programFileName(QStringLiteral("Vintrel系统广播")), false);
}

void MainWindow::loadStoredAccounts()
{
    microblog_->loadStoredAccounts();
}

void MainWindow::openOptionsWindow(int tab)
{
    // A run without anyone at the screen must never wait on a window.
    if (autoAnswerEnabled()) {
        printAutoAnswerLine("window", QStringLiteral("选项"));
        return;
    }
    OptionsWindow window(database_, notifier_, tab, this);
    window.setShareIdPageUrl(QUrl(settings_.value(QStringLiteral("web/share_id_url"))));
    window.setMicroblogBalloon(microblogBalloon_);
    window.addSyncPage(new SyncPage(QDir::currentPath(), database_.path(), database_.key(), sync_));
    connect(&window, &OptionsWindow::autoStartSwitched, this, [this](bool ticked) {
        AutoStartEntry entry = AutoStartEntry::forRunningProgram();
        switchAutoStart(ticked, launcherPath(), entry, database_, notifier_);
    });
    connect(&window, &OptionsWindow::sinaPrepareRequested, this, [this] { microblog_->prepare(Service::Sina); });
    connect(&window, &OptionsWindow::tencentPrepareRequested, this, [this] { microblog_->prepare(Service::Tencent); });
    connect(&window, &OptionsWindow::sinaAuthorizationRequested, this,
            [this] { microblog_->openAuthorization(Service::Sina); });
    connect(&window, &OptionsWindow::tencentAuthorizationRequested, this,
            [this] { microblog_->openAuthorization(Service::Tencent); });
    connect(&window, &OptionsWindow::postContentChanged, this, &MainWindow::showPostSelection);
    connect(&window, &OptionsWindow::shareIdEdited, microblog_, &MicroblogController::replaceShareIdInTails);
    connect(&window, &OptionsWindow::urlRequested, this, &MainWindow::openUrl);
    window.exec();
}

bool MainWindow::loginGate()
{
    PasswordGate gate(database_);
    // A flag that cannot be read keeps the gate shut.
    if (!reportedValue(gate.protectionOn(), notifier_, true))
        return true;
    // Nobody at the screen can type the password: an unattended run takes the window's way
    // out (as its exit button does), never a way around the gate.
    if (autoAnswerEnabled()) {
        printAutoAnswerLine("window", QStringLiteral("登录"));
        return false;
    }
    LoginWindow window(gate, notifier_);
    openLogin_ = &window;
    return window.exec() == QDialog::Accepted;
}

namespace {

// Puts a page into its tab so that it fills it.
void hostPage(QWidget *tab, QWidget *page)
{
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
}

} // namespace

void MainWindow::buildDiaryPage()
{
    QWidget *tab = tabs_->widget(0);
    diaryPage_ = new DiaryPage(database_, clock_, notifier_, tab);
    hostPage(tab, diaryPage_);
    connect(diaryPage_, &DiaryPage::statusMessage, statusBar_,
            [this](const QString &text) { statusBar_->showMessage(text); });
    connect(diaryPage_, &DiaryPage::modifiedChanged, this, [this](bool modified) {
        diaryUnsaved_ = modified;
        // A saved day goes to the other computers soon.
        if (!modified && sync_)
            sync_->requestRound();
        // Saving may post the day: the notice page with the post tails comes meanwhile.
        if (modified)
            microblog_->prefetchNotice();
    });
    connect(diaryPage_, &DiaryPage::daySaved, microblog_, [this](const QDate &day) {
        if (day == clock_.today())
            microblog_->postAfterSave(day, postSource());
    });
    connect(diaryPage_, &DiaryPage::postSelectionChanged, microblog_, &MicroblogController::postItemToggled);
    connect(diaryPage_, &DiaryPage::postBoxHovered, microblog_,
            [this](int, const QPoint &at) { microblog_->postBoxHovered(at); });
    connect(diaryPage_, &DiaryPage::habitSlotWritten, this, [this](const QDate &day) {
        if (habitPage_)
            habitPage_->reloadIfShowing(day);
    });
    diaryPage_->build();
    showPostSelection();
}

void MainWindow::showPostSelection()
{
    if (diaryPage_)
        diaryPage_->setPostSelection(microblog_->postSelection());
}

PostSource MainWindow::postSource()
{
    PostSource source;
    if (diaryPage_)
        source.itemTexts = diaryPage_->itemTexts();
    source.dayCount = reportedValue(DiaryStore(database_, clock_).dayCount(), notifier_, 0);
    return source;
}

void MainWindow::loadToday()
{
    if (diaryPage_)
        diaryPage_->loadToday();
}

void MainWindow::hideDiaryTemplates()
{
    if (diaryPage_)
        diaryPage_->hideTemplates();
}

HabitPage *MainWindow::habitPage()
{
    if (startupComplete_ && !shutDown_)
        ensureHabitPage();
    return habitPage_;
}

void MainWindow::ensureHabitPage()
{
    if (habitPage_)
        return;
    QWidget *tab = tabs_->widget(9);
    habitPage_ = new HabitPage(database_, clock_, notifier_, tab);
    hostPage(tab, habitPage_);
    habitPage_->setTabFrameHeight(tabs_->height() - tabClientSize().height());
    // Built when first shown, it still shows the month of the start, as it would had it been
    // built then (also when the program has run past the month's end).
    const QDate start = startUp_->day();
    habitPage_->buildGrid(start);
    habitPage_->loadMonth(HabitRules::monthText(start));
    habitPage_->setVisible(true);
    connect(habitPage_, &HabitPage::reportRequested, this, &MainWindow::openReport);
}

void MainWindow::dataChanged(const DataChanges &changes)
{
    if (shutDown_ || !startupComplete_)
        return;
    if (changes.hasPlans() && changes.ownWriter != goalPages_) {
        // Every built goal page reads again at once, or as soon as the edit open in it ends.
        goalPages_->reloadPlans();
        pageMarks_->reset();
    }
    if (habitPage_) {
        const QDate month =
            QDate::fromString(habitPage_->displayedMonth() + QStringLiteral("/01"), QStringLiteral("yyyy/MM/dd"));
        if (month.isValid() && changes.hasHabitMonth(month))
            habitPage_->reloadMonth();
    }
    if (reportWindow_ && reportWindow_->isVisible() &&
        (changes.everything || changes.plans || !changes.diaryDays.isEmpty() || !changes.habitMonths.isEmpty()))
        reportWindow_->showMonth(reportWindow_->shownMonth());
    if (searchWindow_ && (changes.everything || changes.plans || !changes.diaryDays.isEmpty()))
        searchWindow_->searchAgain();
    if (changes.conflicts > 0)
        statusBar_->showMessage(
            QStringLiteral("有 %1 处文字被另一份替换，已放入同步冲突列表（设置 → 同步）").arg(changes.conflicts));
}

void MainWindow::openReport(const QDate &month)
{
    // Nothing of the report exists before its first opening: the start pays nothing for it.
    if (!reportWindow_) {
        reportWindow_ = new ReportWindow(database_, clock_, notifier_, this);
        connect(reportWindow_, &ReportWindow::diaryDayRequested, this, &MainWindow::openDiaryDay);
    }
    reportWindow_->showMonth(month);
    reportWindow_->show();
    reportWindow_->raise();
    reportWindow_->activateWindow();
}

ReportWindow *MainWindow::reportWindow() const
{
    return reportWindow_;
}

void MainWindow::openDiaryDay(const QDate &day)
{
    if (!diaryPage_)
        return;
    // Another day would replace the unsaved texts: the user saves first, as for leaving the page.
    if (diaryUnsaved_) {
        showBalloonAt(editorHint_, QCursor::pos(), QStringLiteral("晨间日记还没保存，请点击保存按钮保存！"));
        return;
    }
    if (!goToPage(0))
        return;
    diaryPage_->openDay(day);
    if (!isVisible()) {
        showFromTray();
        return;
    }
    raise();
    activateWindow();
}

void MainWindow::openFoundDay(const QDate &day, const QVector<int> &items, const QStringList &words)
{
    const bool shown = diaryPage_ && !diaryUnsaved_ && diaryPage_->shownDay() == day;
    openDiaryDay(day);
    // Refused (unsaved texts), the page still shows the texts it had: nothing to mark there.
    if (diaryPage_ && !diaryUnsaved_ && (shown || diaryPage_->shownDay() == day))
        for (const int item : items)
            diaryPage_->markFound(item, words);
}

void MainWindow::buildTopStrip()
{
    banner_ = new QLabel(client_);
    banner_->setObjectName(QStringLiteral("图片框1"));
    banner_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    banner_->setGeometry(568, 24, 504, 72);

    auto *support = new QToolButton(client_);
    support->setObjectName(QStringLiteral("超级按钮qq"));
    support->setIcon(QIcon(QStringLiteral(":/shell/support_chat.png")));
    support->setIconSize(QSize(71, 24));
    support->setAutoRaise(true);
    support->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    support->setToolTip(QStringLiteral("在线客服"));
    support->setGeometry(597, 24, 71, 24);
    connect(support, &QToolButton::clicked, this, &MainWindow::openSupportChat);
    supportButton_ = support;

    // Carries the support address; it is opened, never shown.
    supportLink_ = new QLabel(client_);
    supportLink_->setObjectName(QStringLiteral("超级链接框qq"));
    supportLink_->hide();
}

void MainWindow::buildMenus()
{
    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    QAction *searchAction = fileMenu->addAction(QStringLiteral("搜索(&F)"));
    searchAction->setObjectName(QStringLiteral("搜索"));
    searchAction->setShortcut(QKeySequence::Find);
    connect(searchAction, &QAction::triggered, this, &MainWindow::openSearchWindow);
    QAction *reportAction = fileMenu->addAction(QStringLiteral("成长报告(&G)"));
    reportAction->setObjectName(QStringLiteral("成长报告"));
    connect(reportAction, &QAction::triggered, this, [this] { openReport(clock_.today()); });
    fileMenu->addSeparator();
    QAction *exportAction = fileMenu->addAction(QStringLiteral("导出(&E)"));
    exportAction->setObjectName(QStringLiteral("导出"));
    connect(exportAction, &QAction::triggered, this, [this] {
        ExportWindow window(database_.path(), database_.key(), clock_.today(), notifier_, this);
        window.exec();
    });
    QAction *backupAction = fileMenu->addAction(QStringLiteral("立即备份(&B)"));
    backupAction->setObjectName(QStringLiteral("立即备份"));
    connect(backupAction, &QAction::triggered, this,
            [this] { backUpNow(this, database_.path(), database_.key(), notifier_); });
    QAction *restoreAction = fileMenu->addAction(QStringLiteral("恢复备份(&R)"));
    restoreAction->setObjectName(QStringLiteral("恢复备份"));
    connect(restoreAction, &QAction::triggered, this, &MainWindow::openRestoreWindow);
    fileMenu->addSeparator();
    QAction *exitAction = fileMenu->addAction(QStringLiteral("退出(&X)"));
    exitAction->setObjectName(QStringLiteral("退出"));
    connect(exitAction, &QAction::triggered, this, &MainWindow::exitNow);

    QMenu *settingsMenu = menuBar()->addMenu(QStringLiteral("设置(&S)"));
    connect(settingsMenu->addAction(QStringLiteral("我要设置参数(&O)")), &QAction::triggered, this,
            [this] { openOptionsWindow(0); });

    QMenu *suggestionMenu = menuBar()->addMenu(QStringLiteral("建议"));
    connect(suggestionMenu->addAction(QStringLiteral("我要提建议")), &QAction::triggered, this,
            [this] { openUrl(QUrl(settings_.value(QStringLiteral("web/suggestion_url")))); });

    QMenu *productMenu = menuBar()->addMenu(QStringLiteral("关联产品"));
    connect(productMenu->addAction(settings_.value(QStringLiteral("product/first_name"))), &QAction::triggered, this,
            [this] { openProductWindow(1); });
    connect(productMenu->addAction(settings_.value(QStringLiteral("product/second_name"))), &QAction::triggered, this,
            [this] { openProductWindow(2); });
    connect(productMenu->addAction(settings_.value(QStringLiteral("product/strengths_name"))), &QAction::triggered,
            this, [this] { openUrl(QUrl(settings_.value(QStringLiteral("web/strengths_url")))); });

    QMenu *helpMenu = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    connect(helpMenu->addAction(QStringLiteral("帮助(&H)")), &QAction::triggered, this, &MainWindow::openHelpFile);
    helpMenu->addSeparator();
    connect(helpMenu->addAction(QStringLiteral("关于(&A)")), &QAction::triggered, this, &MainWindow::openAboutWindow);

    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName(QStringLiteral("托盘菜单"));
    connect(trayMenu_->addAction(QStringLiteral("显示主界面")), &QAction::triggered, this, &MainWindow::showFromTray);
}

void MainWindow::openUrl(const QUrl &url)
{
    if (urlOpener_)
        urlOpener_(url);
    else
        QDesktopServices::openUrl(url);
}

void MainWindow::openAboutWindow()
{
    AboutWindow about(
        settings_, [this](const QUrl &url) { openUrl(url); }, this);
    about.exec();
}

void MainWindow::openProductWindow(int product)
{
    ProductWindow window(
        product, settings_, [this](const QUrl &url) { openUrl(url); }, this);
    window.exec();
}

void MainWindow::openHelpFile()
{
    // The help file comes with the programs, wherever the data is; where the programs have none,
    // the data folder's copy (a portable folder is both).
    QString path = QDir(programsFolder()).absoluteFilePath(kHelpFileName);
    if (!QFileInfo::exists(path))
        path = QDir::current().absoluteFilePath(kHelpFileName);
#ifdef Q_OS_WIN
    openUrl(QUrl::fromLocalFile(path));
#else
    // Few browsers here read web archives, and those that do may leave the pictures out: the
    // program shows the page itself. A file it cannot read still goes to the default handler.
    if (!helpWindow_) {
        auto *help = new HelpWindow(this);
        help->setAttribute(Qt::WA_DeleteOnClose);
        if (!help->load(path)) {
            delete help;
            openUrl(QUrl::fromLocalFile(path));
            return;
        }
        helpWindow_ = help;
    }
    helpWindow_->show();
    helpWindow_->raise();
    helpWindow_->activateWindow();
#endif
}

void MainWindow::openSupportChat()
{
    const QString address = settings_.value(QStringLiteral("web/support_chat_url"));
    supportLink_->setText(address);
    openUrl(QUrl(address));
}

void MainWindow::openSearchWindow()
{
    if (!searchWindow_) {
        searchWindow_ = new SearchWindow(database_.path(), database_.key(), notifier_, this);
        connect(searchWindow_, &SearchWindow::dayRequested, this, &MainWindow::openFoundDay);
        connect(searchWindow_, &SearchWindow::planRequested, this, &MainWindow::openFoundPlan);
        connect(searchWindow_, &SearchWindow::habitMonthRequested, this, &MainWindow::openFoundHabitMonth);
    }
    searchWindow_->open();
}

bool MainWindow::restoreRefused()
{
    // The pages are read again from the restored file: whatever is being typed would be lost,
    // or written over a plan of the restored file.
    QString reason;
    if (diaryUnsaved_)
        reason = QStringLiteral("晨间日记还没保存，请保存后再恢复备份");
    else if (goalPages_->editing() || (habitPage_ && habitPage_->cellEditorOpen()))
        reason = QStringLiteral("还有正在编辑的目标或习惯，请完成编辑后再恢复备份");
    else if (sync_ && sync_->isRunning())
        reason = QStringLiteral("正在同步，请同步完成后再恢复备份");
    if (reason.isEmpty())
        return false;
    showBalloonAt(editorHint_, QCursor::pos(), reason);
    return true;
}

void MainWindow::openRestoreWindow()
{
    if (restoreRefused())
        return;
    RestoreWindow window(database_.path(), this);
    window.checkBeforeAccepting(database_.key());
    if (window.exec() == QDialog::Accepted)
        restoreFrom(window.checkedCopy());
}

void MainWindow::restoreFrom(const QString &checkedCopy)
{
    if (restoreRefused() ||
        !notifier_.question(QStringLiteral("恢复备份"),
                            QStringLiteral("用所选的备份替换当前数据库吗？当前数据库会另存一份。"))) {
        Backup::discardCheckedCopy(checkedCopy);
        return;
    }
    // The safety copy is read beside the open connections (the progress dialog keeps the pages
    // from being typed into); only the rename needs every connection closed, the search's
    // included.
    QString safety;
    const QString failure =
        waitWithProgress(this, QStringLiteral("恢复进度"), QStringLiteral("正在恢复备份…"),
                         [path = database_.path(), key = database_.key(), now = clock_.now(), &safety] {
                             const StoreResult<QString> kept = Backup::keepSafetyCopy(path, key, now);
                             if (!kept)
                                 return kept.failure().text();
                             safety = *kept;
                             return QString();
                         });
    if (!failure.isEmpty()) {
        Backup::discardCheckedCopy(checkedCopy);
        notifier_.message(failure, Notifier::Icon::Error);
        return;
    }
    // A rotating copy under way holds the file open; the old database needs none now.
    if (backups_)
        backups_->cancel();
    if (searchWindow_)
        searchWindow_->stopSearching();
    database_.closeAll(notifier_);
    const StoreStatus placed = Backup::putInPlace(checkedCopy, database_.path(), safety);
    if (!database_.openShared(notifier_) || !upgradeDatabase(database_, notifier_))
        return;
    if (!placed) {
        notifier_.message(placed.failure().text(), Notifier::Icon::Error);
        return;
    }
    // Every page shows the restored database.
    loadStoredAccounts();
    if (diaryPage_) {
        diaryPage_->loadDay();
        diaryPage_->setModified(false);
    }
    // Pages not built yet are filled from the restored database when first shown.
    goalPages_->reloadPlans();
    pageMarks_->reset();
    if (habitPage_)
        habitPage_->reloadMonth();
    database_.feed().announce(DataChanges::all());
    notifier_.message(QStringLiteral("恢复完成。原来的数据库另存为：") + QFileInfo(safety).fileName(),
                      Notifier::Icon::Information);
    // The restored file is older than what this computer has sent to the sync folder since: it
    // takes part again as a new computer, which first takes everything back from the folder.
    if (sync_ && SyncSettings::load(QDir::currentPath()).isSet() &&
        notifier_.question(QStringLiteral("重新加入同步"),
                           QStringLiteral("恢复的数据库比本机发到同步服务器上的数据旧。现在重新加入同步吗？"
                                          "（本机作为一台新电脑，先取回服务器上的全部数据，再发送本机的数据）")))
        sync_->rejoin();
}

bool MainWindow::goToPage(int index)
{
    if (tabs_->currentIndex() != index)
        tabs_->setCurrentIndex(index);
    return tabs_->currentIndex() == index;
}

void MainWindow::openFoundPlan(int planId, int level)
{
    if (!goals::isLevel(level) || !goToPage(goals::pageOfLevel(level)))
        return;
    goalPages_->selectPlan(level, planId);
    raise();
    activateWindow();
}

void MainWindow::openFoundHabitMonth(const QDate &month)
{
    // Switching to the tab builds the habit page the first time it is shown.
    if (!goToPage(9))
        return;
    habitPage()->loadMonth(month.toString(QStringLiteral("yyyy/MM")));
    raise();
    activateWindow();
}

void MainWindow::showBalloonAt(QWidget *tip, const QPoint &at, const QString &text)
{
    notifier_.balloon(QString(), text, tip, at);
}

void MainWindow::onCurrentPageChanged(int index)
{
    if (revertingPage_)
        return;
    if (pageAboutToChange(index)) {
        currentPage_ = index;
        // The habit page is built when it is first shown: most starts never show it.
        if (index == 9 && startupComplete_)
            ensureHabitPage();
        return;
    }
    // Refused: the page shown before comes back.
    revertingPage_ = true;
    tabs_->setCurrentIndex(currentPage_);
    revertingPage_ = false;
}

bool MainWindow::pageAboutToChange(int target)
{
    const QPoint mouse = QCursor::pos();
    if (currentPage_ == 0 && diaryUnsaved_) {
        showBalloonAt(editorHint_, mouse, QStringLiteral("晨间日记还没保存，请点击保存按钮保存！"));
        return false;
    }
    if (goalPages_->editorOpen()) {
        showBalloonAt(editorHint_, mouse, QStringLiteral("请完成当前编辑的目标（点击目标属性编辑框的确认按钮）"));
        return false;
    }
    if (target >= 1 && target <= 7) {
        showBalloonAt(inputHint_, client_->mapToGlobal(QPoint(550, 200)), kInputHint);
        // The page's mark sits at the page's own position.
        const int position = target - 1;
        const std::optional<GoalFill> pending = pageMarks_->pendingFill(position);
        if (!pending)
            return true;
        const int level = 9 - target;
        if (target == 1)
            goalPages_->fillLevel(level, *pending);
        else if (target <= 4)
            goalPages_->fillLevel(level, GoalFill::GridAndTree);
        else
            goalPages_->fillLevel(level, GoalFill::TreeOnly);
        pageMarks_->setUpToDate(position);
        return true;
    }
    if (target == 8)
        showBalloonAt(inputHint_, client_->mapToGlobal(QPoint(550, 200)), kInputHint);
    return true;
}

void MainWindow::mainTimerTick()
{
    // Ticks that arrive before the start-up is complete (the login window runs its own event
    // loop) find no diary page and no laid-out grids, so they do nothing.
    if (!startupComplete_ || shutDown_)
        return;

    goalPages_->addEntryRows();

    // The ten-, five- and three-year tree lists flash, one full cycle a second.
    goalPages_->blinkTrees();

    startUp_->carryOverCheck();

    // A check that ended at a failure writes no list and opens no window.
    const ReminderCheck::Run check = reminders_.run();
    for (const StoreFailure &failure : check.failures)
        notifier_.message(failure.text());
    if (!check || !reminders_.completed())
        return;
    traceBox_->setPlainText(reminders_.traceText());
    if (reminders_.hasReminders())
        openReminderWindow(reminders_.reminderText());
}

void MainWindow::openReminderWindow(const QString &reminderText)
{
    if (reminderWindowOpener_) {
        reminderWindowOpener_(reminderText);
        return;
    }
    // Nobody at the screen: the window's text goes out as one line instead of waiting for a
    // click that never comes.
    if (autoAnswerEnabled()) {
        notifier_.message(QStringLiteral("未完成的目标：\r\n") + reminderText);
        return;
    }
    ReminderWindow window(reminderText);
    window.exec();
}

void MainWindow::applyStartupColours()
{
    tabs_->tabBar()->setStyleSheet(QStringLiteral(
        "QTabBar::tab { background: rgb(24,149,21); color: white; padding: 5px 10px; margin-right: 1px; }"
        "QTabBar::tab:hover { background: rgb(212,198,50); color: black; }"
        "QTabBar::tab:selected { background: rgb(254,198,50); color: black; }"));
    paintBackground(tabs_, QColor(203, 224, 157));
    for (int page = 0; page < tabs_->count(); ++page)
        paintBackground(tabs_->widget(page), QColor(203, 224, 157));

    paintBackground(statusBar_, QColor(197, 219, 147));
    paintBackground(hypertextBox_, QColor(197, 219, 147));
    if (diaryPage_)
        diaryPage_->paintSaveButton();
    paintBackground(toolBar_, QColor(203, 224, 157));
    paintBackground(client_, QColor(219, 234, 191));
    paintBackground(this, QColor(219, 234, 191));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (trayWatch_ && trayWatch_->isActive()) {
        const QEvent::Type type = event->type();
        if ((type == QEvent::KeyPress || type == QEvent::MouseButtonPress) && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == this)
            userActedBeforeTray_ = true;
    }
    return QMainWindow::eventFilter(watched, event);
}
