// The search window in the real main window, typed into and used with the keyboard.
#include "diary/gui/diary_page.h"
#include "goals/gui/goal_grids.h"
#include "goals/gui/goal_pages.h"
#include "habits/gui/habit_page.h"
#include "search/gui/search_model.h"
#include "search/gui/search_window.h"
#include "shell/gui/main_window.h"
#include "support/database_fixture.h"
#include "support/started_window.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace {

// Fixture that fills a fresh program folder's database with three diary rows and three plans, then
// starts a maximized main window over it. Every test reaches the search window through Ctrl+F on
// that window.
class SearchWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = std::make_unique<ProgramFolder>();
        // The clock is fixed at 2024-03-10 09:00. AnUnsavedDiaryPageIsNotReplaced expects the
        // diary page to stay on this day, so the page opens on the clock's date.
        clock.set(QDateTime(QDate(2024, 3, 10), QTime(9, 0)));
        {
            Database db(folder->databasePath(), DatabaseKey(ProgramFolder::shippedKey()));
            ASSERT_TRUE(db.openShared(notifier));
            // An ASSERT inside the lambda returns only from the lambda. A failed insert is
            // recorded, but SetUp goes on to the next row.
            const auto addDay = [&db](const QString &day, int item, const QString &text) {
                ASSERT_TRUE(db.dataConnection.execute(
                    QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values (?,?,?,'2024-01-01')"),
                    {day, item, text}));
            };
            // Item numbers decide the label in the result rows the tests expect: item 1 reads
            // 成功三事, item 7 reads 心情 and item 15 reads 成长. Item 6 is the box the unsaved-page test
            // types into.
            addDay(QStringLiteral("2024-03-01"), 1, QStringLiteral("早上跑步五公里"));
            addDay(QStringLiteral("2024-03-01"), 7, QStringLiteral("愉快"));
            addDay(QStringLiteral("2023-05-20"), 15, QStringLiteral("读完《百年孤独》"));
            // Plan 7 has level 2 and state 正常. Its name holds 跑, so the query 跑 returns it as the
            // 10年目标 名称 row ahead of the diary row, and APlanOpensOnItsGoalPageSelected expects it
            // current in grid 2.
            ASSERT_TRUE(db.dataConnection.execute(QStringLiteral(
                "insert into tb_plan (planid,planname,plancontent,timetypeid,targettypeid,pid,path,startdate,state,"
                "pace,problem,solution,profit,method,opertime) values (7,'跑马拉松','全程',2,6,0,'0-07','2024-01-01',"
                "'正常',0,'','','','','2024-01-01 00:00:00')")));
            // Plan 8 has level 7 and state 完成. It is found only through its content 每月两本, because
            // its name holds none of the tested words.
            ASSERT_TRUE(db.dataConnection.execute(QStringLiteral(
                "insert into tb_plan (planid,planname,plancontent,timetypeid,targettypeid,pid,path,startdate,state,"
                "pace,problem,solution,profit,method,opertime) values (8,'读书计划','每月两本',7,4,0,'0-08',"
                "'2023-02-01','完成',1,'','','','','2024-01-01 00:00:00')")));
            // Plan 9 is listed by the search as a habit, labelled with the month of its start date
            // 2023-11-01 (习惯 2023/11). The last column is bound as a parameter rather than written
            // into the statement.
            ASSERT_TRUE(db.dataConnection.execute(
                QStringLiteral("insert into tb_plan (planid,planname,plancontent,timetypeid,targettypeid,pid,path,"
                               "startdate,state,pace,problem,solution,profit,method,opertime) values (9,'冷水澡',"
                               "'熬夜',0,100,0,'0-09','2023-11-01','正常',0,'','','',?,'2024-01-01 00:00:00')"),
                {QString(93, QLatin1Char('0'))}));
            // The connections are closed and the Database object is destroyed at the end of this
            // scope, before the window is started over the same file.
            db.closeAll(notifier);
        }
        cwd = std::make_unique<CurrentDirectory>(folder->path());
        // ASSERT_NO_FATAL_FAILURE is needed because an ASSERT inside the helper only returns from
        // the helper. Wrapped like this, a failed start also stops SetUp.
        ASSERT_NO_FATAL_FAILURE(startActiveWindow(window, folder->path(), clock, notifier, WindowSize::Maximized));
    }
    // The window is destroyed first, while its current directory and program folder still exist;
    // the folder goes last.
    void TearDown() override
    {
        window.reset();
        cwd.reset();
        folder.reset();
    }

    // Ctrl+F on whatever has the focus in the main window.
    SearchWindow *pressCtrlF()
    {
        // With nothing focused the key goes to the main window itself, so the shortcut is always
        // sent somewhere a user's key press could land.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, Qt::Key_F, Qt::ControlModifier);
        // This may be null if the shortcut opened nothing; CtrlFFromAnyPageSearchesAsTheUserTypes
        // checks for that.
        SearchWindow *search = window->searchWindow();
        if (search) {
            // The window is activated and awaited so that focus checks such as box()->hasFocus(),
            // and later keystrokes, see it as the active window.
            QApplication::setActiveWindow(search);
            EXPECT_TRUE(QTest::qWaitForWindowActive(search));
        }
        return search;
    }
    // Both helpers find the widget by object name and return null if no child has it.
    QLineEdit *box(SearchWindow *search) { return search->findChild<QLineEdit *>(QStringLiteral("搜索框")); }
    QListView *list(SearchWindow *search) { return search->findChild<QListView *>(QStringLiteral("搜索结果")); }
    // Types the text as an input method delivers it and waits for the full result list.
    QStringList search(SearchWindow *search, const QString &text)
    {
        // The spy is created before typing, so a finish emitted while the keys are processed is
        // still counted.
        QSignalSpy finished(search, &SearchWindow::searchFinished);
        // Ctrl+A and Delete clear the previous query, so each call searches only its own text.
        QTest::keyClick(box(search), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box(search), Qt::Key_Delete);
        // Key_unknown carrying the whole string delivers it as one event, the way an input method
        // commits a multi-character word.
        QTest::sendKeyEvent(QTest::Click, box(search), Qt::Key_unknown, text, Qt::NoModifier);
        EXPECT_TRUE(search->isSearching()) << "typing only starts the search";
        // The loop waits on each finish until no search is running, so the rows are read only from
        // a settled list; each wait is bounded by 5 s.
        while (search->isSearching())
            EXPECT_TRUE(finished.wait(5000));
        QStringList rows;
        QAbstractItemModel *model = list(search)->model();
        // Only column 0 is read. PlaceRole gives each row's place text, for example 2024-03-01
        // 成功三事.
        for (int row = 0; row < model->rowCount(); ++row)
            rows << model->index(row, 0).data(SearchResultModel::PlaceRole).toString();
        return rows;
    }

    ProgramFolder *folderPtr() { return folder.get(); }
    std::unique_ptr<ProgramFolder> folder;
    RecordingNotifier notifier;
    FakeClock clock;
    std::unique_ptr<CurrentDirectory> cwd;
    std::unique_ptr<MainWindow> window;
};

