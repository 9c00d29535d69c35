// The sync in the running program: the round after the window is up, the status line, and the
// options page as the user fills it in and presses "立即同步".
#include "diary/gui/diary_page.h"
#include "goals/gui/goal_grids.h"
#include "goals/gui/goal_pages.h"
#include "shell/gui/main_window.h"
#include "shell/gui/options_window.h"
#include "store/recordset.h"
#include "support/attended.h"
#include "support/database_fixture.h"
#include "sync/gui/sync_controller.h"
#include "sync/gui/sync_page.h"
#include "sync_devices.h"
#include "webdav_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <functional>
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
        settings = Settings::load(folder.path());
        window = std::make_unique<MainWindow>(settings, clock, notifier);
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

    QTextEdit *box(int item) { return window->diaryPage()->itemBox(item); }
    // A diary row this computer had before the start.
    void addRowBeforeTheStart(const QString &day, int item, const QString &text)
    {
        Database db(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()));
        ASSERT_TRUE(db.openShared(notifier));
        ASSERT_TRUE(db.dataConnection.execute(QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) "
                                                             "values (?,?,?,'2026-12-12 21:00:00')"),
                                              {day, item, text}));
        db.closeAll(notifier);
    }
    // Chinese text arrives as the text of a key event, as an input method delivers it.
    void typeInto(int item, const QString &text)
    {
        QTest::mouseClick(box(item)->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_TRUE(box(item)->hasFocus()) << item;
        QTest::sendKeyEvent(QTest::Click, box(item), Qt::Key_unknown, text, Qt::NoModifier);
    }
    void clickSave()
    {
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("超级按钮晨记保存")), Qt::LeftButton);
    }
    QString stored(const QString &sql, const QVariantList &values = {})
    {
        Recordset rs(window->database().dataConnection);
        EXPECT_TRUE(rs.open(sql, values)) << sql.toStdString();
        QStringList texts;
        for (; !rs.atEnd(); rs.next()) {
            QString text;
            rs.readText(0, text);
            texts.append(text);
        }
        rs.close();
        return texts.join(u'|');
    }
    QString storedItem(const QString &day, int item)
    {
        return stored(QStringLiteral("select data from tb_cjrj where cjrjdate=? and dataid=?"), {day, item});
    }
    // The menu 设置 → 我要设置参数, the page 同步, the button 立即同步; the options window closes
    // once the round it started has ended and `arrived` holds.
    void syncNowInTheOptions(const std::function<bool()> &arrived)
    {
        Attended attended;
        bool acted = false;
        bool synced = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            QDialog *options = nullptr;
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == QStringLiteral("选项窗口") && widget->isVisible())
                    options = qobject_cast<QDialog *>(widget);
            }
            if (!options || acted)
                return;
            acted = true;
            auto *tabs = options->findChild<QTabWidget *>(QStringLiteral("选项选择夹"));
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(tabs->count() - 1).center());
            auto *now = options->findChild<QPushButton *>(QStringLiteral("按钮立即同步"));
            auto *label = options->findChild<QLabel *>(QStringLiteral("标签同步状态"));
            if (now && label) {
                QTest::mouseClick(now, Qt::LeftButton);
                synced = waitFor([&] { return label->text().startsWith(QStringLiteral("已同步")) && arrived(); });
            }
            options->close();
        });
        watch.start(20);
        QMenuBar *bar = window->menuBar();
        QAction *settingsMenu = bar->actions().at(1);
        ASSERT_EQ(settingsMenu->text(), QStringLiteral("设置(&S)"));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(settingsMenu).center());
        QMenu *menu = settingsMenu->menu();
        ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().at(0)).center());
        ASSERT_TRUE(waitFor([&] { return acted; }));
        ASSERT_TRUE(synced) << "the round of 立即同步 did not bring the other computer's change";
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    WebDavServer server;
    Device other;
    ProgramFolder folder;
    std::unique_ptr<CurrentDirectory> cwd;
    FakeClock clock;
    RecordingNotifier notifier;
    // The window keeps a reference to its settings for its whole life.
    Settings settings;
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
    typeInto("编辑框同步口令", QStringLiteral("wrong passphrase"));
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
    const SyncSettings saved = SyncSettings::load(here.folder.path());
    EXPECT_EQ(saved.url, server.url());
    EXPECT_EQ(saved.passphrase, kPassphrase);
}

