/*
 * Tests how the password gate reads and writes the tb_sys rows '04' (the protection flag) and '05'
 * (the password), the login window built over the gate, and a protected main window's start-up,
 * including a second program start handed over through SingleInstance. PasswordGateTest runs the
 * gate over an upgraded test database, and exec() changes the rows under it. ProtectedStartupTest
 * sets flag '04' to '1' before the MainWindow is built. Because the login runs its own event loop
 * inside runStartup and showFromTray, each test arms whenLoginWindowOpens before making that call,
 * and the armed steps type the password from inside the loop.
 */
#include "shell/gui/login_window.h"
#include "shell/gui/main_window.h"
#include "shell/gui/single_instance.h"
#include "shell/password_gate.h"
#include "store/maintenance.h"
#include "store/password_hash.h"
#include "store/store_result.h"
#include "support/attended.h"
#include "support/database_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>

namespace {

// Runs steps against the login window once it is open in its own event loop.
void whenLoginWindowOpens(std::function<void(LoginWindow *)> steps)
{
    // Polls every 10 ms instead of waiting, because the caller is blocked inside the login's event
    // loop; the timer fires from inside that loop.
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, steps] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *window = qobject_cast<LoginWindow *>(widget);
            // A LoginWindow that exists but is not shown yet is skipped.
            if (window && window->isVisible()) {
                poll->stop();
                // deleteLater is used, not delete, because this code is running inside the timer's
                // own timeout slot.
                poll->deleteLater();
                // The steps run only after the poll has stopped, so they may call
                // whenLoginWindowOpens again for a later login without being run twice.
                steps(window);
                return;
            }
        }
    });
    poll->start();
}

// Sets the text directly and clicks the button found by object name; no keystrokes are sent.
void enter(LoginWindow *window, const QString &password)
{
    window->passwordBox()->setText(password);
    window->findChild<QPushButton *>(QStringLiteral("按钮登录"))->click();
}

class PasswordGateTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // The upgrade creates the '04' and '05' rows with their defaults, which the tests read and
        // damage.
        ASSERT_TRUE(upgradeDatabase(*db, notifier));
        gate = std::make_unique<PasswordGate>(*db);
    }
    // The gate's answers as the windows take them: what cannot be read is shown, and counts as
    // no match and as protected.
    bool opens(const QString &entered) { return reportedValue(gate->check(entered), notifier, false); }
    bool protectionOn() { return reportedValue(gate->protectionOn(), notifier, true); }
    // Reads the stored value of row '05' as it is, so the tests can see whether it is a hash and
    // whether a check rewrote it.
    QString stored() { return scalar(QStringLiteral("select val from tb_sys where code='05'")); }
    std::unique_ptr<PasswordGate> gate;
};

TEST_F(PasswordGateTest, DefaultPasswordIsStoredHashedAndComparedExactly)
{
    EXPECT_TRUE(isPasswordHash(stored()));
    EXPECT_FALSE(stored().contains(QStringLiteral("morvex")));
    struct Case {
        QString entered;
        bool opens;
    };
    // Comparison is exact: a case change, a trailing space, an empty entry or another word does
    // not open.
    for (const Case &c :
         {Case{QStringLiteral("morvex"), true}, Case{QStringLiteral("Morvex"), false},
          Case{QStringLiteral("morvex "), false}, Case{QString(), false}, Case{QStringLiteral("ocra"), false}})
        EXPECT_EQ(opens(c.entered), c.opens) << c.entered.toStdString();
}

TEST_F(PasswordGateTest, OldPlainPasswordOpensOnceAndIsThenKeptAsAHash)
{
    exec(QStringLiteral("update tb_sys set val='旧 密码' where code='05'"));
    // A wrong entry, here with the space dropped, leaves the plain row untouched.
    EXPECT_FALSE(opens(QStringLiteral("旧密码")));
    EXPECT_EQ(stored(), QStringLiteral("旧 密码"));
    // The first right entry opens and rewrites the row as a hash; the third check then opens
    // against that hash.
    EXPECT_TRUE(opens(QStringLiteral("旧 密码")));
    EXPECT_TRUE(isPasswordHash(stored()));
    EXPECT_TRUE(opens(QStringLiteral("旧 密码")));
}

