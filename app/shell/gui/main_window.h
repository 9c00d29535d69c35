#pragma once

#include "common/settings.h"
#include "reminders/reminder_check.h"
#include "shell/gui/options_window.h"
#include "shell/gui/secondary_windows.h"
#include "store/database.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

class BackgroundBackup;
class BalloonTip;
class Clock;
class DiaryPage;
class HabitPage;
class MicroblogController;
class GoalPages;
class Notifier;
class PageMarks;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolBar;
class ReportWindow;
class SearchWindow;
class StartUp;
class SyncController;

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

    Database &database() { return database_; }
    QTabWidget *tabs() const { return tabs_; }
    QTimer *mainTimer() const { return mainTimer_; }
    QSystemTrayIcon *trayIcon() const { return tray_; }
    GoalPages *goalPages() const { return goalPages_; }
    const PageMarks &pageMarks() const { return *pageMarks_; }
    bool startupComplete() const { return startupComplete_; }
    // The work the start-up leaves to just after the window is up (the companions, the day's
    // rotating copies of the database) has ended.
    bool startupSettled() const { return startupSettled_; }
    DiaryPage *diaryPage() const { return diaryPage_; }
    // The habit page, built on first use once the start-up is complete.
    HabitPage *habitPage();
    MicroblogController *microblog() const { return microblog_; }

    // The menu command "退出(&X)": ends at once, without the close check.
    void exitNow();

signals:
    // See startupSettled().
    void settled();