// A program folder copied from another computer's syncs under the same device id: the page says
// so and offers 重新加入同步; one click, and the copy takes part as a computer of its own.
TEST_F(SyncWindowTest, ACopiedProgramFolderIsOfferedARejoinThatBringsEverything)
{
    Device here;
    here.folder.writeSettings(
        {{QStringLiteral("sync/url"), server.url()}, {QStringLiteral("sync/passphrase"), kPassphrase}});
    ASSERT_TRUE(here.round(server.url(), kPassphrase).ok);
    Device copy(here, QDateTime(QDate(2026, 12, 13), QTime(10, 0)));
    copy.folder.writeSettings(
        {{QStringLiteral("sync/url"), server.url()}, {QStringLiteral("sync/passphrase"), kPassphrase}});
    here.setDiary(QStringLiteral("2026-12-13"), 1, QStringLiteral("原来的电脑后来写的"));
    ASSERT_TRUE(here.round(server.url(), kPassphrase).ok);
    copy.setDiary(QStringLiteral("2026-12-13"), 2, QStringLiteral("复制的电脑写的"));

    SyncController controller(copy.folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()), copy.folder.path(),
                              copy.clock);
    SyncPage page(copy.folder.path(), copy.folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()),
                  &controller);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto *now = page.findChild<QPushButton *>(QStringLiteral("按钮立即同步"));
    auto *rejoin = page.findChild<QPushButton *>(QStringLiteral("按钮重新加入同步"));
    auto *status = page.findChild<QLabel *>(QStringLiteral("标签同步状态"));
    ASSERT_TRUE(now && rejoin && status);
    EXPECT_FALSE(rejoin->isVisible());
    QTest::mouseClick(now, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return status->text().startsWith(QStringLiteral("同步失败")); }))
        << status->text().toStdString();
    EXPECT_TRUE(status->text().contains(QStringLiteral("重新加入同步"))) << status->text().toStdString();
    ASSERT_TRUE(waitFor([&] { return rejoin->isVisible(); }));

    QTest::mouseClick(rejoin, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return status->text().startsWith(QStringLiteral("已同步")); }))
        << status->text().toStdString();
    EXPECT_FALSE(rejoin->isVisible());
    EXPECT_EQ(copy.diary(QStringLiteral("2026-12-13"), 1), QStringLiteral("原来的电脑后来写的"));
    EXPECT_EQ(copy.diary(QStringLiteral("2026-12-12"), 1), QStringLiteral("另一台电脑写的"));
    ASSERT_TRUE(here.round(server.url(), kPassphrase).ok);
    EXPECT_EQ(here.diary(QStringLiteral("2026-12-13"), 2), QStringLiteral("复制的电脑写的"));
    EXPECT_EQ(dumpDifference(here, copy).join(QLatin1Char('\n')).toStdString(), "");
}

// The page as a person meets it before anything is set: 立即同步 says what is missing, the
// passphrase box says how strong what is typed is, and a short one is not kept.
TEST_F(SyncWindowTest, BeforeAnythingIsSetThePageSaysWhatIsMissing)
{
    Device fresh;
    SyncController controller(fresh.folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()),
                              fresh.folder.path(), fresh.clock);
    SyncPage page(fresh.folder.path(), fresh.folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()),
                  &controller);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto *now = page.findChild<QPushButton *>(QStringLiteral("按钮立即同步"));
    auto *status = page.findChild<QLabel *>(QStringLiteral("标签同步状态"));
    auto *strength = page.findChild<QLabel *>(QStringLiteral("标签口令强度"));
    auto *help = page.findChild<QLabel *>(QStringLiteral("标签同步说明"));
    auto *passphrase = page.findChild<QLineEdit *>(QStringLiteral("编辑框同步口令"));
    ASSERT_TRUE(now && status && strength && help && passphrase);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->text().contains(QStringLiteral("同步口令"))) << help->text().toStdString();
    QTest::mouseClick(now, Qt::LeftButton);
    EXPECT_EQ(status->text(), QStringLiteral("未同步：还没有设置同步服务器，请在 选项→同步 里填写WebDAV地址"));

    QTest::mouseClick(passphrase, Qt::LeftButton);
    QTest::keyClicks(passphrase, QStringLiteral("abc123"));
    EXPECT_EQ(strength->text(), QStringLiteral("太短：至少要10个字"));
    QTest::keyClick(passphrase, Qt::Key_Return);
    EXPECT_EQ(status->text(), QStringLiteral("同步口令至少要10个字，没有保存"));
    EXPECT_TRUE(SyncSettings::load(fresh.folder.path()).passphrase.isEmpty());
    QTest::keyClicks(passphrase, QStringLiteral("-Wohnung-Sept"));
    EXPECT_EQ(strength->text(), QStringLiteral("强度不错"));
    QTest::keyClick(passphrase, Qt::Key_Return);
    EXPECT_EQ(SyncSettings::load(fresh.folder.path()).passphrase, QStringLiteral("abc123-Wohnung-Sept"));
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
    // Named as the user knows the item: its day and its word on the diary page.
    EXPECT_TRUE(list->toPlainText().contains(QStringLiteral("晨间日记 2026-12-12 成功三事")))
        << list->toPlainText().toStdString();
    EXPECT_FALSE(list->toPlainText().contains(QStringLiteral("2026-12-12|1")));
    EXPECT_TRUE(list->isReadOnly());
}