TEST_F(PasswordGateTest, OlderWeakerHashStillOpensAndIsReplacedByAStrongerOne)
{
    // Written by an earlier version: 120 000 rounds.
    const QString old = QStringLiteral("pbkdf2-sha256$120000$MDEyMzQ1Njc4OWFiY2RlZg==$"
                                       "8E6IFu6A+qvxCiZmtc75lIxEKE0WJNIkhYsZMZcs55k=");
    exec(QStringLiteral("update tb_sys set val=? where code='05'"), {old});
    // Only the case of one letter differs from the right entry.
    EXPECT_FALSE(opens(QStringLiteral("旧的 pass")));
    EXPECT_EQ(stored(), old) << "a wrong entry changes nothing";
    EXPECT_TRUE(opens(QStringLiteral("旧的 Pass")));
    EXPECT_NE(stored(), old);
    EXPECT_EQ(passwordForm(stored()), PasswordForm::CurrentHash);
    // Field 1 of the '$'-separated value is the round count. The old value's field is 120000, and
    // the rewritten one must be at least 600000.
    EXPECT_GE(stored().section(QLatin1Char('$'), 1, 1).toInt(), 600000);
    EXPECT_TRUE(opens(QStringLiteral("旧的 Pass")));
    // The default password no longer opens once this password has been kept.
    EXPECT_FALSE(opens(QStringLiteral("morvex")));
}

TEST_F(PasswordGateTest, DamagedPasswordRowsOpenForNothingAndSaySo)
{
    const QString good = stored();
    // Keeps the first three '$'-separated fields of the good hash: scheme, rounds and salt.
    const QString salted = good.section(QLatin1Char('$'), 0, 2);
    struct Case {
        const char *what;
        QString statement;
        QVariantList values;
    };
    const Case cases[] = {
        {"null password", QStringLiteral("update tb_sys set val=null where code='05'"), {}},
        {"empty password", QStringLiteral("update tb_sys set val='' where code='05'"), {}},
        {"hash cut after its salt", QStringLiteral("update tb_sys set val=? where code='05'"), {salted}},
        {"hash cut after its salt's separator",
         QStringLiteral("update tb_sys set val=? where code='05'"),
         {QString(salted + QLatin1Char('$'))}},
        {"hash cut inside its scheme's name",
         QStringLiteral("update tb_sys set val='pbkdf2-sha2' where code='05'"),
         {}},
        {"hash cut before its first separator",
         QStringLiteral("update tb_sys set val='pbkdf2-sha256' where code='05'"),
         {}},
        {"another hash of the family", QStringLiteral("update tb_sys set val='pbkdf2-sha1$1$x$y' where code='05'"), {}},
        {"hash with a letter lost", QStringLiteral("update tb_sys set val=? where code='05'"), {good.chopped(2)}},
        {"round count far past any sane value",
         QStringLiteral("update tb_sys set val=? where code='05'"),
         {QString(good).replace(QStringLiteral("$600000$"), QStringLiteral("$20000000$"))}},
        {"deleted row", QStringLiteral("delete from tb_sys where code='05'"), {}},
    };
    // Each case first restores a good row '05', then damages it, so the cases do not depend on
    // each other.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        exec(QStringLiteral("delete from tb_sys where code='05'"));
        exec(QStringLiteral("insert into tb_sys values('05', ?, 'pw')"), {good});
        exec(c.statement, c.values);
        const QString damaged = stored();
        notifier.messages.clear();
        // Five guesses, including the damaged text itself and the salt prefix; each must fail and
        // post the damage message once, giving the count of 5.
        for (const QString &guess : {QString(), QStringLiteral("morvex"), damaged, salted, QStringLiteral("ocra")})
            EXPECT_FALSE(opens(guess)) << guess.toStdString();
        EXPECT_EQ(notifier.messages.count(QStringLiteral("用户密码已损坏，无法验证密码")), 5);
        // Unlike the plain-text upgrade, a check against a damaged row never writes it.
        EXPECT_EQ(stored(), damaged) << "nothing is written over a damaged password";
        // Changing the password is refused as well, even with the default as the old password.
        EXPECT_EQ(gate->changePassword(QStringLiteral("morvex"), QStringLiteral("new")).change,
                  PasswordGate::Change::WrongOldPassword);
    }
}