public:
    // Brings the hidden window back (tray click or the tray menu's "显示主界面").
    void showFromTray();
    // Another start of the program asked for the window: it comes up as from the tray, after
    // the start-up if that is still running; an open login window is brought to the front.
    void showOnRequest();
    // A click on the tray icon: the left button shows the window, the right one pops the tray
    // menu up a little below the pointer.
    void trayActivated(QSystemTrayIcon::ActivationReason reason);

    // The page-switching rule: whether the tab control may go from the page shown now to
    // `target`. Refilling a goal page whose mark says it is out of date happens here.
    bool pageAboutToChange(int target);

    // The options window, on the given tab (1 to 4) or, for 0, on the first.
    void openOptionsWindow(int tab);
    // What the options window is given to reach the rest of the program.
    OptionsHooks optionsHooks();
    void openAboutWindow();
    void openProductWindow(int product);
    void openHelpFile();
    void openSupportChat();
    // The growth report about the month of `month`, made on its first opening.
    void openReport(const QDate &month);
    ReportWindow *reportWindow() const;
    // Shows `day` on the diary page, unless the page may not be left or changed now.
    void openDiaryDay(const QDate &day);
    // A search result: the day, with the words marked in the boxes that hold them.
    void openFoundDay(const QDate &day, const QVector<int> &items, const QStringList &words);
    // The search window (menu "搜索", Ctrl+F from any page), made on first use.
    void openSearchWindow();
    SearchWindow *searchWindow() const { return searchWindow_; }
    // Menu "恢复备份": the copy to put back is chosen in the restore window.
    void openRestoreWindow();
    // Puts a copy the restore window checked in the database's place (after asking, under a
    // progress dialog) and reloads every page; a failure leaves the database as it was and says
    // why. Refused (a balloon) while the diary has unsaved changes or a goal or habit is being
    // edited; the checked copy is removed whenever it is not put in place.
    void restoreFrom(const QString &checkedCopy);

    // Whether the desktop offers a tray now; the platform's answer unless a test plays the desktop.
    void setTrayProbe(std::function<bool()> probe) { trayProbe_ = std::move(probe); }

    // Where addresses and the help file go; the desktop's default handler unless a test
    // records them instead.
    void setUrlOpener(UrlOpener opener) { urlOpener_ = std::move(opener); }

    // Runs the layout work that size changes have left waiting (the goal pages' refill waits
    // until the border has stopped moving).
    void flushLayout();
    bool restoredAfterMinimise() const { return restoredAfterMinimise_; }
    QWidget *clientArea() const { return client_; }

    // One tick of the main timer.
    void mainTimerTick();
    // What opens the reminder window with the collected text; tests record it instead of
    // waiting on a modal window.
    void setReminderWindowOpener(std::function<void(const QString &)> opener)
    {
        reminderWindowOpener_ = std::move(opener);
    }
    ReminderCheck &reminderCheck() { return reminders_; }
    QPlainTextEdit *traceBox() const { return traceBox_; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    // The change feed: every page and window that shows changed data reads it again, at once
    // where nothing is being edited in it, else when next shown.
    void dataChanged(const DataChanges &changes);
    // Whether an inline editor is open in the grid of the page shown.
    void buildMenus();
    void buildTopStrip();
    void startBroadcastProgram();
    void putTrayIcon();
    bool trayAvailable() const;
    void trayMayHaveAppeared();
    void onCurrentPageChanged(int index);
    // The balloon control `tip` with the text, pointing at `at` (screen coordinates).
    void showBalloonAt(QWidget *tip, const QPoint &at, const QString &text);
    void openUrl(const QUrl &url);
    void openReminderWindow(const QString &reminderText);
    // A search result: its plan on its goal page, or its habit's month, each only where the page
    // rules let the window go there (a day goes through openDiaryDay).
    void openFoundPlan(int planId, int level);
    // Shows page `index` through the page-switching rule; false where the rule refused.
    bool goToPage(int index);
    void openFoundHabitMonth(const QDate &month);
    // Whether a restore must wait (the balloon says why).
    bool restoreRefused();

    // The layout of the window (one size change): the tab control and the top strip; the pages
    // lay themselves out in the size the tab control gives them, the goal pages shortly after.
    void layoutWindow();
    void placeTabControl();
    void placeTopStrip();
    QSize tabClientSize() const;
    void placeInClient(QWidget *widget, const QPoint &clientPoint);

    // Steps of the start that belong to the window.
    friend class StartUp;
    void loadStoredAccounts();
    // With protection on, the login window in front; false when the user chose to end the program.
    bool loginGate();
    void buildDiaryPage();
    void loadToday();
    void applyStartupColours();
    void hideDiaryTemplates();
    void ensureHabitPage();

    const Settings &settings_;
    const Clock &clock_;
    Notifier &notifier_;
    Database database_;

    QWidget *client_ = nullptr;
    QToolBar *toolBar_ = nullptr;
    QStatusBar *statusBar_ = nullptr;
    QLabel *hypertextBox_ = nullptr;
    QLabel *banner_ = nullptr;
    QWidget *supportButton_ = nullptr;
    QLabel *supportLink_ = nullptr;
    BalloonTip *inputHint_ = nullptr;
    BalloonTip *editorHint_ = nullptr;
    BalloonTip *microblogBalloon_ = nullptr;
    BalloonTip *ultimateBalloon_ = nullptr;
    QPointer<QWidget> helpWindow_;
    QPointer<ReportWindow> reportWindow_;
    SearchWindow *searchWindow_ = nullptr;
    // The background sync rounds, from just after the window is up; their one-line status.
    SyncController *sync_ = nullptr;
    QLabel *syncStatus_ = nullptr;
    QMenu *trayMenu_ = nullptr;
    QTabWidget *tabs_ = nullptr;
    QWidget *tabPageArea_ = nullptr;
    QPlainTextEdit *traceBox_ = nullptr;
    GoalPages *goalPages_ = nullptr;
    PageMarks *pageMarks_ = nullptr;
    QTimer *mainTimer_ = nullptr;
    QTimer *broadcastTimer_ = nullptr;
    QTimer *reminderTimer_ = nullptr;
    QSystemTrayIcon *tray_ = nullptr;
    std::function<bool()> trayProbe_;
    // Polls for a tray that was not there at the start.
    QTimer *trayWatch_ = nullptr;
    bool userActedBeforeTray_ = false;
    bool startupComplete_ = false;
    bool startupSettled_ = false;
    StartUp *startUp_ = nullptr;
    BackgroundBackup *backups_ = nullptr;
    bool showRequestedDuringStartup_ = false;
    QPointer<QDialog> openLogin_;
    DiaryPage *diaryPage_ = nullptr;
    // Follows the diary page: while set, the diary may be left neither for another page nor by
    // closing the window.
    bool diaryUnsaved_ = false;
    HabitPage *habitPage_ = nullptr;
    MicroblogController *microblog_ = nullptr;
    bool shutDown_ = false;

    ReminderCheck reminders_;
    UrlOpener urlOpener_;
    std::function<void(const QString &)> reminderWindowOpener_;
    int currentPage_ = 0;
    bool revertingPage_ = false;
    // The first showing lays the window out even when its size has not changed since.
    bool layoutPending_ = true;
    bool restoredAfterMinimise_ = false;
};
