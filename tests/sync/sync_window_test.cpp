// The sync in the running program: the round after the window is up, the status line, and the
// options page as the user fills it in and presses "立即同步".
#include "diary/diary_page.h"
#include "goals/goal_grids.h"
#include "goals/goal_pages.h"
#include "shell/main_window.h"
#include "shell/options_window.h"
#include "store/recordset.h"
#include "support/database_fixture.h"
#include "sync/sync_controller.h"
#include "sync/sync_page.h"
#include "sync_devices.h"
#include "webdav_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

const QString kPassphrase = QStringLiteral("window passphrase");

// Lets the event loop run until the condition holds; false when it did not within the time.
template <typename Condition> bool waitFor(Condition condition, int timeoutMs = 20000)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

class SyncWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        other.setDiary(QStringLiteral("2026-12-12"), 1, QStringLiteral("另一台电脑写的"));
        ASSERT_TRUE(other.round(server.url(), kPassphrase).ok);
    }

    // The main window of a program folder that syncs with the test server, started at `now`,
    // its first round done. With settled, the rounds its start asked for are over too and the
    // window is shown and active, ready for the user.
    void startWindow(const QDateTime &now, bool settled)
    {
        folder.writeSettings(
            {{QStringLiteral("sync/url"), server.url()}, {QStringLiteral("sync/passphrase"), kPassphrase}});
        cwd = std::make_unique<CurrentDirectory>(folder.path());
        clock.set(now);
        window = std::make_unique<MainWindow>(Settings::load(folder.path()), clock, notifier);
        ASSERT_TRUE(window->runStartup());
        status = window->findChild<QLabel *>(QStringLiteral("同步状态"));
        ASSERT_NE(status, nullptr);
        ASSERT_TRUE(waitFor([&] { return status->text().startsWith(QStringLiteral("已同步")); }))
            << status->text().toStdString();
        if (!settled)
            return;
        QTest::qWait(SyncController::kSettleMs + 500);
        ASSERT_TRUE(waitFor([&] { return status->text().startsWith(QStringLiteral("已同步")); }))
            << status->text().toStdString();
        window->showNormal();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override
    {
        window.reset();
        cwd.reset();
    }

    WebDavServer server;
    Device other;
    ProgramFolder folder;
    std::unique_ptr<CurrentDirectory> cwd;
    FakeClock clock;
    RecordingNotifier notifier;
    std::unique_ptr<MainWindow> window;
    QLabel *status = nullptr;
};

TEST_F(SyncWindowTest, TheWindowSyncsOnceItIsUpAndShowsWhenInItsStatusLine)
{
    ASSERT_NO_FATAL_FAILURE(startWindow(QDateTime(QDate(2026, 12, 13), QTime(9, 45)), false));
    EXPECT_EQ(status->text(), QStringLiteral("已同步 09:45"));
    Recordset rs(window->database().dataConnection);
    ASSERT_TRUE(rs.open(QStringLiteral("select data from tb_cjrj where cjrjdate='2026-12-12' and dataid=1")));
    QString text;
    rs.readText(0, text);
    EXPECT_EQ(text, QStringLiteral("另一台电脑写的"));
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(u'|').toStdString();
}

TEST_F(SyncWindowTest, AGoalTypedIntoItsGridReachesTheOtherComputerWithoutAClick)
{
    ASSERT_NO_FATAL_FAILURE(startWindow(QDateTime(QDate(2026, 12, 13), QTime(9, 45)), true));
    window->tabs()->setCurrentIndex(8);
    QTableWidget *grid = window->goalPages()->grid(1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, 0)).center());
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget *box = QApplication::focusWidget();
    ASSERT_NE(box, nullptr);
    QTest::keyClicks(box, QStringLiteral("swim"));
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(u'|').toStdString();

    // No button: the edit alone makes a round a moment later.
    const auto arrived = [&] {
        other.round(server.url(), kPassphrase);
        return other.scalar(QStringLiteral("select count(*) from tb_plan where planname like '%swim'")) ==
               QStringLiteral("1");
    };
    ASSERT_TRUE(waitFor([&] { return arrived(); }));
}

