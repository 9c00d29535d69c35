// The built main program run as a whole in a temporary program folder.
#include "store/maintenance.h"
#include "support/database_fixture.h"
#include "support/program_folder.h"
#include "support/run_program.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QString mainProgram(const ProgramFolder &folder)
{
    return folder.filePath(QStringLiteral("Vintrel系统"));
}

QProcessEnvironment quitAfterStartup()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("VINTREL_QUIT_AFTER_STARTUP"), QStringLiteral("settled"));
    return environment;
}

int countIn(const QString &path, const QString &sql)
{
    Connection connection(QStringLiteral("check"));
    if (!connection.connect(path, DatabaseKey(ProgramFolder::shippedKey())))
        return -1;
    Recordset rs(QStringLiteral("check"));
    rs.bind(connection);
    if (!rs.open(sql))
        return -1;
    int n = -1;
    rs.readInt(0, n);
    return n;
}

TEST(MainProgram, StartsFromAnotherDirectoryUpgradesBacksUpAndQuits)
{
    ProgramFolder folder;
    folder.installPrograms();
    QTemporaryDir elsewhere;
    const ProgramRun run = runProgram(mainProgram(folder), elsewhere.path(), quitAfterStartup());
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_TRUE(run.lines(QStringLiteral("message")).isEmpty()) << run.standardError.toStdString();

    QFile db(folder.databasePath());
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    EXPECT_NE(db.read(16), QByteArray("SQLite format 3\0", 16));
    EXPECT_EQ(
        countIn(folder.databasePath(), QStringLiteral("select count(*) from tb_sys where code between '03' and '21'")),
        19);
    EXPECT_EQ(
        countIn(folder.databasePath(), QStringLiteral("select count(*) from tb_targettype where targettypeid=100")), 1);
    for (const char *suffix : {".日备份", ".周备份", ".月备份"})
        EXPECT_TRUE(QFile::exists(folder.databasePath() + QString::fromUtf8(suffix))) << suffix;
    EXPECT_FALSE(QFile::exists(elsewhere.path() + QStringLiteral("/data"))) << "nothing written to the caller's folder";
}

TEST(MainProgram, WithoutTheDatabaseItSaysSoAndEndsWithZero)
{
    ProgramFolder folder(ProgramFolder::Database::None);
    folder.installPrograms();
    const ProgramRun run = runProgram(mainProgram(folder), folder.path(), quitAfterStartup());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines(QStringLiteral("message")), QStringList(QStringLiteral("数据库连接1连接失败")));
    EXPECT_FALSE(QFile::exists(folder.databasePath()));
}

TEST(MainProgram, PlainDatabaseIsEncryptedAtStartWithTheProbeMessages)
{
    ProgramFolder folder(ProgramFolder::Database::None);
    folder.installPrograms();
    ASSERT_TRUE(writeDatabase(folder.databasePath(), ProgramFolder::schemaSql(), QString()));

    const ProgramRun run = runProgram(mainProgram(folder), folder.path(), quitAfterStartup());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines(QStringLiteral("message")), QStringList({QStringLiteral("数据库还没有密码，下面对数据库设密码"),
                                                                 QStringLiteral("增加Access密码成功")}));
    EXPECT_EQ(countIn(folder.databasePath(), QStringLiteral("select count(*) from tb_sys")), 19);
}

// A stand-in companion program that leaves a mark in the folder it was started from.
void putMarkingProgram(const ProgramFolder &folder, const QString &name)
{
    QFile script(folder.filePath(name));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QByteArray("#!/bin/sh\necho started > \"") + name.toUtf8() + ".started\"\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool appears(const QString &path)
{
    for (int i = 0; i < 100 && !QFile::exists(path); ++i)
        QThread::msleep(50);
    return QFile::exists(path);
}

TEST(MainProgram, StartsTheUpdaterAndTheNoticeViewerFromItsOwnFolder)
{
    ProgramFolder folder;
    folder.installPrograms();
    putMarkingProgram(folder, QStringLiteral("update"));
    putMarkingProgram(folder, QStringLiteral("_通知_"));
    QTemporaryDir elsewhere;
    const ProgramRun run = runProgram(mainProgram(folder), elsewhere.path(), quitAfterStartup());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(appears(folder.filePath(QStringLiteral("update.started"))));
    EXPECT_TRUE(appears(folder.filePath(QStringLiteral("_通知_.started"))));
}

// The companion programs replaced by stand-ins that do nothing, so no run reaches the network.
void installMainProgramAlone(const ProgramFolder &folder)
{
    folder.installPrograms();
    for (const char *companion : {"update", "_通知_", "Vintrel系统广播"})
        putMarkingProgram(folder, QString::fromUtf8(companion));
}

TEST(MainProgram, UnattendedWithPasswordProtectionEndsAtTheLoginInsteadOfWaiting)
{
    ProgramFolder folder;
    installMainProgramAlone(folder);
    {
        RecordingNotifier quiet;
        Database db(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()));
        ASSERT_TRUE(db.openShared(quiet));
        ASSERT_TRUE(upgradeDatabase(db, quiet));
        ASSERT_TRUE(db.systemConnection.execute(QStringLiteral("update tb_sys set val='1' where code='04'")));
    }
    // Without the quit switch: only the login window could hold the run up.
    const ProgramRun run = runProgram(mainProgram(folder), folder.path(), {}, 20000);
    ASSERT_TRUE(run.finished) << "it waited at the login window: " << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines(QStringLiteral("window")), QStringList(QStringLiteral("登录")));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("_通知_.started")))) << "the start ended at the login";
}

