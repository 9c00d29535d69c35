// The main window in-process: page switching, tray, size changes, layout, menus and the main
// timer's tick.
#include "common/gui/balloon_tip.h"
#include "diary/gui/diary_page.h"
#include "goals/gui/goal_grids.h"
#include "goals/gui/goal_pages.h"
#include "goals/gui/property_editor.h"
#include "habits/gui/habit_page.h"
#include "shell/gui/help_window.h"
#include "shell/gui/main_window.h"
#include "shell/gui/page_marks.h"
#include "shell/gui/secondary_windows.h"
#include "shell/help_file.h"
#include "support/database_fixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <optional>

namespace {

// Fixture shared by the window tests. It writes a settings file into a fresh program folder, makes
// that folder the current directory, builds the window on a fake clock and a recording notifier,
// and swaps the URL and reminder-window openers for recorders. Tests then read `opened`,
// `reminderWindows` and the notifier's lists instead of watching real browsers or windows.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each web address uses the loopback host, and the support chat address has its own
        // scheme. The menu and button tests compare the recorded URLs with exactly these strings,
        // so a change here must be mirrored there.
        folder.writeSettings({{QStringLiteral("web/suggestion_url"), QStringLiteral("http://127.0.0.1:9/bbs/")},
                              {QStringLiteral("web/strengths_url"), QStringLiteral("http://127.0.0.1:9/strengths")},
                              {QStringLiteral("web/product_url"), QStringLiteral("http://127.0.0.1:9/produst.asp")},
                              {QStringLiteral("web/home_url"), QStringLiteral("http://127.0.0.1:9/")},
                              {QStringLiteral("web/support_chat_url"),
                               QStringLiteral("tencent://message/?uin=10001&Site=test&Menu=yes")}});
        // The directory change is held as a member so that TearDown can undo it, and only after
        // the window is gone.
        cwd = std::make_unique<CurrentDirectory>(folder.path());
        settings = Settings::load(folder.path());
        window = std::make_unique<MainWindow>(settings, clock, notifier);
        // Recording replaces opening: nothing leaves the process, and the order of the recorded
        // URLs is the order of the clicks.
        window->setUrlOpener([this](const QUrl &url) { opened << url; });
        window->setReminderWindowOpener([this](const QString &text) { reminderWindows << text; });
        // If startup fails, the assertion prints the notifier's messages joined by '|' to show
        // why; SetUp stops there and the test body is skipped.
        ASSERT_TRUE(window->runStartup()) << notifier.messages.join(QLatin1Char('|')).toStdString();
        // The tests tick by hand.
        window->mainTimer()->stop();
        // Messages and balloons from startup are dropped, so each test counts only what its own
        // actions cause.
        notifier.clear();
    }
    void TearDown() override
    {
        // The window goes first, while the program folder is still the current directory; only
        // then is the directory change undone.
        window.reset();
        cwd.reset();
    }

    // Writes a month plan straight into the data connection, without telling the window. Its
    // timetypeid 7 is the same level the tests pass to grid() for the month page, and its path is
    // "0-<id>". The plan shows up only after the grid is read again, as "<id>.<name>".
    void addMonthPlan(int id, const QString &name)
    {
        ASSERT_TRUE(window->database().dataConnection.execute(
            QStringLiteral("insert into tb_plan (planid, planname, timetypeid, targettypeid, pid, path, startdate, "
                           "state, pace) values (?, ?, 7, 1, 0, ?, '2026-12-01', '正常', 0)"),
            {id, name, QStringLiteral("0-%1").arg(id)}));
    }
    // Same as addMonthPlan, but with level 8, the week page's level in grid() and tree().
    void addWeekPlan(int id, const QString &name)
    {
        ASSERT_TRUE(window->database().dataConnection.execute(
            QStringLiteral("insert into tb_plan (planid, planname, timetypeid, targettypeid, pid, path, startdate, "
                           "state, pace) values (?, ?, 8, 1, 0, ?, '2026-12-07', '正常', 0)"),
            {id, name, QStringLiteral("0-%1").arg(id)}));
    }
    // The window in front, so that clicks and keys reach it as they reach a user's window.
    void showWindow()
    {
        // Clicks and key presses only reach their widgets in the active window. The wait makes the
        // test fail there, instead of later on a lost click.
        window->showNormal();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Clicks the cell, opens its editor with F2, replaces its text and leaves it with Return.
    static void typeIntoCell(QTableWidget *grid, int row, int column, const QString &text)
    {
        // A click at the cell's centre selects it and gives the grid focus. The check that follows
        // makes sure F2 reaches the grid and not another widget.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, column)).center());
        ASSERT_EQ(QApplication::focusWidget(), grid);
        QTest::keyClick(grid, Qt::Key_F2);
        QWidget *box = QApplication::focusWidget();
        ASSERT_NE(box, nullptr);
        // Select-all and Backspace empty the editor first. An empty `text` therefore leaves the
        // cell empty, which is how the mark test deletes a goal.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Backspace);
        // Each character is sent as its Latin-1 key, so callers pass ASCII text such as "goal".
        for (const QChar c : text)
            QTest::keyClick(box, c.toLatin1());
        QTest::keyClick(box, Qt::Key_Return);
        // Pending events are processed so that the commit started by Return has finished before
        // the caller asserts on marks or messages.
        QCoreApplication::processEvents();
    }
    // Whether the level's period grid shows the plan.
    bool gridShows(int level, const QString &label)
    {
        // Column 2 holds the plan label. For example, addMonthPlan(43, "写完第一章") followed by a
        // refill puts "43.写完第一章" there. Empty cells have no item and are skipped.
        QTableWidget *grid = window->goalPages()->grid(level);
        for (int row = 0; row < grid->rowCount(); ++row) {
            if (grid->item(row, 2) && grid->item(row, 2)->text() == label)
                return true;
        }
        return false;
    }
    // A change to the diary as a person makes it: typed into the health box, which is then left
    // for the success box.
    void changeDiary()
    {
        // Focus only follows clicks inside the active window, and the change only counts once the
        // health box has really held focus.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        DiaryPage *diary = window->diaryPage();
        // Item box 3 is the health box. A click near the top-left corner of its viewport is enough
        // to focus it.
        QTest::mouseClick(diary->itemBox(3)->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_TRUE(diary->itemBox(3)->hasFocus());
        // sendKeyEvent with Key_unknown and a text delivers the Chinese word as a single typed
        // input, which keyClick with a char cannot do.
        QTest::sendKeyEvent(QTest::Click, diary->itemBox(3), Qt::Key_unknown, QStringLiteral("跑步"), Qt::NoModifier);
        QTest::mouseClick(diary->itemBox(1)->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    }
    void saveDiary()
    {
        // The save button is looked up by its object name, so renaming that widget affects every
        // test that saves the diary.
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("超级按钮晨记保存")), Qt::LeftButton);
    }
    void resizeTo(int width, int height)
    {
        // The window may correct the size it is given: anything smaller than 1024x768 is raised to
        // it. flushLayout applies the new layout at once, so geometry checks right after this call
        // see the final positions.
        window->resize(width, height);
        window->flushLayout();
    }

    ProgramFolder folder;
    std::unique_ptr<CurrentDirectory> cwd;
    Settings settings;
    // The clock starts at 9:30 and moves only through advanceSeconds. Adding 30 minutes reaches
    // 10:00; two steps of 20 minutes give 9:50, still the same hour, and then 10:10, the next
    // hour.
    FakeClock clock{QDateTime(QDate(2026, 12, 13), QTime(9, 30))};
    RecordingNotifier notifier;
    std::unique_ptr<MainWindow> window;
    QList<QUrl> opened;
    QStringList reminderWindows;
};