TEST_F(PasswordGateTest, OnlyAFlagOfZeroTurnsProtectionOff)
{
    struct Case {
        const char *what;
        QString statement;
        bool on;
    };
    // Only the exact text '0' turns protection off; null, empty, any other text or a missing row
    // leaves it on.
    const Case cases[] = {
        {"0", QStringLiteral("update tb_sys set val='0' where code='04'"), false},
        {"1", QStringLiteral("update tb_sys set val='1' where code='04'"), true},
        {"null", QStringLiteral("update tb_sys set val=null where code='04'"), true},
        {"empty", QStringLiteral("update tb_sys set val='' where code='04'"), true},
        {"other text", QStringLiteral("update tb_sys set val='off' where code='04'"), true},
        {"deleted row", QStringLiteral("delete from tb_sys where code='04'"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        exec(QStringLiteral("delete from tb_sys where code='04'"));
        exec(QStringLiteral("insert into tb_sys values('04', '0', 'protection')"));
        exec(c.statement);
        EXPECT_EQ(protectionOn(), c.on);
    }
}

TEST_F(PasswordGateTest, RowsDeletedFromAnUpgradedFileAreNotMadeUpAgainAtTheNextStart)
{
    // After both rows are deleted, the upgrade brings '04' back as '1', so protection is on. Row
    // '05' is not refilled, so no guess opens.
    exec(QStringLiteral("delete from tb_sys where code in ('04', '05')"));
    ASSERT_TRUE(upgradeDatabase(*db, notifier));
    EXPECT_TRUE(protectionOn());
    EXPECT_EQ(scalar(QStringLiteral("select val from tb_sys where code='04'")), QStringLiteral("1"));
    for (const QString &guess : {QString(), QStringLiteral("morvex")})
        EXPECT_FALSE(opens(guess));
    // The other parameters still come back with their defaults.
    exec(QStringLiteral("delete from tb_sys where code='06'"));
    ASSERT_TRUE(upgradeDatabase(*db, notifier));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_sys where code='06'")), 1);
}

TEST_F(PasswordGateTest, UnreadablePasswordOpensForNothingAndUnreadableFlagMeansProtected)
{
    // Renaming the table makes both reads fail.
    exec(QStringLiteral("alter table tb_sys rename to tb_sys_gone"));
    EXPECT_TRUE(protectionOn()) << "fails closed";
    for (const QString &guess : {QStringLiteral("ocra"), QStringLiteral("morvex"), QString()})
        EXPECT_FALSE(opens(guess));
    // The first two messages come in call order: the flag read from protectionOn, then the
    // password read from the first opens().
    ASSERT_GE(notifier.messages.size(), 2);
    EXPECT_TRUE(notifier.messages.first().startsWith(
        QStringLiteral("PUB程序集.记录集2.打开失败。获取用户密码,查系统参数密码保护。[")));
    EXPECT_TRUE(notifier.messages.at(1).startsWith(
        QStringLiteral("PUB程序集.记录集2.打开失败。获取用户密码,查系统参数用户密码。[")));
}

TEST_F(PasswordGateTest, ChangingThePassword)
{
    // A wrong old password changes nothing and posts no message.
    EXPECT_EQ(gate->changePassword(QStringLiteral("wrong"), QStringLiteral("new")).change,
              PasswordGate::Change::WrongOldPassword);
    EXPECT_TRUE(opens(QStringLiteral("morvex")));
    EXPECT_TRUE(notifier.messages.isEmpty());

    const PasswordGate::ChangeOutcome saved = gate->changePassword(QStringLiteral("morvex"), QStringLiteral("新的"));
    EXPECT_EQ(saved.change, PasswordGate::Change::Saved);
    EXPECT_FALSE(saved.failure.has_value());
    EXPECT_TRUE(opens(QStringLiteral("新的")));
    EXPECT_FALSE(opens(QStringLiteral("morvex")));

    // An empty new password is allowed; then an empty entry opens.
    EXPECT_EQ(gate->changePassword(QStringLiteral("新的"), QString()).change, PasswordGate::Change::Saved);
    EXPECT_TRUE(opens(QString()));
}

TEST_F(PasswordGateTest, FailedSaveKeepsTheOldPasswordAndShowsNoSecret)
{
    // The trigger makes any update of row '05' fail with 'locked', so the save fails.
    exec(QStringLiteral("create trigger no_pw before update on tb_sys when new.code='05' "
                        "begin select raise(fail, 'locked'); end"));
    const PasswordGate::ChangeOutcome outcome =
        gate->changePassword(QStringLiteral("morvex"), QStringLiteral("secret-123"));
    EXPECT_EQ(outcome.change, PasswordGate::Change::Failed);
    ASSERT_TRUE(outcome.failure.has_value());
    const QString message = outcome.failure->text();
    EXPECT_TRUE(message.startsWith(QStringLiteral("选项窗口程序集.数据库连接1.保存新用户密码[")))
        << message.toStdString();
    // The failure text has a fixed prefix, the call site in brackets, and the database's own error
    // after ']:'.
    EXPECT_TRUE(message.endsWith(QStringLiteral("]:locked"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("secret-123")));
    EXPECT_FALSE(message.contains(QStringLiteral("pbkdf2")));
    // After the failed save, the old password still opens.
    EXPECT_TRUE(opens(QStringLiteral("morvex")));
}

TEST_F(PasswordGateTest, ProtectionSwitchWritesParameter04)
{
    // After the upgrade, protection is off.
    EXPECT_FALSE(protectionOn());
    EXPECT_TRUE(gate->setProtection(true).ok());
    EXPECT_TRUE(protectionOn());
    EXPECT_TRUE(gate->setProtection(false).ok());
    EXPECT_FALSE(protectionOn());
}

TEST_F(PasswordGateTest, LoginWindowKeepsAskingAfterWrongEntriesAndNeverEchoes)
{
    LoginWindow window(*gate, notifier);
    // The login window has a fixed 380×250 size and hides what is typed.
    EXPECT_EQ(window.size(), QSize(380, 250));
    EXPECT_EQ(window.passwordBox()->echoMode(), QLineEdit::Password);
    window.show();
    // Each wrong entry keeps the window open, shows the hint and empties the box.
    for (int attempt = 0; attempt < 3; ++attempt) {
        enter(&window, QStringLiteral("guess"));
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.hintLabel()->text(), QStringLiteral("ocra！"));
        EXPECT_TRUE(window.passwordBox()->text().isEmpty());
    }
    enter(&window, QStringLiteral("morvex"));
    // The right entry accepts the dialog and hides it.
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_FALSE(window.isVisible());
}

class ProtectedStartupTest : public ::testing::Test
{
protected:
    // The quiet notifier keeps setup messages out of the test's own notifier. The inner scope
    // closes the database before the window opens it.
    void SetUp() override
    {
        {
            RecordingNotifier quiet;
            Database db(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()));
            ASSERT_TRUE(db.openShared(quiet));
            ASSERT_TRUE(upgradeDatabase(db, quiet));
            ASSERT_TRUE(db.systemConnection.execute(QStringLiteral("update tb_sys set val='1' where code='04'")));
        }
        cwd = std::make_unique<CurrentDirectory>(folder.path());
        settings = Settings::load(folder.path());
        // The window is built but not started; each test calls runStartup itself after arming the
        // login steps.
        window = std::make_unique<MainWindow>(settings, clock, notifier);
    }
    // The test types the password itself, as the person at the screen.
    Attended someone;
    ProgramFolder folder;
    std::unique_ptr<CurrentDirectory> cwd;
    Settings settings;
    FakeClock clock;
    RecordingNotifier notifier;
    std::unique_ptr<MainWindow> window;
};

TEST_F(ProtectedStartupTest, StartWaitsAtTheLoginUntilTheRightPasswordAndShowingAgainAsksAgain)
{
    // wrongTries is counted inside the steps. runStartup returns only after the right entry, so by
    // then the count must be 3.
    int wrongTries = 0;
    whenLoginWindowOpens([&](LoginWindow *login) {
        for (; wrongTries < 3; ++wrongTries)
            enter(login, QStringLiteral("nope"));
        enter(login, QStringLiteral("morvex"));
    });
    ASSERT_TRUE(window->runStartup());
    EXPECT_EQ(wrongTries, 3);
    EXPECT_TRUE(window->startupComplete());

    // After hiding, showFromTray asks for the password again through a fresh login.
    window->hide();
    bool asked = false;
    whenLoginWindowOpens([&](LoginWindow *login) {
        asked = true;
        enter(login, QStringLiteral("morvex"));
    });
    window->showFromTray();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ProtectedStartupTest, ExitAtTheLoginEndsTheStartWithTheDaysCopiesMade)
{
    whenLoginWindowOpens([](LoginWindow *login) {
        QPushButton *exit = login->findChild<QPushButton *>(QStringLiteral("按钮退出"));
        // Exit is clicked with the mouse at the button's centre.
        QTest::mouseClick(exit, Qt::LeftButton, {}, exit->rect().center());
    });
    EXPECT_FALSE(window->runStartup());
    EXPECT_FALSE(window->startupComplete());
    // The program ends now: the copies begun when the database opened are there already.
    window.reset();
    for (const char *suffix : {".日备份", ".周备份", ".月备份"}) {
        const QString copy = folder.databasePath() + QString::fromUtf8(suffix);
        EXPECT_TRUE(QFile::exists(copy)) << suffix;
        EXPECT_FALSE(QFile::exists(copy + QStringLiteral(".copying"))) << suffix;
    }
}

// Starts the installed main program of the folder the way a user does: no arguments.
void startPlainly(QProcess &process, const ProgramFolder &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the child start without a display. Its working directory is the
    // program folder.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VINTREL_AUTO_ANSWER"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder.path());
    process.start(folder.filePath(QStringLiteral("Vintrel系统")), {});
}

TEST_F(ProtectedStartupTest, ASecondStartDuringTheStartupLoginShowsTheWindowOnceTheStartIsDone)
{
    // installPrograms puts the programs in the folder. This process then claims the folder's
    // single instance itself, since handOverToRunningCopy finds no running copy.
    folder.installPrograms();
    SingleInstance instance(folder.path());
    ASSERT_FALSE(instance.handOverToRunningCopy());
    ASSERT_TRUE(instance.listen());
    // A request from another start is routed to showOnRequest.
    QObject::connect(&instance, &SingleInstance::showRequested, window.get(), &MainWindow::showOnRequest);

    int asked = 0;
    bool secondEnded = false;
    std::function<void(LoginWindow *)> login = [&](LoginWindow *window) {
        ++asked;
        // Only the first login, the start-up's own, launches the second start.
        if (asked == 1) {
            // Another start comes while the start-up's login is open.
            QProcess second;
            startPlainly(second, folder);
            // It hands its request over through the socket's buffer and ends without waiting for
            // this program to read it.
            secondEnded = second.waitForFinished(30000);
            if (!secondEnded) {
                second.kill();
                second.waitForFinished(5000);
            }
            // Pumps events for about 400 ms so the handed-over request is received while this
            // login is still open.
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // Arms a new poll, because the first one deleted itself; the login raised for the
            // request runs the same steps with asked at 2.
            whenLoginWindowOpens(login);
        }
        // Each login, the first and the one raised for the request, is closed with the right
        // password.
        enter(window, QStringLiteral("morvex"));
    };
    whenLoginWindowOpens(login);
    ASSERT_TRUE(window->runStartup());
    EXPECT_TRUE(secondEnded);
    window->hide(); // a start with a tray puts the window there
    // Waits up to 200 rounds of 20 ms for the window to come up after the request.
    for (int i = 0; i < 200 && !window->isVisible(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(asked, 2) << "the window comes up through a login of its own";
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ProtectedStartupTest, ASecondStartFromTheFolderShowsThisWindowThroughTheLogin)
{
    folder.installPrograms();
    whenLoginWindowOpens([](LoginWindow *login) { enter(login, QStringLiteral("morvex")); });
    ASSERT_TRUE(window->runStartup());
    window->hide(); // in the tray
    // What the program's entry does for a plain start that finds the folder free.
    SingleInstance instance(folder.path());
    // Same sequence as a plain start that finds the folder free.
    ASSERT_FALSE(instance.handOverToRunningCopy());
    ASSERT_TRUE(instance.listen());
    QObject::connect(&instance, &SingleInstance::showRequested, window.get(), &MainWindow::showOnRequest);

    int asked = 0;
    whenLoginWindowOpens([&](LoginWindow *login) {
        ++asked;
        enter(login, QStringLiteral("nope"));
        // The window must not show before the right password.
        EXPECT_FALSE(window->isVisible()) << "not before the right password";
        enter(login, QStringLiteral("morvex"));
    });
    QProcess second;
    startPlainly(second, folder);
    ASSERT_TRUE(second.waitForStarted(10000));
    // Up to 600 rounds pass, processing events so the request and its login can run, until the
    // second process has ended and the window is visible.
    for (int i = 0; i < 600 && (second.state() != QProcess::NotRunning || !window->isVisible()); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    // A second start still running after the loop is killed, and the test fails.
    if (second.state() != QProcess::NotRunning) {
        second.kill();
        second.waitForFinished(5000);
        FAIL() << "the second start kept running";
    }
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window->isVisible());
}

} // namespace