// The title as the window system shows it: the program runs on a virtual X server and the
// title is read from the window there.
TEST(MainProgram, TheWindowSystemShowsTheTitleExactlyAsSet)
{
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        GTEST_SKIP() << "needs xvfb-run, xdotool and xprop";
    ProgramFolder folder;
    installMainProgramAlone(folder);
    // Without a tray the window stays in sight after the start; the script finds it by part of
    // its title, prints the names X holds for it and ends the program.
    const QString script = QStringLiteral("\"$1\" & pid=$!\n"
                                          "id=\n"
                                          "for i in $(seq 1 150); do\n"
                                          "  id=$(xdotool search --onlyvisible --name 2014 2>/dev/null | head -n 1)\n"
                                          "  [ -n \"$id\" ] && break\n"
                                          "  sleep 0.2\n"
                                          "done\n"
                                          "[ -n \"$id\" ] && xprop -id \"$id\" _NET_WM_NAME WM_NAME\n"
                                          "kill $pid; wait $pid\n");
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const ProgramRun run = runProgram(xvfbRun, folder.path(), environment, 60000,
                                      {QStringLiteral("-a"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                                       QStringLiteral("sh"), mainProgram(folder)});
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    const QRegularExpression netName(QStringLiteral("_NET_WM_NAME\\(UTF8_STRING\\) = \"([^\"]*)\""));
    const QRegularExpressionMatch match = netName.match(run.standardOutput);
    ASSERT_TRUE(match.hasMatch()) << run.standardOutput.toStdString() << run.standardError.toStdString();
    EXPECT_EQ(match.captured(1), QStringLiteral("Vintrel系统2014版"));
}

// The umask most desktops give: new files readable by everybody unless made otherwise.
class OpenUmask
{
public:
    OpenUmask() : previous_(::umask(022)) {}
    ~OpenUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

QString modeOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("missing");
    return QString::number(info.st_mode & 0777, 8);
}

TEST(MainProgram, DatabaseAndEveryCopyOfItArePrivateAndKeepTheShippedKey)
{
    const OpenUmask umask022;
    struct Case {
        const char *what;
        bool plain;
    };
    for (const Case &c :
         {Case{"an encrypted file of an older install", false}, Case{"a plain file, encrypted in place", true}}) {
        SCOPED_TRACE(c.what);
        ProgramFolder folder(ProgramFolder::Database::None);
        folder.installPrograms();
        ASSERT_TRUE(writeDatabase(folder.databasePath(), ProgramFolder::schemaSql(),
                                  c.plain ? QString() : ProgramFolder::shippedKey()));
        ::chmod(QFile::encodeName(folder.databasePath()).constData(), 0644);
        ::chmod(QFile::encodeName(folder.filePath(QStringLiteral("vintrel.ini"))).constData(), 0644);
        // A backup left by an older version, due for a refresh.
        QFile old(folder.databasePath() + QStringLiteral(".月备份"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.close();
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        old.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(8, 0)), QFileDevice::FileModificationTime);
        old.close();

        const ProgramRun run = runProgram(mainProgram(folder), folder.path(), quitAfterStartup());
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0);
        for (const char *suffix : {"", ".日备份", ".周备份", ".月备份"})
            EXPECT_EQ(modeOf(folder.databasePath() + QString::fromUtf8(suffix)), QStringLiteral("600")) << suffix;
        for (const char *suffix : {"-wal", "-shm"}) {
            const QString journal = folder.databasePath() + QString::fromUtf8(suffix);
            if (QFile::exists(journal))
                EXPECT_EQ(modeOf(journal), QStringLiteral("600")) << suffix;
        }
        EXPECT_EQ(
            QDir(folder.filePath(QStringLiteral("data"))).entryList(QDir::Files),
            QDir(folder.filePath(QStringLiteral("data"))).entryList(QDir::Files).filter(QStringLiteral("morvex.db")))
            << "no temporary copy left behind";
        EXPECT_EQ(modeOf(folder.filePath(QStringLiteral("vintrel.ini"))), QStringLiteral("600"));
        // The key stays the shipped one: the program makes no key of its own.
        EXPECT_FALSE(QSettings(folder.filePath(QStringLiteral("vintrel.ini")), QSettings::IniFormat)
                         .contains(QStringLiteral("database/key")));
        EXPECT_EQ(countIn(folder.databasePath(), QStringLiteral("select count(*) from tb_sys")), 19);
        // The day's copies open with the shipped key and hold the file as the start found it,
        // before its upgrade made the parameters.
        for (const char *suffix : {".日备份", ".周备份", ".月备份"})
            EXPECT_EQ(countIn(folder.databasePath() + QString::fromUtf8(suffix),
                              QStringLiteral("select count(*) from sqlite_master where name in ('tb_sys','tb_plan')")),
                      1)
                << suffix;
    }
}

