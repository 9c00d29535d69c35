/*
 * Starts MainWindow on a temporary program folder and checks the results: what the window shows,
 * rows the start writes or removes, the background backups, the hand-off to a tray, and the stops
 * on a missing file, a wrong key or a failing statement. The fixture builds the folder, makes it
 * the current directory, loads the settings from it and builds the window with a fake clock and a
 * notifier that records each message. Each test then calls runStartup and inspects the window, the
 * recorded messages and the database. Teardown destroys the window while the folder is still the
 * current directory.
 */
#include "diary/gui/diary_page.h"
#include "shell/gui/main_window.h"
#include "shell/gui/page_marks.h"
#include "store/maintenance.h"
#include "store/system_parameters.h"
#include "support/database_fixture.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace {

class StartupTest : public ::testing::Test
{
protected:
    // The order matters: the settings are read from the folder, and the window is built from those
    // settings, the clock and the notifier. Tests that need a different file before the window
    // opens it set these members themselves instead of calling start.
    void start(ProgramFolder::Database database = ProgramFolder::Database::Shipped)
    {
        folder = std::make_unique<ProgramFolder>(database);
        cwd = std::make_unique<CurrentDirectory>(folder->path());
        settings = Settings::load(folder->path());
        window = std::make_unique<MainWindow>(settings, clock, notifier);
    }
    // The window goes first, while the current directory still points at the folder. The folder
    // itself outlives both, since it is only destroyed with the fixture.
    void TearDown() override
    {
        window.reset();
        cwd.reset();
    }
    // Reads the first column of the first row as an integer through the window's own data
    // connection, so it sees exactly what the start wrote. If no row can be read, the preset -1 is
    // returned, because readInt leaves its target alone on an empty result.
    int sqlCount(const QString &sql)
    {
        Recordset rs(QStringLiteral("t"));
        rs.bind(window->database().dataConnection);
        EXPECT_TRUE(rs.open(sql));
        int n = -1;
        rs.readInt(0, n);
        return n;
    }

    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<CurrentDirectory> cwd;
    Settings settings;
    FakeClock clock;
    RecordingNotifier notifier;
    // Declared last, so C++ destroys it before the notifier, clock and settings it was built with.
    std::unique_ptr<MainWindow> window;
};

TEST_F(StartupTest, ATrayThatTurnsUpAfterTheStartGetsTheIconAndTheWindowGoesIntoIt)
{
    start();
    bool trayUp = false;
    // The window asks this lambda whether a tray exists. The lambda reads trayUp by reference, so
    // setting the flag later changes the answer without any call to the window.
    window->setTrayProbe([&trayUp] { return trayUp; });
    ASSERT_TRUE(window->runStartup());
    EXPECT_EQ(window->trayIcon(), nullptr);
    EXPECT_TRUE(window->isVisible()) << "without a tray the window is the only way in";

    // The desktop's tray comes up a little later, as it does at log-on.
    trayUp = true;
    // Nothing tells the window that the tray has arrived. qWaitFor runs the event loop for up to
    // 10000 ms, so the window's own checks can find the tray and move into it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->trayIcon() != nullptr; }, 10000));
    EXPECT_TRUE(window->trayIcon()->isVisible());
    EXPECT_EQ(window->trayIcon()->toolTip(), QStringLiteral("Vintrel系统"));
    EXPECT_FALSE(window->isVisible()) << "now in the tray, as every start ends";
}