// The round after the start applies another computer's item of the day the page shows: the page
// shows it at once, and a save of what the user typed elsewhere on the page leaves it alone, here
// and there.
TEST_F(SyncWindowTest, TheFirstRoundShowsAnotherComputersItemOnTheOpenDayAndASaveKeepsIt)
{
    const QString day = QStringLiteral("2026-12-13");
    other.setDiary(day, 1, QStringLiteral("另一台电脑的成功三事"));
    ASSERT_TRUE(other.round(server.url(), kPassphrase).ok);

    ASSERT_NO_FATAL_FAILURE(startWindow(QDateTime(QDate(2026, 12, 13), QTime(9, 45)), false));
    ASSERT_EQ(window->diaryPage()->shownDay(), QDate(2026, 12, 13));
    ASSERT_TRUE(waitFor([&] { return box(1)->toPlainText() == QStringLiteral("另一台电脑的成功三事"); }, 5000))
        << "the page still shows: " << box(1)->toPlainText().toStdString();

    window->showNormal();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_NO_FATAL_FAILURE(typeInto(5, QStringLiteral("这台电脑的今日计划")));
    clickSave();
    ASSERT_FALSE(window->diaryPage()->isModified());
    EXPECT_EQ(storedItem(day, 1), QStringLiteral("另一台电脑的成功三事"));
    EXPECT_EQ(storedItem(day, 5), QStringLiteral("这台电脑的今日计划"));

    // The save's own round takes the plan over; the other computer keeps its item.
    ASSERT_TRUE(waitFor([&] {
        other.round(server.url(), kPassphrase);
        return other.diary(day, 5) == QStringLiteral("这台电脑的今日计划");
    }));
    EXPECT_EQ(other.diary(day, 1), QStringLiteral("另一台电脑的成功三事"));
    EXPECT_TRUE(other.lostTexts().isEmpty()) << other.lostTexts().join(u'|').toStdString();
    EXPECT_EQ(storedItem(day, 1), QStringLiteral("另一台电脑的成功三事"));
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(u'|').toStdString();
}

// 立即同步 while the user is typing on the open day: the page takes the other computer's items
// and keeps the typed one; where both changed the same item, the save keeps the typed text, puts
// the other one in the conflict list and says so in the status line.
TEST_F(SyncWindowTest, SyncNowUnderTypingTakesTheOtherItemsAndKeepsTheTypedOneWithItsConflict)
{
    const QString day = QStringLiteral("2026-12-13");
    ASSERT_NO_FATAL_FAILURE(startWindow(QDateTime(QDate(2026, 12, 13), QTime(9, 45)), true));
    ASSERT_NO_FATAL_FAILURE(typeInto(5, QStringLiteral("这台电脑的计划")));

    other.setDiary(day, 1, QStringLiteral("另一台电脑的成功三事"));
    other.setDiary(day, 5, QStringLiteral("另一台电脑的计划"));
    ASSERT_TRUE(other.round(server.url(), kPassphrase).ok);

    ASSERT_NO_FATAL_FAILURE(
        syncNowInTheOptions([&] { return storedItem(day, 1) == QStringLiteral("另一台电脑的成功三事"); }));
    ASSERT_TRUE(waitFor([&] { return box(1)->toPlainText() == QStringLiteral("另一台电脑的成功三事"); }, 5000))
        << "the page still shows: " << box(1)->toPlainText().toStdString();
    EXPECT_EQ(box(5)->toPlainText(), QStringLiteral("这台电脑的计划"));
    EXPECT_TRUE(window->diaryPage()->isModified());

    clickSave();
    ASSERT_FALSE(window->diaryPage()->isModified());
    EXPECT_EQ(storedItem(day, 1), QStringLiteral("另一台电脑的成功三事"));
    EXPECT_EQ(storedItem(day, 5), QStringLiteral("这台电脑的计划"));
    EXPECT_EQ(stored(QStringLiteral("select lost from tb_syncconflict where rowkey=?"),
                     {QString(day + QStringLiteral("|5"))}),
              QStringLiteral("另一台电脑的计划"));
    const QString line = window->findChild<QStatusBar *>(QStringLiteral("状态条1"))->currentMessage();
    EXPECT_TRUE(line.contains(QStringLiteral("今日计划")) && line.contains(QStringLiteral("冲突列表")))
        << line.toStdString();

    ASSERT_TRUE(waitFor([&] {
        other.round(server.url(), kPassphrase);
        return other.diary(day, 5) == QStringLiteral("这台电脑的计划");
    }));
    EXPECT_EQ(other.diary(day, 1), QStringLiteral("另一台电脑的成功三事"));
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(u'|').toStdString();
}