TEST_F(SearchWindowTest, CtrlFFromAnyPageSearchesAsTheUserTypes)
{
    // Pages 0, 4 and 9 each get Ctrl+F in turn. The window is hidden after each round so the next
    // press has to show it again.
    for (const int page : {0, 4, 9}) {
        SCOPED_TRACE(page);
        window->tabs()->setCurrentIndex(page);
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        SearchWindow *searchWindow = pressCtrlF();
        ASSERT_NE(searchWindow, nullptr);
        EXPECT_TRUE(searchWindow->isVisible());
        EXPECT_TRUE(box(searchWindow)->hasFocus());
        searchWindow->hide();
    }
    SearchWindow *searchWindow = pressCtrlF();
    // With the Fatal mode, the tester checks the result model after every change during the
    // searches below and aborts at the first inconsistency.
    QAbstractItemModelTester tester(list(searchWindow)->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(search(searchWindow, QStringLiteral("跑")),
              (QStringList{QStringLiteral("10年目标  名称"), QStringLiteral("2024-03-01  成功三事")}));
    // Space-separated words must all match. Only the diary row holds both 跑 and 公里, so the plan
    // row drops out.
    EXPECT_EQ(search(searchWindow, QStringLiteral("跑 公里")), QStringList(QStringLiteral("2024-03-01  成功三事")));
    EXPECT_EQ(search(searchWindow, QStringLiteral("没有这个")), QStringList());
    // An empty result is also reported in the status label.
    EXPECT_EQ(searchWindow->findChild<QLabel *>(QStringLiteral("搜索状态"))->text(), QStringLiteral("没有找到"));
}

TEST_F(SearchWindowTest, ReturnOnAResultOpensItsDayOnTheDiaryPage)
{
    // Starting from page 9 makes the switch to the diary page (index 0) observable.
    window->tabs()->setCurrentIndex(9);
    SearchWindow *searchWindow = pressCtrlF();
    ASSERT_EQ(search(searchWindow, QStringLiteral("百年孤独")).size(), 1);
    // Down in the box moves the focus into the list, as EscapeClosesTheWindowFromTheBoxAndTheList
    // asserts; Return is then pressed on the list.
    QTest::keyClick(box(searchWindow), Qt::Key_Down);
    QTest::keyClick(list(searchWindow), Qt::Key_Return);
    EXPECT_EQ(window->tabs()->currentIndex(), 0);
    EXPECT_EQ(window->diaryPage()->shownDay(), QDate(2023, 5, 20));
    EXPECT_EQ(window->diaryPage()->itemBox(15)->toPlainText(), QStringLiteral("读完《百年孤独》"));
    // Opening the day posts no message through the notifier.
    EXPECT_TRUE(notifier.messages.isEmpty());
}

// The words of a day may stand in different boxes: the result names both, and the day opens with
// every place that holds a word marked; the marks go with the next day.
TEST_F(SearchWindowTest, TheOpenedDayMarksTheWordsInTheirBoxes)
{
    SearchWindow *searchWindow = pressCtrlF();
    ASSERT_EQ(search(searchWindow, QStringLiteral("公里 愉快")),
              QStringList(QStringLiteral("2024-03-01  成功三事、心情")));
    // Return in the box itself, without Down, opens the only result.
    QTest::keyClick(box(searchWindow), Qt::Key_Return);
    DiaryPage *page = window->diaryPage();
    ASSERT_EQ(page->shownDay(), QDate(2024, 3, 1));
    // Collects the text under each extra selection of an item box, which is how the marks are read
    // back.
    const auto marked = [page](int item) {
        QStringList texts;
        for (const QTextEdit::ExtraSelection &mark : page->itemBox(item)->extraSelections())
            texts << mark.cursor.selectedText();
        return texts;
    };
    EXPECT_EQ(marked(1), QStringList(QStringLiteral("公里")));
    EXPECT_EQ(marked(7), QStringList(QStringLiteral("愉快")));
    // Item 6 holds no word of the query, so it has no mark.
    EXPECT_EQ(marked(6), QStringList());
    // The button moves to 2024-03-02, a day with no rows; item 1 must lose its mark there.
    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("超级按钮晨记明天")), Qt::LeftButton);
    EXPECT_EQ(page->shownDay(), QDate(2024, 3, 2));
    EXPECT_EQ(marked(1), QStringList());
}