// Interval used when a test starts the real main timer. Waiting 2 * kTickMs lets about two more
// ticks run.
constexpr int kTickMs = 500;
// The balloon texts are compared exactly with what the window sends, line breaks included, so any
// change of wording must be made in both places.
const QString kDiaryUnsaved = QStringLiteral("晨间日记还没保存，请点击保存按钮保存！");
const QString kEditorOpen = QStringLiteral("请完成当前编辑的目标（点击目标属性编辑框的确认按钮）");
const QString kInputHint = QStringLiteral("  双击鼠标编辑计划。\r\n\r\n  编辑计划时删除计划内容将删除计划。");

TEST_F(MainWindowTest, UnsavedDiaryKeepsTheDiaryPageButNoOtherPage)
{
    // Tab 0 is the diary page.
    QTabWidget *tabs = window->tabs();
    changeDiary();
    // The switch is refused and the index snaps back to 0. One refusal adds exactly one balloon.
    tabs->setCurrentIndex(3);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(notifier.balloons, QStringList(kDiaryUnsaved));

    // Saved, the diary lets every page through, and comes back.
    saveDiary();
    // Once saved, the habit tab (9) and the ultimate tab (8) are both accepted, and so is the way
    // back to the diary.
    tabs->setCurrentIndex(9);
    EXPECT_EQ(tabs->currentIndex(), 9);
    tabs->setCurrentIndex(8);
    EXPECT_EQ(tabs->currentIndex(), 8);
    tabs->setCurrentIndex(0);
    EXPECT_EQ(tabs->currentIndex(), 0);
}

