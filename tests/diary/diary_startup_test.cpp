/*
 * Runs one whole start-up against a database seeded with the day before's plan and one habit, then
 * reads the result back from the window. The seed goes through its own Database, which is closed
 * before MainWindow opens the same file. The test then checks the diary page in tab 0 and the
 * habit page in tab 9.
 */
#include "diary/gui/diary_page.h"
#include "habits/gui/habit_page.h"
#include "shell/gui/main_window.h"
#include "support/database_fixture.h"

#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>

namespace {

// The start-up builds the diary page in the first tab, carries yesterday's open plan over,
// shows today and leaves the habit page on the current month.
TEST(DiaryStartup, StartShowsTodayWithTheCarriedPlanAndTheHabitMonth)
{
    ProgramFolder folder;
    // 06:00 on 2013-04-08 is one day after the seeded rows, so start-up meets a new day with no
    // rows of its own.
    FakeClock clock(QDateTime(QDate(2013, 4, 8), QTime(6, 0)));
    RecordingNotifier notifier;
    {
        // This scope closes the seeding connection before the window opens the file.
        Database db(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()));
        ASSERT_TRUE(db.openShared(notifier));
        // Item 5 holds the plan, with one line marked OK and one open line; item 1 belongs to the
        // same past day and must not reach today.
        ASSERT_TRUE(db.systemConnection.execute(
            QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data) values "
                           "('2013-04-07',5,'写报告 OK\r\n跑步'), ('2013-04-07',1,'成功')")));
        // One habit with id 3 and path '0-03', started on 2013-04-01, so it falls in the clock's
        // month; its method field is seeded as written.
        ASSERT_TRUE(db.systemConnection.execute(QStringLiteral(
            "insert into tb_plan (planid,planname,plancontent,timetypeid,targettypeid,pid,path,startdate,state,pace,"
            "problem,solution,profit,method,opertime) values (3,'早起','',0,100,0,'0-03','2013-04-01','正常',0,'','','',"
            "'1000','2013-04-01 00:00:00')")));
        db.closeAll(notifier);
    }
    // The program folder stays the current directory while the window lives.
    CurrentDirectory cwd(folder.path());
    const Settings settings = Settings::load(folder.path());
    MainWindow window(settings, clock, notifier);
    ASSERT_TRUE(window.runStartup()) << notifier.messages.join(QLatin1Char('|')).toStdString();
    // Any message fails the test, even when runStartup itself reports success.
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(QLatin1Char('|')).toStdString();

    DiaryPage *diary = window.diaryPage();
    ASSERT_NE(diary, nullptr);
    EXPECT_TRUE(window.tabs()->widget(0)->isAncestorOf(diary));
    EXPECT_EQ(diary->shownDay(), QDate(2013, 4, 8));
    // Only the open line comes over: the OK line is dropped, and the kept line is trimmed and
    // followed by one blank and CR LF.
    EXPECT_EQ(diary->boxText(5), QStringLiteral("跑步 \r\n"));
    EXPECT_EQ(diary->boxText(1), QString());
    // Text placed by the carry-over does not count as an unsaved edit.
    EXPECT_FALSE(diary->isModified());
    EXPECT_FALSE(window.findChild<QTextEdit *>(QStringLiteral("超编测试"))->isVisible());

    HabitPage *habits = window.habitPage();
    ASSERT_NE(habits, nullptr);
    EXPECT_TRUE(window.tabs()->widget(9)->isAncestorOf(habits));
    // The habit page opens on the clock's month.
    EXPECT_EQ(habits->displayedMonth(), QStringLiteral("2013/04"));
    EXPECT_EQ(habits->grid()->item(1, 3)->text(), QStringLiteral("早起"));
    EXPECT_EQ(habits->grid()->item(2, 0)->background().color(), QColor(0, 255, 0));
}

} // namespace