TEST_F(StartupTest, AWindowTheUserHasTakenToStaysWhenTheTrayTurnsUp)
{
    start();
    bool trayUp = false;
    window->setTrayProbe([&trayUp] { return trayUp; });
    ASSERT_TRUE(window->runStartup());
    ASSERT_TRUE(window->isVisible());
    // A click on the tenth tab (index 9) counts as the user taking to the window. After it, the
    // tray that turns up still gets its icon, but the window must stay in sight.
    QTest::mouseClick(window->tabs()->tabBar(), Qt::LeftButton, Qt::NoModifier,
                      window->tabs()->tabBar()->tabRect(9).center());
    trayUp = true;
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->trayIcon() != nullptr; }, 10000));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(StartupTest, FreshFolderRunsEveryStepAndEndsReady)
{
    start();
    // The recorded messages are joined with '|' into the failure text, so a failed start shows its
    // reasons.
    ASSERT_TRUE(window->runStartup()) << notifier.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(notifier.messages.isEmpty());
    EXPECT_TRUE(window->startupComplete());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vintrel系统2014版"));
    EXPECT_EQ(window->mainTimer()->interval(), 500);
    EXPECT_TRUE(window->mainTimer()->isActive());
    EXPECT_EQ(window->tabs()->count(), 10);
    EXPECT_EQ(window->tabs()->currentIndex(), 0);
    EXPECT_EQ(window->tabs()->tabText(5), QStringLiteral(" 3年目标"));
    EXPECT_EQ(window->pageMarks().text(), QStringLiteral("9999999"));
    EXPECT_FALSE(window->diaryPage()->isModified());

    // A fresh start leaves exactly the 19 system parameters and one habit target type with id 100,
    // which the shipped file does not hold before the start.
    EXPECT_EQ(sqlCount(QStringLiteral("select count(*) from tb_sys")), 19);
    EXPECT_EQ(sqlCount(QStringLiteral("select count(*) from tb_targettype where targettypeid=100")), 1);
    // The backups are made once the window is up, in the background.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->startupSettled(); }, 10000));
    // Each of the day, week and month copies lies next to the database file, its name being the
    // database path with the suffix appended.
    for (const char *suffix : {".日备份", ".周备份", ".月备份"})
        EXPECT_TRUE(QFile::exists(folder->databasePath() + QString::fromUtf8(suffix))) << suffix;

    // No tray on this platform: the window stays in sight rather than becoming unreachable.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(StartupTest, TheDaysCopiesHoldTheFileAsItWasBeforeTheStartWroteToIt)
{
    // Built by hand instead of through start(), so that a blank diary row can be planted before
    // the window ever opens the file.
    folder = std::make_unique<ProgramFolder>();
    {
        // Yesterday's diary left a blank row, which the start removes.
        RecordingNotifier quiet;
        // db is destroyed at the end of this block, before the window opens the same file. A
        // separate notifier keeps the setup's messages out of the ones the test checks.
        Database db(folder->databasePath(), DatabaseKey(ProgramFolder::shippedKey()));
        ASSERT_TRUE(db.openShared(quiet));
        ASSERT_TRUE(upgradeDatabase(db, quiet));
        ASSERT_TRUE(db.dataConnection.execute(
            QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values ('2013-04-09',3,' ','')")));
    }
    cwd = std::make_unique<CurrentDirectory>(folder->path());
    settings = Settings::load(folder->path());
    window = std::make_unique<MainWindow>(settings, clock, notifier);
    ASSERT_TRUE(window->runStartup()) << notifier.messages.join(QLatin1Char('|')).toStdString();
    // The start has deleted the blank row from the live file.
    EXPECT_EQ(sqlCount(QStringLiteral("select count(*) from tb_cjrj where dataid=3 and cjrjdate='2013-04-09'")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->startupSettled(); }, 10000));
    // Yet each copy still holds that row, because the copies hold the file as it was before the
    // start's own writes.
    for (const char *suffix : {".日备份", ".周备份", ".月备份"}) {
        Database copy(folder->databasePath() + QString::fromUtf8(suffix), DatabaseKey(ProgramFolder::shippedKey()));
        ASSERT_TRUE(copy.openShared(notifier)) << suffix;
        Recordset rs(QStringLiteral("t"));
        rs.bind(copy.dataConnection);
        ASSERT_TRUE(rs.open(QStringLiteral("select count(*) from tb_cjrj where dataid=3 and cjrjdate='2013-04-09'")));
        int rows = -1;
        rs.readInt(0, rows);
        EXPECT_EQ(rows, 1) << suffix;
    }
}

TEST_F(StartupTest, WithoutADatabaseTheStartStopsAtTheFirstConnection)
{
    start(ProgramFolder::Database::None);
    EXPECT_FALSE(window->runStartup());
    // Exactly one message is expected, and the start stops there: the file is not created and the
    // start is not complete.
    EXPECT_EQ(notifier.messages, QStringList(QStringLiteral("数据库连接1连接失败")));
    EXPECT_FALSE(QFile::exists(folder->databasePath()));
    EXPECT_FALSE(window->startupComplete());
}

TEST_F(StartupTest, AnotherKeyInTheSettingsCannotOpenTheFile)
{
    folder = std::make_unique<ProgramFolder>();
    // The key is taken from the settings file. A wrong key there makes the first connection fail
    // in the same way as a missing file, with the same single message.
    folder->writeSettings({{QStringLiteral("database/key"), QStringLiteral("another key")}});
    cwd = std::make_unique<CurrentDirectory>(folder->path());
    settings = Settings::load(folder->path());
    window = std::make_unique<MainWindow>(settings, clock, notifier);
    EXPECT_FALSE(window->runStartup());
    EXPECT_EQ(notifier.messages, QStringList(QStringLiteral("数据库连接1连接失败")));
}

TEST_F(StartupTest, FailingHabitTypeStopsTheStartAfterItsMessage)
{
    start();
    {
        Database db(folder->databasePath(), DatabaseKey(ProgramFolder::shippedKey()));
        ASSERT_TRUE(db.openShared(notifier));
        // The trigger makes every insert into tb_targettype fail, so the step that adds habit type
        // 100 fails. The start stops with that step's message alone, which begins with the step,
        // the connection name and then the statement in brackets.
        ASSERT_TRUE(db.systemConnection.execute(QStringLiteral(
            "create trigger no_types before insert on tb_targettype begin select raise(fail, 'read-only'); end")));
        // The file is closed before the window opens it.
        db.closeAll(notifier);
    }
    EXPECT_FALSE(window->runStartup());
    ASSERT_EQ(notifier.messages.size(), 1);
    EXPECT_TRUE(notifier.messages.first().startsWith(QStringLiteral("增加习惯培养目标类型,数据库连接1.执行SQL失败[")));
    EXPECT_FALSE(window->startupComplete());
}

TEST_F(StartupTest, EmptyDiaryRowsAreRemovedDuringTheStart)
{
    start();
    {
        Database db(folder->databasePath(), DatabaseKey(ProgramFolder::shippedKey()));
        ASSERT_TRUE(db.openShared(notifier));
        // Of the three rows, the blank one is removed, while the null row and the row with text
        // stay. That leaves 2.
        ASSERT_TRUE(db.systemConnection.execute(QStringLiteral("insert into tb_cjrj (cjrjdate, dataid, data) values "
                                                               "('2026-12-01', 1, '  '), ('2026-12-01', 2, null), "
                                                               "('2026-12-01', 3, 'kept')")));
    }
    ASSERT_TRUE(window->runStartup());
    EXPECT_EQ(sqlCount(QStringLiteral("select count(*) from tb_cjrj")), 2);
}

TEST_F(StartupTest, CloseIsRefusedWhileTheDiaryHasUnsavedChanges)
{
    start();
    ASSERT_TRUE(window->runStartup());
    ASSERT_TRUE(window->isVisible());
    // The window is made active, so the clicks and typing below reach its widgets.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    DiaryPage *diary = window->diaryPage();
    // Click into item box 3 and type into it. Then click box 1, which moves focus off box 3 before
    // the close is tried.
    QTest::mouseClick(diary->itemBox(3)->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::sendKeyEvent(QTest::Click, diary->itemBox(3), Qt::Key_unknown, QStringLiteral("跑步"), Qt::NoModifier);
    QTest::mouseClick(diary->itemBox(1)->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    // The event is sent directly. The window refuses it by leaving it unaccepted and warns once
    // through the notifier.
    QCloseEvent refused;
    QCoreApplication::sendEvent(window.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(notifier.messages,
              QStringList(QStringLiteral("晨间日记还未保存，请再晨间日记界面点击保存按钮保存后再退出")));

    // The save button is found by its object name. Once the diary is saved, the next close is
    // accepted.
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("超级按钮晨记保存")), Qt::LeftButton);
    QCloseEvent allowed;
    QCoreApplication::sendEvent(window.get(), &allowed);
    EXPECT_TRUE(allowed.isAccepted());
}

TEST_F(StartupTest, ShutdownClosesBothSharedConnections)
{
    start();
    ASSERT_TRUE(window->runStartup());
    Database &db = window->database();
    ASSERT_TRUE(db.systemConnection.isOpen());
    // closeAll closes the system connection and the data connection together and reports nothing
    // when both close.
    db.closeAll(notifier);
    EXPECT_FALSE(db.systemConnection.isOpen());
    EXPECT_FALSE(db.dataConnection.isOpen());
    EXPECT_TRUE(notifier.messages.isEmpty());
}

} // namespace