TEST_F(MainWindowTest, OpenPropertyEditorHoldsEveryPageEvenTheDiary)
{
    QTabWidget *tabs = window->tabs();
    // The editor can only be opened on the month page, which is tab 2.
    tabs->setCurrentIndex(2);
    ASSERT_EQ(tabs->currentIndex(), 2);
    showWindow();
    // A double-click on the month grid's first plan row opens the property editor.
    QTableWidget *month = window->goalPages()->grid(7);
    // Row 1, column 2: the label column of the month grid's first plan row.
    const QPoint at = month->visualRect(month->model()->index(1, 2)).center();
    // A full press and release comes before the double click and a release after it, so the grid
    // gets the whole sequence of a real double click.
    QTest::mousePress(month->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(month->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(month->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(month->viewport(), Qt::LeftButton, {}, at);
    ASSERT_FALSE(window->goalPages()->editor()->isHidden());
    // Balloons from opening the editor are dropped, so only the three refusals are counted.
    notifier.clear();
    // The diary (0), the week page (1) and the habit page (9) are all refused while the editor is
    // open, and each refusal adds the same balloon.
    for (const int target : {0, 1, 9}) {
        tabs->setCurrentIndex(target);
        EXPECT_EQ(tabs->currentIndex(), 2) << target;
    }
    EXPECT_EQ(notifier.balloons, QStringList({kEditorOpen, kEditorOpen, kEditorOpen}));
    // Escape closes the editor; then the page may change.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(window->goalPages()->editor()->isHidden());
    tabs->setCurrentIndex(0);
    EXPECT_EQ(tabs->currentIndex(), 0);
}

TEST_F(MainWindowTest, PagesAreBuiltWhenTheirTabIsFirstClicked)
{
    showWindow();
    // The size is set before any goal page exists, so the month page has to take it from the page
    // area when it is built.
    resizeTo(1100, 820);
    // The plan is inserted before the page is built, so the page's first fill must already show
    // it.
    addMonthPlan(43, QStringLiteral("写完第一章"));
    QTabWidget *tabs = window->tabs();
    // Levels 1 to 8 are all unbuilt after startup, and the habit tab does not even hold a
    // HabitPage yet.
    for (int level = 1; level <= 8; ++level)
        EXPECT_FALSE(window->goalPages()->isBuilt(level)) << level;
    EXPECT_EQ(tabs->widget(9)->findChild<HabitPage *>(), nullptr);

    // A click on the month tab builds the page at the size of the page area, filled.
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(2).center());
    ASSERT_EQ(tabs->currentIndex(), 2);
    EXPECT_TRUE(window->goalPages()->isBuilt(7));
    // Only the clicked page is built; the week page, level 8, stays unbuilt.
    EXPECT_FALSE(window->goalPages()->isBuilt(8));
    auto *month = tabs->widget(2)->findChild<LevelGrid *>(QStringLiteral("高表目标月"));
    ASSERT_NE(month, nullptr);
    EXPECT_TRUE(month->isVisible());
    // "Filled" means the grid is as tall as its tab page, and has as many rows as
    // goalPages()->rows() reports.
    EXPECT_EQ(month->height(), tabs->widget(2)->height());
    EXPECT_EQ(month->rowCount(), window->goalPages()->rows());
    EXPECT_TRUE(gridShows(7, QStringLiteral("43.写完第一章")));

    // A page built later follows a size change made before it was shown.
    resizeTo(1200, 900);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    ASSERT_EQ(tabs->currentIndex(), 1);
    auto *week = tabs->widget(1)->findChild<LevelGrid *>(QStringLiteral("高表目标周"));
    ASSERT_NE(week, nullptr);
    EXPECT_EQ(week->height(), tabs->widget(1)->height());
    EXPECT_EQ(month->height(), tabs->widget(2)->height());

    // The habit page comes with its tab and shows the current month.
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(9).center());
    ASSERT_EQ(tabs->currentIndex(), 9);
    auto *habits = tabs->widget(9)->findChild<HabitPage *>();
    ASSERT_NE(habits, nullptr);
    EXPECT_TRUE(habits->isVisible());
    // The month shown comes from the fake clock, formatted as "yyyy/MM", and not from the real
    // date.
    EXPECT_EQ(habits->displayedMonth(), clock.now().toString(QStringLiteral("yyyy/MM")));
}

TEST_F(MainWindowTest, GoalPageIsRefilledOnlyWhenItsMarkSaysSo)
{
    QTabWidget *tabs = window->tabs();
    // The month and week pages have been shown once, so they are built and filled.
    tabs->setCurrentIndex(2);
    tabs->setCurrentIndex(1);
    tabs->setCurrentIndex(0);
    notifier.clear();
    // The plans are added after that fill, so neither page shows them yet.
    addMonthPlan(41, QStringLiteral("读完两本书"));
    addWeekPlan(51, QStringLiteral("跑步三次"));

    // "9": the page is current, nothing is read.
    tabs->setCurrentIndex(2);
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_FALSE(gridShows(7, QStringLiteral("41.读完两本书")));
    EXPECT_EQ(notifier.balloons, QStringList(kInputHint));

    // A goal typed into the ultimate grid puts every page's mark at "2".
    showWindow();
    tabs->setCurrentIndex(8);
    // Row 1, column 0 of the ultimate grid (tab 8). The new goal is saved, and the empty message
    // list below confirms that the save did not fail.
    typeIntoCell(window->goalPages()->grid(1), 1, 0, QStringLiteral("goal"));
    ASSERT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(u'|').toStdString();
    // The mark string has one character per marked page. The next steps show that character 0
    // belongs to the week page and character 1 to the month page: after a visit to the month page
    // the string reads "2922222".
    EXPECT_EQ(window->pageMarks().text(), QStringLiteral("2222222"));

    // The month page reads grid and tree list again whatever its mark, and is current again.
    tabs->setCurrentIndex(2);
    EXPECT_TRUE(gridShows(7, QStringLiteral("41.读完两本书")));
    EXPECT_EQ(window->goalPages()->tree(7)->text(1), QStringLiteral("41.读完两本书"));
    EXPECT_EQ(window->pageMarks().text(), QStringLiteral("2922222"));

    // The week page's "2" reads its tree list only.
    tabs->setCurrentIndex(1);
    // With "2", the week page reads only its tree list. The plan therefore appears in the list
    // entries but not in the grid, and the week's character becomes "9".
    EXPECT_FALSE(gridShows(8, QStringLiteral("51.跑步三次")));
    EXPECT_TRUE(window->goalPages()->tree(8)->listModel()->entries().contains(QStringLiteral("51.跑步三次")));
    EXPECT_EQ(window->pageMarks().text(), QStringLiteral("9922222"));

    // Clearing the goal again deletes it and puts every mark at "0": the week grid is read too.
    tabs->setCurrentIndex(8);
    // An empty text clears the cell, which deletes the goal and puts every mark at "0".
    typeIntoCell(window->goalPages()->grid(1), 1, 0, QString());
    EXPECT_EQ(window->pageMarks().text(), QStringLiteral("0000000"));
    tabs->setCurrentIndex(1);
    // With "0", the week page reads its grid as well, so plan 51 now appears there. Only the first
    // character turns to "9".
    EXPECT_TRUE(gridShows(8, QStringLiteral("51.跑步三次")));
    EXPECT_EQ(window->pageMarks().text(), QStringLiteral("9000000"));

    // The ultimate page shows the hint but has no mark; the habit page neither.
    notifier.clear();
    // Visiting the ultimate page and then the habit page gives a single hint balloon, and neither
    // visit changes the mark string.
    tabs->setCurrentIndex(8);
    tabs->setCurrentIndex(9);
    EXPECT_EQ(notifier.balloons, QStringList(kInputHint));
    EXPECT_EQ(window->pageMarks().text(), QStringLiteral("9000000"));
}

TEST_F(MainWindowTest, TrayClickWhileVisibleDoesNothing)
{
    window->showNormal();
    // The window is placed at a fixed geometry so the test can tell whether a tray click moved or
    // resized it.
    window->setGeometry(QRect(40, 40, 1100, 800));
    const QRect before = window->geometry();
    window->trayActivated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMaximized());
    EXPECT_EQ(window->geometry(), before);

    // Hidden, the same click brings it back maximised.
    window->hide();
    // When the window is hidden, the same trigger shows it again and maximises it. The test checks
    // the maximised flag, not the size.
    window->trayActivated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
}

TEST_F(MainWindowTest, TooSmallSnapsBackToTheMinimumSize)
{
    window->showNormal();
    // Each side is raised on its own. 800x600 becomes 1024x768, while 1000x900 keeps its height of
    // 900 and only the width becomes 1024.
    resizeTo(800, 600);
    EXPECT_EQ(window->size(), QSize(1024, 768));
    resizeTo(1000, 900);
    EXPECT_EQ(window->size(), QSize(1024, 900));
}

TEST_F(MainWindowTest, SizeChangeAfterAMinimiseOnlyLinesUpTheTopStrip)
{
    window->showNormal();
    resizeTo(1100, 800);
    // The month page has been shown once: it is built and follows the size from then on.
    window->tabs()->setCurrentIndex(2);
    window->tabs()->setCurrentIndex(0);
    addMonthPlan(42, QStringLiteral("每周跑步三次"));

    window->setWindowState(Qt::WindowMinimized);
    // The flag is set by the minimise itself, before any resize.
    EXPECT_TRUE(window->restoredAfterMinimise());
    // No tray on this platform: a hidden window could never come back, so it stays.
    EXPECT_TRUE(window->isVisible());

    window->setWindowState(Qt::WindowNoState);
    // The first resize after the restore clears the flag and only lines up the top strip. The
    // month grid is not refilled, so plan 42 stays hidden.
    resizeTo(1150, 820);
    EXPECT_FALSE(window->restoredAfterMinimise());
    EXPECT_FALSE(gridShows(7, QStringLiteral("42.每周跑步三次")));

    // The next resize is an ordinary one: the grid is refilled and plan 42 appears.
    resizeTo(1200, 840);
    EXPECT_TRUE(gridShows(7, QStringLiteral("42.每周跑步三次")));
}

