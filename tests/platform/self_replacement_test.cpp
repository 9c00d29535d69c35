// The main program's start with a waiting new copy of itself, run as a whole.
#include "common/files.h"
#include "support/local_http_server.h"
#include "support/program_folder.h"
#include "support/run_program.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

namespace {

bool waitForFile(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(path) && timer.elapsed() < 10000)
        QThread::msleep(20);
    return QFile::exists(path);
}

// The companions the main program starts must find nothing to do on the local server.
void pointAddressesAt(const ProgramFolder &folder, const LocalHttpServer &server)
{
    folder.writeSettings({{QStringLiteral("web/update_list_url"), server.url(QStringLiteral("/list"))},
                          {QStringLiteral("web/update_list_fallback_url"), server.url(QStringLiteral("/list2"))},
                          {QStringLiteral("web/notice_url"), server.url(QStringLiteral("/notice"))}});
}

#ifndef Q_OS_WIN
TEST(SelfReplacement, WaitingCopyEndsTheStartAndTheScriptInstallsAndStartsIt)
{
    LocalHttpServer server;
    ProgramFolder folder;
    folder.installPrograms();
    pointAddressesAt(folder, server);
    // The mark appears whole (written aside, then renamed): the test reads it as soon as it is there.
    const QByteArray newProgram =
        "#!/bin/sh\necho \"$PWD\" > new_program_ran.tmp && mv new_program_ran.tmp new_program_ran.txt\n";
    {
        QFile waiting(folder.filePath(QStringLiteral("Vintrel系统.tmp")));
        ASSERT_TRUE(waiting.open(QIODevice::WriteOnly));
        waiting.write(newProgram);
    }

    const ProgramRun run = runProgram(folder.filePath(QStringLiteral("Vintrel系统")), folder.path());
    ASSERT_TRUE(run.finished) << "the start ends instead of showing the window";
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.lines(QStringLiteral("message")).isEmpty()) << run.standardError.toStdString();

    ASSERT_TRUE(waitForFile(folder.filePath(QStringLiteral("new_program_ran.txt"))));
    EXPECT_EQ(readFileBytes(folder.filePath(QStringLiteral("new_program_ran.txt"))).trimmed(), folder.path().toUtf8());
    EXPECT_EQ(readFileBytes(folder.filePath(QStringLiteral("Vintrel系统"))), newProgram);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("Vintrel系统.tmp"))));
    EXPECT_TRUE(waitForFile(folder.filePath(QStringLiteral("data/morvex.db"))));
    // The script removes itself once the new program is started.
    QElapsedTimer timer;
    timer.start();
    while (QFile::exists(folder.filePath(QStringLiteral("更新BAT.sh"))) && timer.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("更新BAT.sh"))));
    EXPECT_EQ(server.requestCount(QStringLiteral("/notice")), 0) << "the start ended before the notice";
}

TEST(SelfReplacement, WithoutWaitingCopyOnlyTheLeftoverScriptGoes)
{
    LocalHttpServer server;
    ProgramFolder folder;
    folder.installPrograms();
    pointAddressesAt(folder, server);
    const QByteArray programBefore = readFileBytes(folder.filePath(QStringLiteral("Vintrel系统")));
    {
        QFile leftover(folder.filePath(QStringLiteral("更新BAT.sh")));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write("exit 0\n");
    }
    QProcessEnvironment quit;
    quit.insert(QStringLiteral("VINTREL_QUIT_AFTER_STARTUP"), QStringLiteral("settled"));
    const ProgramRun run = runProgram(folder.filePath(QStringLiteral("Vintrel系统")), folder.path(), quit);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("更新BAT.sh"))));
    EXPECT_EQ(readFileBytes(folder.filePath(QStringLiteral("Vintrel系统"))), programBefore);
    // The start went on past the check: the database was backed up.
    EXPECT_TRUE(QFile::exists(folder.databasePath() + QStringLiteral(".日备份")));
}
// Something at the waiting name that is no program: the start says so, moves it aside and goes on
// (before, every start handed over to a script that stopped at it, and the program never came up).
TEST(SelfReplacement, AWaitingNameThatHoldsNoProgramIsMovedAsideAndTheStartGoesOn)
{
    struct Case {
        const char *what;
        std::function<void(const QString &waiting)> make;
    };
    const Case cases[] = {
        {"a folder", [](const QString &waiting) { ASSERT_TRUE(QDir().mkpath(waiting + QStringLiteral("/sub"))); }},
        {"an empty file",
         [](const QString &waiting) {
             QFile file(waiting);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         }},
        {"a link", [](const QString &waiting) { ASSERT_TRUE(QFile::link(QStringLiteral("/bin/sh"), waiting)); }},
    };
    for (const Case &c : cases) {
        LocalHttpServer server;
        ProgramFolder folder;
        folder.installPrograms();
        pointAddressesAt(folder, server);
        const QByteArray programBefore = readFileBytes(folder.filePath(QStringLiteral("Vintrel系统")));
        c.make(folder.filePath(QStringLiteral("Vintrel系统.tmp")));
        QProcessEnvironment quit;
        quit.insert(QStringLiteral("VINTREL_QUIT_AFTER_STARTUP"), QStringLiteral("settled"));
        const ProgramRun run = runProgram(folder.filePath(QStringLiteral("Vintrel系统")), folder.path(), quit);
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(run.exitCode, 0) << c.what;
        EXPECT_EQ(run.lines(QStringLiteral("message")).value(0),
                  QStringLiteral("新版本文件Vintrel系统.tmp无效,已改名为Vintrel系统.tmp.bad"))
            << c.what << ": " << run.standardError.toStdString();
        const QFileInfo waiting(folder.filePath(QStringLiteral("Vintrel系统.tmp")));
        EXPECT_FALSE(waiting.exists() || waiting.isSymLink()) << c.what;
        const QFileInfo aside(folder.filePath(QStringLiteral("Vintrel系统.tmp.bad")));
        EXPECT_TRUE(aside.exists() || aside.isSymLink()) << c.what;
        // The start went on past the check (the database was backed up) and nothing was swapped.
        EXPECT_TRUE(QFile::exists(folder.databasePath() + QStringLiteral(".日备份"))) << c.what;
        EXPECT_EQ(readFileBytes(folder.filePath(QStringLiteral("Vintrel系统"))), programBefore) << c.what;
        EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("更新BAT.sh")))) << c.what;
    }
}
#endif

} // namespace
