// Vintrel系统 --sync, run as the user runs it in a program folder.
#include "support/run_program.h"
#include "sync_devices.h"
#include "webdav_server.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(SyncCommand, OneRoundExitsZeroOrSaysWhyInOneLine)
{
    WebDavServer server;
    ASSERT_TRUE(server.start());
    Device home;
    Device work;
    const QString program = QStringLiteral("Vintrel系统");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VINTREL_BUILT_PROGRAM_DIR "/") + program, home.folder.filePath(program)));
    home.setDiary(QStringLiteral("2026-12-12"), 1, QStringLiteral("命令行同步的日记"));
    home.folder.writeSettings({{QStringLiteral("sync/url"), server.url()},
                               {QStringLiteral("sync/passphrase"), QStringLiteral("命令行用的同步口令")}});

    const ProgramRun done =
        runProgram(home.folder.filePath(program), home.folder.path(), {}, 60000, {QStringLiteral("--sync")});
    EXPECT_EQ(done.exitCode, 0) << done.standardError.toStdString();
    EXPECT_TRUE(done.standardError.isEmpty()) << done.standardError.toStdString();
    ASSERT_TRUE(work.round(server.url(), QStringLiteral("命令行用的同步口令")).ok);
    EXPECT_EQ(work.diary(QStringLiteral("2026-12-12"), 1), QStringLiteral("命令行同步的日记"));

    home.folder.writeSettings({{QStringLiteral("sync/url"), server.url()},
                               {QStringLiteral("sync/passphrase"), QStringLiteral("另外一个同步口令")}});
    const ProgramRun wrong =
        runProgram(home.folder.filePath(program), home.folder.path(), {}, 60000, {QStringLiteral("--sync")});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.standardError, QStringLiteral("Vintrel系统: 同步口令不对，本机数据没有改动\n"));

    server.stop();
    home.folder.writeSettings({{QStringLiteral("sync/url"), server.url()},
                               {QStringLiteral("sync/passphrase"), QStringLiteral("命令行用的同步口令")}});
    const ProgramRun offline =
        runProgram(home.folder.filePath(program), home.folder.path(), {}, 60000, {QStringLiteral("--sync")});
    EXPECT_EQ(offline.exitCode, 2);
    EXPECT_EQ(offline.standardError.count(QLatin1Char('\n')), 1) << offline.standardError.toStdString();
    EXPECT_TRUE(offline.standardError.startsWith(QStringLiteral("Vintrel系统: 连不上同步服务器")));
}

} // namespace