TEST_F(MainWindowTest, LayoutPlacesThePagesFromTheTabClient)
{
    // The microblog buttons, which the layout finds by name.
    auto *sina = window->findChild<QWidget *>(QStringLiteral("超级按钮新浪"));
    auto *tencent = window->findChild<QWidget *>(QStringLiteral("超级按钮腾讯"));
    ASSERT_NE(sina, nullptr);
    ASSERT_NE(tencent, nullptr);
    // Both buttons are 32x32. The strip checks below depend on that, since Tencent must sit 32 + 4
    // pixels to the right of Sina.
    ASSERT_EQ(sina->size(), QSize(32, 32));

    window->showNormal();
    resizeTo(1300, 900);
    QWidget *client = window->clientArea();
    QTabWidget *tabs = window->tabs();
    auto *toolBar = window->findChild<QToolBar *>(QStringLiteral("工具条1"));
    auto *statusBar = window->findChild<QStatusBar *>(QStringLiteral("状态条1"));
    ASSERT_TRUE(toolBar && statusBar);
    // The tab widget starts 4 pixels above the toolbar's bottom edge and is 4 pixels narrower than
    // the client area. For example, with a toolbar of 30, a status bar of 20 and a client height
    // of 880, it sits at y 26 and is 880 - 30 - 20 + 6 = 836 high.
    EXPECT_EQ(tabs->geometry(), QRect(0, toolBar->height() - 4, client->width() - 4,
                                      client->height() - toolBar->height() - statusBar->height() + 6));

    const QSize page = tabs->currentWidget()->size();
    // The diary's cells are thirds of the page, truncated.
    const struct {
        int columnThird;
        int rowThird;
    } units{page.width() / 3, page.height() / 3};

    DiaryPage *diary = window->diaryPage();
    // Box 5 starts at the second column, label 14 at the third column, and label 3 at the second
    // row.
    EXPECT_EQ(diary->itemBox(5)->x(), units.columnThird);
    EXPECT_EQ(diary->itemLabel(14)->x(), 2 * units.columnThird);
    EXPECT_EQ(diary->itemLabel(3)->y(), units.rowThird);
    // The bottom row's boxes end 20 pixels short of their cell.
    EXPECT_EQ(diary->itemBox(16)->geometry().bottom() + 1, diary->itemLabel(16)->y() + units.rowThird - 20);
    EXPECT_TRUE(diary->itemBox(12)->isReadOnly());
    const QRect planBox = diary->itemBox(5)->geometry();
    // The post check box sits inside the plan box, with its right edge one pixel to the left of
    // the box's right edge.
    EXPECT_EQ(diary->postCheckBox(5)->geometry().right(), planBox.right() - 1);

    // Period pages: grid 70 eightieths wide, the tree list 20 more beside it.
    const int eightieth = page.width() / 80;
    EXPECT_EQ(window->goalPages()->grid(8)->width(), 70 * eightieth);
    EXPECT_EQ(window->goalPages()->tree(8)->geometry(), QRect(70 * eightieth, 0, 20 * eightieth, page.height()));
    EXPECT_EQ(window->goalPages()->grid(1)->width(), 2 * units.columnThird);

    // The habit page takes its place when it comes to the front.
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(9).center());
    ASSERT_EQ(tabs->currentIndex(), 9);
    QTableWidget *habits = window->habitPage()->grid();
    // The habit grid's height is the page height, minus what the tab widget adds above the page
    // (its height minus the page height), minus 30 more.
    EXPECT_EQ(habits->geometry(), QRect(0, 0, page.width(), page.height() - (tabs->height() - page.height()) - 30));

    // The top strip: support chat after the tabs, Sina and Tencent after it, bottoms aligned.
    auto *support = window->findChild<QWidget *>(QStringLiteral("超级按钮qq"));
    // The sum of every tab's width is where the tab headers end. The support chat button starts 10
    // pixels after it, at y 20.
    int tabsWidth = 0;
    for (int i = 0; i < tabs->count(); ++i)
        tabsWidth += tabs->tabBar()->tabRect(i).width();
    EXPECT_EQ(support->pos(), QPoint(tabsWidth + 10, 20));
    // Sina's position is given in window coordinates, so it is mapped into the client area before
    // being compared with the support button.
    const QPoint sinaInClient = client->mapFrom(window.get(), sina->pos());
    // Sina starts 10 pixels after the support button, and its top is set so that its 32-pixel
    // height ends on the support button's bottom edge.
    EXPECT_EQ(sinaInClient, QPoint(support->x() + support->width() + 10, support->y() + support->height() - 32));
    EXPECT_EQ(tencent->pos(), sina->pos() + QPoint(32 + 4, 0));
    auto *banner = window->findChild<QLabel *>(QStringLiteral("图片框1"));
    EXPECT_EQ(banner->y(), 2);
    // The banner starts at y 2, and its height is the toolbar height plus the tab bar height,
    // minus 7.
    EXPECT_EQ(banner->height(), toolBar->height() + tabs->tabBar()->height() - 7);
}

TEST_F(MainWindowTest, NarrowWindowPutsTheBannerRightAfterTheSupportButton)
{
    window->showNormal();
    auto *support = window->findChild<QWidget *>(QStringLiteral("超级按钮qq"));
    auto *banner = window->findChild<QLabel *>(QStringLiteral("图片框1"));
    resizeTo(1024, 800);
    // right() + 1 is the support button's right edge. This precondition checks that at 1024 wide
    // the banner does not fit between that edge and the client's right edge, so the narrow case is
    // really tested.
    ASSERT_LE(window->clientArea()->width() - support->geometry().right() - 1 - banner->width(), 0);
    EXPECT_EQ(banner->x(), support->x() + support->width());
    resizeTo(2400, 800);
    // At 2400 wide there is room, so the banner is placed against the client's right edge instead.
    EXPECT_EQ(banner->x() + banner->width(), window->clientArea()->width());
}

TEST_F(MainWindowTest, MenuBarHoldsExactlyTheVisibleItems)
{
    // Top-level menus are listed as they are; each of their items is indented by two spaces, and
    // each separator is written as "-".
    QStringList shown;
    for (QAction *top : window->menuBar()->actions()) {
        shown << top->text();
        for (QAction *item : top->menu()->actions())
            shown << QStringLiteral("  ") + (item->isSeparator() ? QStringLiteral("-") : item->text());
    }
    EXPECT_EQ(shown, QStringList({QStringLiteral("文件(&F)"),
                                  QStringLiteral("  搜索(&F)"),
                                  QStringLiteral("  成长报告(&G)"),
                                  QStringLiteral("  -"),
                                  QStringLiteral("  导出(&E)"),
                                  QStringLiteral("  立即备份(&B)"),
                                  QStringLiteral("  恢复备份(&R)"),
                                  QStringLiteral("  -"),
                                  QStringLiteral("  退出(&X)"),
                                  QStringLiteral("设置(&S)"),
                                  QStringLiteral("  我要设置参数(&O)"),
                                  QStringLiteral("建议"),
                                  QStringLiteral("  我要提建议"),
                                  QStringLiteral("关联产品"),
                                  QStringLiteral("  ") + settings.value(QStringLiteral("product/first_name")),
                                  QStringLiteral("  ") + settings.value(QStringLiteral("product/second_name")),
                                  QStringLiteral("  ") + settings.value(QStringLiteral("product/strengths_name")),
                                  QStringLiteral("帮助(&H)"),
                                  QStringLiteral("  帮助(&H)"),
                                  QStringLiteral("  -"),
                                  QStringLiteral("  关于(&A)")}));
}