// The main program started and left running in its folder, with the headless switches.
class RunningProgram
{
public:
    explicit RunningProgram(const ProgramFolder &folder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("VINTREL_AUTO_ANSWER"), QStringLiteral("1"));
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(folder.path());
        process_.setStandardInputFile(QProcess::nullDevice());
        process_.start(mainProgram(folder), {});
        process_.waitForStarted(10000);
    }
    ~RunningProgram() { stop(); }
    // Ends it the hard way, as a crash or a power cut would: what it committed must survive.
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(10000);
    }
    // The start-up has passed its backups: from here on the program holds its connections.
    bool pastBackups(const ProgramFolder &folder)
    {
        for (int i = 0; i < 400; ++i) {
            if (QFile::exists(folder.databasePath() + QStringLiteral(".月备份")))
                return running();
            QThread::msleep(50);
        }
        return false;
    }
    bool running() { return process_.state() != QProcess::NotRunning && !process_.waitForFinished(0); }
    // What it printed and how it ended, for a failure message.
    std::string account()
    {
        return QStringLiteral("exit %1 status %2: %3")
            .arg(process_.exitCode())
            .arg(process_.exitStatus())
            .arg(QString::fromUtf8(process_.readAllStandardError()))
            .toStdString();
    }

private:
    QProcess process_;
};

TEST(MainProgram, AnotherProgramOnTheFolderFindsTheDatabaseInUseAndLosesNothing)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    if (tool.isEmpty())
        GTEST_SKIP() << "the sqlcipher command-line tool is not installed";
    ProgramFolder folder;
    folder.installPrograms();
    RunningProgram first(folder);
    ASSERT_TRUE(first.pastBackups(folder)) << first.account();

    // The tool saves a diary item and quits while the program runs.
    QProcess other;
    other.start(tool, {folder.databasePath()});
    ASSERT_TRUE(other.waitForStarted(10000));
    other.write("PRAGMA key='" + ProgramFolder::shippedKey().toUtf8() +
                "';\n.timeout 5000\ninsert into tb_cjrj (cjrjdate, dataid, data) values ('2026-12-14', 9, 'saved');\n");
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(30000));
    EXPECT_EQ(other.readAllStandardError(), QByteArray());
    // The program still holds the file: the tool found it in use and left the log for it.
    EXPECT_TRUE(QFile::exists(folder.databasePath() + QStringLiteral("-wal")))
        << "the tool took the file for unused and deleted the running program's log";
    EXPECT_TRUE(first.running()) << first.account();
    first.stop();
    EXPECT_EQ(countIn(folder.databasePath(), QStringLiteral("select count(*) from tb_cjrj where data='saved'")), 1);
}

TEST(MainProgram, ASecondPlainStartFromTheFolderEndsButACommandLineFormRuns)
{
    ProgramFolder folder;
    folder.installPrograms();
    putMarkingProgram(folder, QStringLiteral("update"));
    RunningProgram first(folder);
    ASSERT_TRUE(first.pastBackups(folder)) << first.account();
    const QString mark = folder.filePath(QStringLiteral("update.started"));
    ASSERT_TRUE(appears(mark));
    ASSERT_TRUE(QFile::remove(mark));

    // Both would end after their start-up if they ran one; the plain one must not start at all.
    const ProgramRun plain = runProgram(mainProgram(folder), folder.path(), quitAfterStartup());
    ASSERT_TRUE(plain.finished);
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_TRUE(plain.lines(QStringLiteral("message")).isEmpty()) << plain.standardError.toStdString();
    EXPECT_FALSE(QFile::exists(mark)) << "the second plain start ran a start-up of its own";
    EXPECT_TRUE(first.running());

    // A command-line form runs beside the running program and ends; an argument that names no
    // form ends with 2 and starts nothing.
    const ProgramRun command = runProgram(mainProgram(folder), folder.path(), quitAfterStartup(), 30000,
                                          {QStringLiteral("--search"), QStringLiteral("x")});
    ASSERT_TRUE(command.finished);
    EXPECT_EQ(command.exitCode, 0) << command.standardError.toStdString();
    const ProgramRun unknown =
        runProgram(mainProgram(folder), folder.path(), quitAfterStartup(), 30000, {QStringLiteral("--command")});
    ASSERT_TRUE(unknown.finished);
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_FALSE(QFile::exists(mark)) << "no start-up of its own for a command or a wrong use";
    EXPECT_TRUE(first.running());
}

} // namespace
