#pragma once

#include "app_state.h"
#include "database.h"
#include "settings.h"

#include <QMainWindow>

class Clock;
class DiaryPage;
class HabitPage;
class MicroblogController;
class GoalPages;
class Notifier;
class QPlainTextEdit;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;

// The main window of Vintrel系统: one tab control of ten pages, the menus, the tray icon and the
// timers. Creating it does nothing yet; runStartup() runs the start-up sequence.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(const Settings &settings, const Clock &clock, Notifier &notifier, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Runs the start-up sequence. False means the program must end (exit code 0) now; any
    // message has been shown already.
    bool runStartup();

    AppState &state() { return state_; }
    Database &database() { return database_; }
    QTabWidget *tabs() const { return tabs_; }
    QTimer *mainTimer() const { return mainTimer_; }
    QSystemTrayIcon *trayIcon() const { return tray_; }
    GoalPages *goalPages() const { return goalPages_; }
    bool startupComplete() const { return startupComplete_; }
    DiaryPage *diaryPage() const { return diaryPage_; }
    HabitPage *habitPage() const { return habitPage_; }
    MicroblogController *microblog() const { return microblog_; }

    // The menu command "退出(&X)": ends at once, without the close check.
    void exitNow();
    // Brings the hidden window back (tray click or the tray menu's "显示主界面").
    void showFromTray();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWindow();
    void startBroadcastProgram();
    void onMainTimerTick();
    void putTrayIcon();

    // Start-up steps that belong to other parts of the program.
    bool installWaitingCopy();
    void loadStoredAccounts();
    // With protection on, the login window in front; false when the user chose to end the program.
    bool loginGate();
    void layoutDiaryPage();
    void carryOverCheck();
    void loadToday();
    void applyStartupColours();
    void hideDiaryTemplates();
    void buildHabitGrid();
    void loadHabitMonth(const QString &month);
    // Opens the options window on the page state_.requestedOptionsTab asks for.
    void openOptionsWindow();

    const Settings &settings_;
    const Clock &clock_;
    Notifier &notifier_;
    Database database_;
    AppState state_;

    QTabWidget *tabs_ = nullptr;
    QPlainTextEdit *traceBox_ = nullptr;
    GoalPages *goalPages_ = nullptr;
    QTimer *mainTimer_ = nullptr;
    QTimer *broadcastTimer_ = nullptr;
    QTimer *reminderTimer_ = nullptr;
    QSystemTrayIcon *tray_ = nullptr;
    bool startupComplete_ = false;
    DiaryPage *diaryPage_ = nullptr;
    HabitPage *habitPage_ = nullptr;
    MicroblogController *microblog_ = nullptr;
    bool shutDown_ = false;
};