// Finds a top-level menu by its exact text, mnemonic '&' included, and returns the item at
// `index`. Separators count as items. Out of range, QList::value gives nullptr, and nullptr is
// also returned when no menu has that text.
QAction *menuItem(QMenuBar *bar, const QString &menu, int index)
{
    for (QAction *top : bar->actions()) {
        if (top->text() == menu)
            return top->menu()->actions().value(index);
    }
    return nullptr;
}

TEST_F(MainWindowTest, MenusAndTheSupportButtonOpenTheirAddresses)
{
    QMenuBar *bar = window->menuBar();
    // The suggestion menu's first item, then the third item of the product menu. Together with the
    // support button, they must record the three addresses in this order.
    menuItem(bar, QStringLiteral("建议"), 0)->trigger();
    menuItem(bar, QStringLiteral("关联产品"), 2)->trigger();
    window->findChild<QToolButton *>(QStringLiteral("超级按钮qq"))->click();

    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened.at(0), QUrl(QStringLiteral("http://127.0.0.1:9/bbs/")));
    EXPECT_EQ(opened.at(1), QUrl(QStringLiteral("http://127.0.0.1:9/strengths")));
    EXPECT_EQ(opened.at(2), QUrl(QStringLiteral("tencent://message/?uin=10001&Site=test&Menu=yes")));
    // The link label next to the support button shows the same address the button opens.
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("超级链接框qq"))->text(), opened.at(2).toString());
}

// Where `part` is drawn in `shot`: the offset at which its opaque pixels match, or none.
std::optional<QPoint> findPicture(const QImage &shot, const QImage &part, int searchRange)
{
    // Only every third pixel in each direction is sampled, and only fully opaque ones are kept.
    // For the 504x72 banner that is at most 168 * 24 = 4032 samples. A part with no opaque sample
    // is never found.
    QList<QPoint> opaque;
    for (int y = 0; y < part.height(); y += 3) {
        for (int x = 0; x < part.width(); x += 3) {
            if (qAlpha(part.pixel(x, y)) == 255)
                opaque << QPoint(x, y);
        }
    }
    if (opaque.isEmpty())
        return std::nullopt;
    // At most 2 % of the sampled pixels may differ (smoothing at the picture's edges).
    const qsizetype allowed = opaque.size() / 50;
    // Offsets are tried from (0, 0) row by row, up to searchRange in each direction, and the first
    // offset that matches is returned. Only offsets to the right and below are searched, so the
    // picture must start within searchRange of the shot's top-left corner.
    for (int dy = 0; dy <= searchRange; ++dy) {
        for (int dx = 0; dx <= searchRange; ++dx) {
            qsizetype differing = 0;
            for (const QPoint &p : opaque) {
                const QPoint at = p + QPoint(dx, dy);
                // Only the colour bits are compared, not alpha. A sample that lands outside the
                // shot counts as a difference.
                if (!shot.rect().contains(at) || (shot.pixel(at) & 0xffffff) != (part.pixel(p) & 0xffffff)) {
                    // Counting stops as soon as the limit is passed, so a wrong offset is given up
                    // early.
                    if (++differing > allowed)
                        break;
                }
            }
            if (differing <= allowed)
                return QPoint(dx, dy);
        }
    }
    return std::nullopt;
}