// Today's plan made on another computer is there before this computer's start carries
// yesterday's open lines over: the carry-over waits for the first round, finds a plan for today
// and leaves it alone, here and there.
TEST_F(SyncWindowTest, TheStartsCarryOverWaitsForTheFirstRoundAndKeepsTodaysPlanFromElsewhere)
{
    const QString today = QStringLiteral("2026-12-13");
    other.setDiary(today, 5, QStringLiteral("1.另一台电脑排的计划"));
    ASSERT_TRUE(other.round(server.url(), kPassphrase).ok);
    ASSERT_NO_FATAL_FAILURE(addRowBeforeTheStart(QStringLiteral("2026-12-12"), 5, QStringLiteral("1.昨天没做完的事")));

    ASSERT_NO_FATAL_FAILURE(startWindow(QDateTime(QDate(2026, 12, 13), QTime(9, 45)), true));
    EXPECT_EQ(storedItem(today, 5), QStringLiteral("1.另一台电脑排的计划"));
    EXPECT_EQ(box(5)->toPlainText(), QStringLiteral("1.另一台电脑排的计划"));
    // A minute on, the main timer's check finds today planned: nothing is carried over.
    clock.set(QDateTime(QDate(2026, 12, 13), QTime(9, 47)));
    window->mainTimerTick();
    EXPECT_EQ(storedItem(today, 5), QStringLiteral("1.另一台电脑排的计划"));

    other.round(server.url(), kPassphrase);
    EXPECT_EQ(other.diary(today, 5), QStringLiteral("1.另一台电脑排的计划"));
    EXPECT_TRUE(other.lostTexts().isEmpty()) << other.lostTexts().join(u'|').toStdString();
}

// A server that cannot be reached holds the carry-over for the window's first minute only, by
// the program's clock.
TEST_F(SyncWindowTest, WithTheServerUnreachableTheCarryOverRunsAfterTheFirstMinute)
{
    ASSERT_NO_FATAL_FAILURE(addRowBeforeTheStart(QStringLiteral("2026-12-12"), 5, QStringLiteral("1.昨天没做完的事")));
    const QString url = server.url();
    server.stop();
    folder.writeSettings({{QStringLiteral("sync/url"), url}, {QStringLiteral("sync/passphrase"), kPassphrase}});
    cwd = std::make_unique<CurrentDirectory>(folder.path());
    clock.set(QDateTime(QDate(2026, 12, 13), QTime(9, 45)));
    settings = Settings::load(folder.path());
    window = std::make_unique<MainWindow>(settings, clock, notifier);
    window->setReminderWindowOpener([](const QString &) {});
    ASSERT_TRUE(window->runStartup());
    window->mainTimer()->stop();
    status = window->findChild<QLabel *>(QStringLiteral("同步状态"));
    ASSERT_TRUE(waitFor([&] { return status->text().startsWith(QStringLiteral("同步失败")); }))
        << status->text().toStdString();

    window->mainTimerTick();
    EXPECT_EQ(storedItem(QStringLiteral("2026-12-13"), 5), QString()) << "carried over before the minute was up";
    clock.set(QDateTime(QDate(2026, 12, 13), QTime(9, 46, 1)));
    window->mainTimerTick();
    EXPECT_EQ(storedItem(QStringLiteral("2026-12-13"), 5), QStringLiteral("1.昨天没做完的事 \r\n"));
    ASSERT_TRUE(waitFor([&] { return box(5)->toPlainText().startsWith(QStringLiteral("1.昨天没做完的事")); }, 5000))
        << box(5)->toPlainText().toStdString();
}

} // namespace