TEST_F(SearchWindowTest, EscapeClosesTheWindowFromTheBoxAndTheList)
{
    for (const bool fromList : {false, true}) {
        // The main window is activated again because the previous round hid the search window.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        SearchWindow *searchWindow = pressCtrlF();
        ASSERT_TRUE(searchWindow->isVisible());
        // Two results guarantee the list has a row for Down to move into.
        ASSERT_EQ(search(searchWindow, QStringLiteral("跑")).size(), 2);
        QWidget *target = box(searchWindow);
        if (fromList) {
            QTest::keyClick(box(searchWindow), Qt::Key_Down);
            target = list(searchWindow);
            ASSERT_TRUE(target->hasFocus());
        }
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(searchWindow->isVisible()) << fromList;
    }
}

// The kinds and the years to look through, set as a user sets them: clicks on the check boxes,
// a year typed into its box.
TEST_F(SearchWindowTest, FiltersNarrowTheResults)
{
    SearchWindow *searchWindow = pressCtrlF();
    ASSERT_EQ(search(searchWindow, QStringLiteral("跑")).size(), 2);
    auto *plans = searchWindow->findChild<QCheckBox *>(QStringLiteral("搜索计划"));
    ASSERT_NE(plans, nullptr);
    QSignalSpy finished(searchWindow, &SearchWindow::searchFinished);
    // Clicks near the check box's left edge, vertically centred, as a user would. Unticking 搜索计划
    // starts a new search.
    QTest::mouseClick(plans, Qt::LeftButton, {}, QPoint(5, plans->height() / 2));
    // One finish is enough here, and only the diary row remains.
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(list(searchWindow)->model()->rowCount(), 1);
    EXPECT_EQ(list(searchWindow)->model()->index(0, 0).data(SearchResultModel::PlaceRole).toString(),
              QStringLiteral("2024-03-01  成功三事"));

    auto *toYear = searchWindow->findChild<QSpinBox *>(QStringLiteral("搜索结束年"));
    ASSERT_NE(toYear, nullptr);
    // The click focuses the spin box, Ctrl+A selects its current year, and typing 2023 replaces
    // it.
    QTest::mouseClick(toYear, Qt::LeftButton, {}, QPoint(10, toYear->height() / 2));
    QTest::keyClick(toYear, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(toYear, QStringLiteral("2023"));
    // The end-year edit can start more than one search. The wait needs at least a second finish
    // (the first came from the plan click) and no search still running.
    while (finished.size() < 2 || searchWindow->isSearching())
        ASSERT_TRUE(finished.wait(5000));
    // The 2024 diary row now falls outside the years, and plans are still unticked, so 跑 finds
    // nothing.
    EXPECT_EQ(list(searchWindow)->model()->rowCount(), 0);
    // A new query keeps both filters: the 2023 row of item 15 is found.
    EXPECT_EQ(search(searchWindow, QStringLiteral("百年")), QStringList(QStringLiteral("2023-05-20  成长")));
}

TEST_F(SearchWindowTest, AnUnsavedDiaryPageIsNotReplaced)
{
    DiaryPage *page = window->diaryPage();
    QTextEdit *weather = page->itemBox(6);
    // Clicking into item 6 and committing 晴 leaves the page modified.
    QTest::mouseClick(weather->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::sendKeyEvent(QTest::Click, weather, Qt::Key_unknown, QStringLiteral("晴"), Qt::NoModifier);
    SearchWindow *searchWindow = pressCtrlF();
    // Opening the search window takes the focus from the box without losing the edit.
    ASSERT_TRUE(page->isModified()) << "leaving the box for the search window keeps the change";
    ASSERT_EQ(search(searchWindow, QStringLiteral("百年孤独")).size(), 1);
    QTest::keyClick(box(searchWindow), Qt::Key_Return);
    // The day is not switched. The notifier shows one balloon, the page stays on the clock's day,
    // and the typed text remains.
    EXPECT_EQ(notifier.balloons, QStringList(QStringLiteral("晨间日记还没保存，请点击保存按钮保存！")));
    EXPECT_EQ(page->shownDay(), QDate(2024, 3, 10));
    EXPECT_EQ(weather->toPlainText(), QStringLiteral("晴"));
}

TEST_F(SearchWindowTest, APlanOpensOnItsGoalPageSelected)
{
    SearchWindow *searchWindow = pressCtrlF();
    // level is passed both to goals::pageOfLevel for the expected tab and to tree() for the list
    // to check; planId is the id the selection must carry.
    struct Case {
        QString query;
        int level;
        int planId;
    };
    // An open ten-year goal (in its grid and tree list) and a finished month plan (in neither list).
    for (const Case &c : {Case{QStringLiteral("马拉松"), 2, 7}, Case{QStringLiteral("每月两本"), 7, 8}}) {
        SCOPED_TRACE(c.query.toStdString());
        ASSERT_EQ(search(searchWindow, c.query).size(), 1);
        QTest::keyClick(box(searchWindow), Qt::Key_Return);
        EXPECT_EQ(window->tabs()->currentIndex(), goals::pageOfLevel(c.level));
        TreeList *tree = window->goalPages()->tree(c.level);
        const QModelIndexList selected = tree->selectionModel()->selectedIndexes();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.first().data(goals::PlanIdRole).toInt(), c.planId);
        // The search window is activated again so the next query's keystrokes reach it.
        QApplication::setActiveWindow(searchWindow);
        ASSERT_TRUE(QTest::qWaitForWindowActive(searchWindow));
    }
    // After both cases, the level-2 grid still holds plan 7 as its current item.
    LevelGrid *grid = window->goalPages()->grid(2);
    ASSERT_NE(grid->currentItem(), nullptr);
    EXPECT_EQ(grid->currentItem()->data(goals::PlanIdRole).toInt(), 7);
}

TEST_F(SearchWindowTest, AHabitOpensItsMonthOnTheHabitPage)
{
    SearchWindow *searchWindow = pressCtrlF();
    EXPECT_EQ(search(searchWindow, QStringLiteral("冷水")), QStringList(QStringLiteral("习惯 2023/11  新习惯")));
    QTest::keyClick(box(searchWindow), Qt::Key_Return);
    // Tab index 9 is the habit page; it shows the plan's start month.
    EXPECT_EQ(window->tabs()->currentIndex(), 9);
    EXPECT_EQ(window->habitPage()->displayedMonth(), QStringLiteral("2023/11"));
}

} // namespace