TEST_F(MainWindowTest, HelpShowsTheWholePageWithItsBannerInsideTheProgram)
{
    // Without a readable file the default handler gets the address, as it always did.
    const QString helpName = QStringLiteral("Vintrel软件使用说明.mht");
    // The help file is not yet in the program folder, so the opener receives the file's local URL
    // and no HelpWindow is created.
    menuItem(window->menuBar(), QStringLiteral("帮助(&H)"), 0)->trigger();
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(folder.filePath(helpName))});
    EXPECT_EQ(window->findChild<HelpWindow *>(), nullptr);
    opened.clear();

    // The help file as the build ships it beside the programs.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VINTREL_BUILT_PROGRAM_DIR "/") + helpName, folder.filePath(helpName)));
    menuItem(window->menuBar(), QStringLiteral("帮助(&H)"), 0)->trigger();
    auto *help = window->findChild<HelpWindow *>(QStringLiteral("帮助窗口"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    // An in-program window must not also hand the file to the URL opener.
    EXPECT_TRUE(opened.isEmpty()) << "no outside browser";
    QTextBrowser *browser = help->browser();
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Vintrel软件使用说明")));
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("祝您每天都离目标更近一步")));

    // The banner as the archive carries it, and the page as the user sees it.
    QFile file(folder.filePath(QStringLiteral("Vintrel软件使用说明.mht")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The archive is parsed with the same HelpFile::parse the window uses. The banner is the part
    // whose location ends in "banner.png", converted to ARGB32 so that its pixels compare in the
    // same format as the screenshot.
    const HelpFile::Archive archive = HelpFile::parse(file.readAll());
    QImage banner;
    for (const HelpFile::Part &part : archive.parts) {
        if (part.location.endsWith(QLatin1String("banner.png")))
            banner = QImage::fromData(part.body).convertToFormat(QImage::Format_ARGB32);
    }
    // This check guards the search below: if no banner part is found, the image is null and
    // findPicture would find nothing.
    ASSERT_EQ(banner.size(), QSize(504, 72));
    help->resize(900, 700);
    // Scrolling to the top keeps the banner within the 120-pixel search range from the viewport's
    // top-left corner.
    browser->verticalScrollBar()->setValue(0);
    const QImage shot = browser->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(findPicture(shot, banner, 120).has_value()) << "the banner's own pixels, not its alt text";

    // Asked again, the same window comes to the front.
    menuItem(window->menuBar(), QStringLiteral("帮助(&H)"), 0)->trigger();
    // A second request reuses the existing window instead of creating another one.
    EXPECT_EQ(window->findChildren<HelpWindow *>().size(), 1);
}

TEST(HelpFile, ReadsTheArchivesPartsWithTheirEncodings)
{
    // The boundary parameter is "--b1", so each delimiter line is "--" followed by it, and the
    // closing one ends with "--" as well. The first part is quoted-printable with a soft line
    // break ("=\r\n") and "=3D" for "=". The second part is base64, split over two lines.
    const QByteArray archive = "MIME-Version: 1.0\r\n"
                               "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"--b1\"\r\n"
                               "\r\n"
                               "preamble\r\n"
                               "----b1\r\n"
                               "Content-Type: text/html; charset=\"gb2312\"\r\n"
                               "Content-Transfer-Encoding: quoted-printable\r\n"
                               "Content-Location: http://h/p/index.htm\r\n"
                               "\r\n"
                               "<p>=D6=D0=\r\n=CE=C4</p><img src=3D\"a.png\">\r\n"
                               "----b1\r\n"
                               "Content-Type: image/png\r\n"
                               "Content-Transfer-Encoding: base64\r\n"
                               "Content-Location: http://h/p/a.png\r\n"
                               "Content-ID: <pic1@h>\r\n"
                               "\r\n"
                               "aGVs\r\nbG8=\r\n"
                               "----b1--\r\n";
    const HelpFile::Archive parsed = HelpFile::parse(archive);
    ASSERT_EQ(parsed.parts.size(), 2);
    EXPECT_EQ(parsed.pageIndex, 0);
    // The soft line break is dropped, "=3D" becomes "=", and the gb2312 bytes are turned into the
    // expected text.
    EXPECT_EQ(parsed.pageHtml(), QStringLiteral("<p>中文</p><img src=\"a.png\">"));
    EXPECT_EQ(parsed.parts.at(0).location, QStringLiteral("http://h/p/index.htm"));
    EXPECT_EQ(parsed.parts.at(1).mimeType, QByteArray("image/png"));
    // The two base64 lines are joined before decoding, which gives "hello".
    EXPECT_EQ(parsed.parts.at(1).body, QByteArray("hello"));
    // The angle brackets around the Content-ID are removed.
    EXPECT_EQ(parsed.parts.at(1).contentId, QStringLiteral("pic1@h"));

    // A plain page is a page too.
    const HelpFile::Archive plain = HelpFile::parse("<html><body>x</body></html>");
    EXPECT_EQ(plain.pageIndex, 0);
    EXPECT_EQ(plain.pageHtml(), QStringLiteral("<html><body>x</body></html>"));
}

// The page switching and the goal grids point their balloons where a person looks.
TEST_F(MainWindowTest, PageSwitchingBalloonsPointAtTheMouseOrAtTheirFixedSpot)
{
    QTabWidget *tabs = window->tabs();
    QTabBar *bar = tabs->tabBar();
    // The cursor is moved to the tab's centre before the click, because the balloons placed at the
    // mouse are compared with QCursor::pos().
    const auto clickTab = [bar](int index) {
        const QPoint centre = bar->tabRect(index).center();
        QCursor::setPos(bar->mapToGlobal(centre));
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, centre);
    };
    changeDiary();
    clickTab(3);
    EXPECT_EQ(tabs->currentIndex(), 0);
    ASSERT_EQ(notifier.balloons, QStringList(kDiaryUnsaved));
    // The diary refusal uses the same balloon control as the property editor's refusal.
    EXPECT_EQ(notifier.balloonControls, QStringList(QStringLiteral("目标属性提示框")));
    EXPECT_EQ(notifier.balloonPoints.first(), QCursor::pos()) << "at the mouse position";

    saveDiary();
    notifier.clear();
    clickTab(2);
    EXPECT_EQ(tabs->currentIndex(), 2);
    ASSERT_EQ(notifier.balloons, QStringList(kInputHint));
    EXPECT_EQ(notifier.balloonControls, QStringList(QStringLiteral("提示框输入提示")));
    // The input hint does not follow the mouse: it appears at (550, 200) in the client area,
    // mapped to screen coordinates.
    EXPECT_EQ(notifier.balloonPoints.first(), window->clientArea()->mapToGlobal(QPoint(550, 200)));
}

TEST_F(MainWindowTest, AClickOnAnUltimateGoalShowsItInTheUltimateBalloonAtTheMouse)
{
    // timetypeid 1 is the level of the ultimate grid, grid(1).
    ASSERT_TRUE(window->database().dataConnection.execute(
        QStringLiteral("insert into tb_plan (planid, planname, timetypeid, targettypeid, pid, path, startdate, state, "
                       "pace) values (3, '成为作家', 1, 1, 0, '0-03', '2026-01-01', '正常', 0)")));
    resizeTo(1100, 820);
    QTableWidget *grid = window->goalPages()->grid(1);
    QTableWidgetItem *goal = nullptr;
    // Every cell is searched for text containing the name, because a cell may show more than the
    // bare name. The search ends at the first match.
    for (int row = 0; row < grid->rowCount() && !goal; ++row) {
        for (int column = 0; column < grid->columnCount() && !goal; ++column) {
            if (grid->item(row, column) && grid->item(row, column)->text().contains(QStringLiteral("成为作家")))
                goal = grid->item(row, column);
        }
    }
    ASSERT_NE(goal, nullptr);
    window->tabs()->setCurrentIndex(8);
    // The cursor is moved onto the cell before clicking, so the balloon's point can be compared
    // with it.
    const QPoint centre = grid->visualItemRect(goal).center();
    QCursor::setPos(grid->viewport()->mapToGlobal(centre));
    notifier.clear();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_FALSE(notifier.balloons.isEmpty());
    // The balloon shows the cell's whole text, not only the goal's name.
    EXPECT_EQ(notifier.balloons.last(), goal->text());
    EXPECT_EQ(notifier.balloonControls.last(), QStringLiteral("提示框终极目标"));
    EXPECT_EQ(notifier.balloonPoints.last(), QCursor::pos()) << "at the mouse position";
}

TEST_F(MainWindowTest, EveryBalloonIsAControlOfItsOwnWindow)
{
    // The habit page brings its balloon with it when it is first shown.
    window->tabs()->setCurrentIndex(9);
    for (const char *name :
         {"提示框输入提示", "目标属性提示框", "提示框微博", "提示框晨记", "气球提示框习惯", "提示框终极目标"}) {
        const QList<BalloonTip *> found = window->findChildren<BalloonTip *>(QString::fromUtf8(name));
        // Each of the six names must be found exactly once, and each of these balloons must be a
        // top-level window.
        ASSERT_EQ(found.size(), 1) << name;
        EXPECT_TRUE(found.first()->isWindow()) << name << ": may reach past the main window";
    }
}