TEST_F(SyncWindowTest, ASavedDayReachesTheOtherComputerWithoutAClick)
{
    ASSERT_NO_FATAL_FAILURE(startWindow(QDateTime(QDate(2026, 12, 13), QTime(7, 30)), true));

    QTextEdit *box = window->diaryPage()->itemBox(1);
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(box->hasFocus());
    // Chinese text arrives as the text of a key event, as an input method delivers it.
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QStringLiteral("早起跑步"), Qt::NoModifier);
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("超级按钮晨记保存")), Qt::LeftButton);
    ASSERT_FALSE(window->diaryPage()->isModified());

    const auto arrived = [&] {
        other.round(server.url(), kPassphrase);
        return other.diary(QStringLiteral("2026-12-13"), 1).contains(QStringLiteral("早起跑步"));
    };
    ASSERT_TRUE(waitFor([&] { return arrived(); }));
}

TEST_F(SyncWindowTest, TheOptionsPageSavesTheSettingsPrivatelyAndSyncsNow)
{
    Device here;
    SyncController controller(here.folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()), here.folder.path(),
                              here.clock);
    RecordingNotifier notifier;
    Database database(here.folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()));
    ASSERT_TRUE(database.openShared(notifier));
    OptionsHooks hooks;
    hooks.syncPage = [&] {
        return new SyncPage(here.folder.path(), here.folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()),
                            &controller);
    };
    OptionsWindow window(database, notifier, hooks);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("选项选择夹"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->tabText(tabs->count() - 1), QStringLiteral("同步"));
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(tabs->count() - 1).center());
    ASSERT_EQ(tabs->currentIndex(), tabs->count() - 1);

    const auto typeInto = [&](const char *name, const QString &text) {
        auto *box = window.findChild<QLineEdit *>(QString::fromUtf8(name));
        ASSERT_NE(box, nullptr) << name;
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClicks(box, text);
    };
    typeInto("编辑框同步地址", server.url());
    // A wrong passphrase first: the page says so, and no window pops up.
    typeInto("编辑框同步口令", QStringLiteral("wrong"));
    auto *now = window.findChild<QPushButton *>(QStringLiteral("按钮立即同步"));
    auto *status = window.findChild<QLabel *>(QStringLiteral("标签同步状态"));
    ASSERT_NE(now, nullptr);
    ASSERT_NE(status, nullptr);
    QTest::mouseClick(now, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return status->text().startsWith(QStringLiteral("同步失败")); }))
        << status->text().toStdString();
    EXPECT_EQ(status->text(), QStringLiteral("同步失败：同步口令不对，本机数据没有改动"));
    EXPECT_TRUE(here.diary(QStringLiteral("2026-12-12"), 1).isEmpty());

    auto *passphrase = window.findChild<QLineEdit *>(QStringLiteral("编辑框同步口令"));
    QTest::mouseClick(passphrase, Qt::LeftButton);
    QTest::keyClick(passphrase, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(passphrase, kPassphrase);
    QTest::mouseClick(now, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return status->text().startsWith(QStringLiteral("已同步")); }))
        << status->text().toStdString();
    EXPECT_EQ(here.diary(QStringLiteral("2026-12-12"), 1), QStringLiteral("另一台电脑写的"));
    EXPECT_EQ(passphrase->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(u'|').toStdString();

    const QString ini = here.folder.filePath(QStringLiteral("vintrel.ini"));
    EXPECT_EQ(QFileInfo(ini).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    const SyncSettings saved = SyncSettings::from(Settings::load(here.folder.path()));
    EXPECT_EQ(saved.url, server.url());
    EXPECT_EQ(saved.passphrase, kPassphrase);
}

TEST_F(SyncWindowTest, TheConflictListShowsTheLosingTextToCopy)
{
    Device here;
    here.setDiary(QStringLiteral("2026-12-12"), 1, QStringLiteral("这台电脑先写的"));
    ASSERT_TRUE(here.round(server.url(), kPassphrase).ok);
    ASSERT_FALSE(here.lostTexts().isEmpty());
    SyncPage page(here.folder.path(), here.folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()), nullptr);
    auto *list = page.findChild<QPlainTextEdit *>(QStringLiteral("编辑框同步冲突"));
    ASSERT_NE(list, nullptr);
    const QString lost = here.lostTexts().first();
    EXPECT_TRUE(list->toPlainText().contains(lost)) << list->toPlainText().toStdString();
    EXPECT_TRUE(list->isReadOnly());
}

} // namespace