TEST_F(MainWindowTest, DiaryTipsStayWholeOnTheScreenAndLetClicksIntoTheBoxBeneath)
{
    DiaryPage *diary = window->diaryPage();
    auto *tip = diary->findChild<BalloonTip *>(QStringLiteral("提示框晨记"));
    ASSERT_NE(tip, nullptr);
    QApplication::setActiveWindow(window.get());
    // availableGeometry leaves out the parts of the screen that the platform reserves, such as
    // task bars.
    const QRect screen = window->screen()->availableGeometry();
    // 梦想·人生, 成长 and 人际 stand in the right column, where a child label was cut off.
    for (const int item : {14, 15, 16}) {
        QTextEdit *box = diary->itemBox(item);
        QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        ASSERT_TRUE(box->hasFocus()) << item;
        EXPECT_TRUE(tip->isVisible()) << item;
        EXPECT_TRUE(tip->isWindow()) << item;
        // frameGeometry includes the window frame, so the whole tip, frame and all, has to fit on
        // the screen.
        EXPECT_TRUE(screen.contains(tip->frameGeometry())) << item;
        EXPECT_EQ(tip->size(), tip->sizeHint()) << item << ": the whole text";
        // The tip points at the box's horizontal centre, 55 pixels below its top edge, converted
        // to screen coordinates through the box's parent.
        EXPECT_EQ(tip->pointedAt(),
                  box->parentWidget()->mapToGlobal(QPoint(box->x() + box->width() / 2, box->y() + 55)))
            << item;
    }

    // Typing in 梦想·人生: its tip covers part of the box. A click there reaches the box (the
    // window system hands it to the window under the balloon) and closes the tip.
    QTextEdit *box = diary->itemBox(14);
    // Ten lines make sure that a point lower in the box maps to a caret position after the start.
    box->setPlainText(QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten"));
    // A click at (2, 2) puts the caret at position 0 and shows the tip, so any later move of the
    // caret comes from the click under the tip.
    QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QCoreApplication::processEvents();
    ASSERT_TRUE(tip->isVisible());
    ASSERT_EQ(box->textCursor().position(), 0);
    const QRect boxOnScreen(box->viewport()->mapToGlobal(QPoint(0, 0)), box->viewport()->size());
    // The spot clicked must lie inside the tip, inside the box's viewport and on the screen, all
    // at once.
    const QRect covered = tip->frameGeometry() & boxOnScreen & screen;
    ASSERT_FALSE(covered.isEmpty());
    const QPoint spot = covered.center();
    QWindow *handle = window->windowHandle();
    // The click goes to the main window's QWindow, not to the tip, in the same way the window
    // system delivers a click that passes through the balloon.
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromGlobal(spot));
    EXPECT_FALSE(tip->isVisible());
    // The expected position is worked out by the box itself from the same screen point. Requiring
    // it to be above 0 shows that the caret really moved.
    const int expected = box->cursorForPosition(box->viewport()->mapFromGlobal(spot)).position();
    EXPECT_GT(expected, 0);
    EXPECT_EQ(box->textCursor().position(), expected) << "the caret went where the person clicked";
    EXPECT_TRUE(box->hasFocus());
}

TEST_F(MainWindowTest, AFailedRegistrationEndsTheHoursCheckWithoutListOrWindow)
{
    // 10:00 is an hour of the diary interval, and today's plan has an open line.
    clock.advanceSeconds(30 * 60);
    ASSERT_TRUE(window->database().dataConnection.execute(
        QStringLiteral("insert into tb_cjrj (cjrjdate, dataid, data) values ('2026-12-13', 5, '写报告')")));
    addMonthPlan(61, QStringLiteral("读书"));
    // The trigger makes every insert into tb_warn fail with the message 'full'.
    ASSERT_TRUE(window->database().dataConnection.execute(
        QStringLiteral("create trigger no_warn before insert on tb_warn begin select raise(fail, 'full'); end")));

    window->mainTimer()->start(kTickMs);
    // The real timer is running here. The test waits up to 10 seconds for the first message, and
    // the failure makes the whole test fail.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !notifier.messages.isEmpty(); }, 10000));
    // Another tick in the same hour changes nothing.
    QTest::qWait(2 * kTickMs);
    window->mainTimer()->stop();

    // Exactly one message after all those ticks: the hour's check ran once and was not repeated.
    ASSERT_EQ(notifier.messages.size(), 1);
    EXPECT_TRUE(notifier.messages.first().startsWith(QStringLiteral("数据库连接2.执行SQL失败[insert into tb_warn")));
    EXPECT_TRUE(reminderWindows.isEmpty()) << "the open diary line alone opens no window";
    EXPECT_FALSE(window->traceBox()->toPlainText().contains(QStringLiteral("未完成目标清单")));
}

void releaseLeftOn(QWidget *widget)
{
    // The release happens at the widget's centre. The global position is given too, taken from the
    // widget's mapping.
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    // Only a release is sent, with no press before it, and no buttons are still held afterwards.
    // The product and about windows' labels react to this release alone.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // sendEvent delivers the event synchronously, so the URL has been recorded when this function
    // returns.
    QCoreApplication::sendEvent(widget, &release);
}

TEST_F(MainWindowTest, ProductAndAboutWindowsOpenTheMakersPages)
{
    QList<QUrl> pages;
    const UrlOpener record = [&pages](const QUrl &url) { pages << url; };
    const QUrl classId1(QStringLiteral("http://127.0.0.1:9/produst.asp?classid=1"));
    const QUrl classId2(QStringLiteral("http://127.0.0.1:9/produst.asp?classid=2"));
    const QUrl classId3(QStringLiteral("http://127.0.0.1:9/produst.asp?classid=3"));

    // The first constructor argument chooses the product. For product 1, both the picture and the
    // second details label open the address with classid=1.
    ProductWindow first(1, settings, record);
    EXPECT_EQ(first.size(), QSize(760, 480));
    releaseLeftOn(first.findChild<QLabel *>(QStringLiteral("图片框产品")));
    releaseLeftOn(first.findChild<QLabel *>(QStringLiteral("标签查看详情2")));
    EXPECT_EQ(pages, QList<QUrl>({classId1, classId1}));

    pages.clear();
    ProductWindow second(2, settings, record);
    releaseLeftOn(second.findChild<QLabel *>(QStringLiteral("标签查看详情1")));
    // For the second window, after it is built and a single release is sent, the recorder holds
    // classid=3 followed by classid=2, and the test checks that exact order.
    EXPECT_EQ(pages, QList<QUrl>({classId3, classId2}));

    pages.clear();
    AboutWindow about(settings, record);
    EXPECT_EQ(about.size(), QSize(292, 334));
    // The company-address label opens the home address from the settings.
    releaseLeftOn(about.findChild<QLabel *>(QStringLiteral("标签公司网址")));
    EXPECT_EQ(pages, QList<QUrl>({QUrl(QStringLiteral("http://127.0.0.1:9/"))}));
}

TEST_F(MainWindowTest, TickKeepsAnEmptyLastRowInEachPeriodGrid)
{
    // Each of the period grids, levels 5 to 8, must already have more than one row after startup.
    for (const int level : {5, 6, 7, 8}) {
        QTableWidget *grid = window->goalPages()->grid(level);
        const int rows = grid->rowCount();
        ASSERT_GT(rows, 1);
        // For example, with 10 rows: a tick leaves 10 rows while the last one is empty. Filling
        // its first column makes the next tick add row 11, and a further tick leaves 11, since the
        // new last row is empty.
        window->mainTimerTick();
        EXPECT_EQ(grid->rowCount(), rows) << "empty last row, level " << level;
        grid->setItem(rows - 1, 0, new QTableWidgetItem(QStringLiteral("2026-12-07")));
        window->mainTimerTick();
        EXPECT_EQ(grid->rowCount(), rows + 1) << level;
        window->mainTimerTick();
        EXPECT_EQ(grid->rowCount(), rows + 1) << level;
    }
}

TEST_F(MainWindowTest, TickBlinksTheThreeLongTermTreeLists)
{
    // Reads the text colour from the tree list's palette, which is what the blinking changes.
    const auto colour = [this](int level) { return window->goalPages()->tree(level)->palette().color(QPalette::Text); };
    const QColor week = colour(8);
    window->mainTimerTick();
    const QColor first = colour(2);
    // After one tick, levels 2, 3 and 4 share one colour, either red or black, while the week list
    // (8) keeps its colour.
    EXPECT_TRUE(first == QColor(255, 0, 0) || first == QColor(0, 0, 0));
    for (const int level : {3, 4})
        EXPECT_EQ(colour(level), first) << level;
    EXPECT_EQ(colour(8), week) << "the week list does not blink";
    window->mainTimerTick();
    // The next tick switches to the other of the two colours.
    EXPECT_NE(colour(2), first);
    EXPECT_TRUE(colour(2) == QColor(255, 0, 0) || colour(2) == QColor(0, 0, 0));
}

TEST_F(MainWindowTest, TickRunsTheReminderCheckOncePerHourIntoTheTraceBox)
{
    // A week plan that started long ago is due at its first check.
    ASSERT_TRUE(window->database().dataConnection.execute(
        QStringLiteral("insert into tb_plan (planid, planname, timetypeid, targettypeid, pid, path, startdate, state, "
                       "pace) values (51, '整理书房', 8, 1, 0, '0-51', '2026-11-02', '正常', 0)")));
    QPlainTextEdit *trace = window->traceBox();
    // A plain text box keeps line feeds only.
    const auto plain = [](QString text) { return text.remove(QLatin1Char('\r')); };

    // At 9:30 this is the first check. The trace box gets the heading and the list, while the
    // reminder window gets the list without the heading.
    window->mainTimerTick();
    const QString reported = QStringLiteral("\r\n\r\n周计划:\r\n　　51.整理书房");
    EXPECT_EQ(trace->toPlainText(), plain(QStringLiteral("未完成目标清单：\r\n") + reported));
    EXPECT_EQ(reminderWindows, QStringList(reported));

    // The same hour again: no check.
    trace->setPlainText(QStringLiteral("unchanged"));
    // 9:30 plus 20 minutes is 9:50: the same hour, so the text placed in the trace box must stay
    // as it is.
    clock.advanceSeconds(20 * 60);
    window->mainTimerTick();
    EXPECT_EQ(trace->toPlainText(), QStringLiteral("unchanged"));

    // The next hour: nothing due any more (rescheduled a week ahead), the bare list and no window.
    clock.advanceSeconds(20 * 60);
    window->mainTimerTick();
    EXPECT_EQ(trace->toPlainText(), plain(QStringLiteral("未完成目标清单：\r\n")));
    EXPECT_EQ(reminderWindows.size(), 1);
}

// A reminder check that fails shows its message once, after the check, and writes no list.
TEST_F(MainWindowTest, FailedReminderCheckShowsItsMessage)
{
    // The trigger makes every insert into tb_warn fail, and the plan inserted next has no reminder
    // row yet.
    ASSERT_TRUE(window->database().dataConnection.execute(
        QStringLiteral("create trigger no_warn before insert on tb_warn begin select raise(fail, 'full'); end")));
    // A new plan needs its reminder row, which cannot be written.
    ASSERT_TRUE(window->database().dataConnection.execute(
        QStringLiteral("insert into tb_plan (planid, planname, timetypeid, targettypeid, pid, path, startdate, state, "
                       "pace) values (51, '整理书房', 8, 1, 0, '0-51', '2026-11-02', '正常', 0)")));
    QPlainTextEdit *trace = window->traceBox();
    trace->setPlainText(QStringLiteral("unchanged"));
    window->mainTimerTick();
    // A single tick gives exactly one message, and the joined messages are printed if that count
    // is wrong.
    ASSERT_EQ(notifier.messages.size(), 1) << notifier.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(notifier.messages.first().startsWith(QStringLiteral("数据库连接2.执行SQL失败[insert into tb_warn")))
        << notifier.messages.first().toStdString();
    // The message ends with the trigger's own text, 'full', after "]:".
    EXPECT_TRUE(notifier.messages.first().endsWith(QStringLiteral("]:full")));
    // The trace box keeps its earlier text: a failed check writes no list into it.
    EXPECT_EQ(trace->toPlainText(), QStringLiteral("unchanged"));
    EXPECT_TRUE(reminderWindows.isEmpty());
}

// The sync's status line stays in sight at every size of the window, never under the hypertext
// box lined up beneath the diary's money box, and says why nothing was synced where the sync is
// not set up.
TEST_F(MainWindowTest, TheSyncStatusLineIsInSightAtEveryWindowSize)
{
    ASSERT_NO_FATAL_FAILURE(showWindow());
    auto *status = window->findChild<QLabel *>(QStringLiteral("同步状态"));
    ASSERT_NE(status, nullptr);
    QElapsedTimer waited;
    waited.start();
    // The status text arrives later than startup. The loop polls every 20 milliseconds, for at
    // most 5 seconds.
    while (status->text().isEmpty() && waited.elapsed() < 5000)
        QTest::qWait(20);
    EXPECT_EQ(status->text(), QStringLiteral("未同步：还没有设置同步服务器，请在 选项→同步 里填写WebDAV地址"));

    QWidget *client = window->clientArea();
    // The sizes range from the minimum window size up to 1920x1200.
    const QSize sizes[] = {{1024, 768}, {1100, 800}, {1300, 900}, {1440, 900}, {1600, 1000}, {1920, 1200}};
    for (const QSize &size : sizes) {
        resizeTo(size.width(), size.height());
        ASSERT_TRUE(status->isVisible()) << size.width() << "x" << size.height();
        // The label's rectangle in client coordinates must lie entirely inside the client area.
        const QRect place(status->mapTo(client, QPoint(0, 0)), status->size());
        EXPECT_TRUE(client->rect().contains(place)) << size.width() << "x" << size.height();
        // What a click at the line's middle would reach is the line itself: nothing lies over it.
        const QWidget *onTop = client->childAt(place.center());
        EXPECT_EQ(onTop ? onTop->objectName() : QString(), status->objectName())
            << size.width() << "x" << size.height();
    }
}

} // namespace
