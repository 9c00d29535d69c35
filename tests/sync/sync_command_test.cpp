// Vintrel系统 --sync, run as the user runs it in a program folder.
#include "support/run_program.h"
#include "sync_devices.h"
#include "webdav_server.h"

#include "sync/webdav_client.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The passphrase put into the installed program's settings and handed to the in-process rounds, so
// the program run with --sync and the Device rounds open the same server folder under one key.
const QString passphrase = QStringLiteral("命令行里用的同步口令");

// The main program copied into the device's program folder, its settings naming the server and the
// passphrase; empty when the copy failed.
QString installSyncingProgram(Device &device, const WebDavServer &server)
{
    // QFile::copy does not overwrite an existing file, so a program already in the folder makes
    // the copy fail and this returns an empty string.
    const QString program = device.folder.filePath(QStringLiteral("Vintrel系统"));
    if (!QFile::copy(QStringLiteral(VINTREL_BUILT_PROGRAM_DIR "/Vintrel系统"), program))
        return QString();
    // These are the settings the program reads when it is started with --sync in this folder.
    device.folder.writeSettings(
        {{QStringLiteral("sync/url"), server.url()}, {QStringLiteral("sync/passphrase"), passphrase}});
    return program;
}

// Three runs of the program on one folder: a round that works, a wrong passphrase, and a stopped
// server. Each run must end with exit code 0, or with 2 and a single line on standard error.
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
                               {QStringLiteral("sync/passphrase"), QStringLiteral("命令行里用的同步口令")}});

    const ProgramRun done =
        runProgram(home.folder.filePath(program), home.folder.path(), {}, 60000, {QStringLiteral("--sync")});
    // Standard error is printed on failure so that a failed round shows its own message. A round
    // that succeeds prints nothing at all.
    EXPECT_EQ(done.exitCode, 0) << done.standardError.toStdString();
    EXPECT_TRUE(done.standardError.isEmpty()) << done.standardError.toStdString();
    // work has its own database and only reaches home's diary item through the server, so reading
    // it back shows that the program uploaded it.
    ASSERT_TRUE(work.round(server.url(), QStringLiteral("命令行里用的同步口令")).ok);
    EXPECT_EQ(work.diary(QStringLiteral("2026-12-12"), 1), QStringLiteral("命令行同步的日记"));

    // The server folder's key file was made under the first passphrase, so this run must fail
    // before it changes anything local. Its whole output is checked against the exact expected
    // line.
    home.folder.writeSettings({{QStringLiteral("sync/url"), server.url()},
                               {QStringLiteral("sync/passphrase"), QStringLiteral("另外一个同步口令")}});
    const ProgramRun wrong =
        runProgram(home.folder.filePath(program), home.folder.path(), {}, 60000, {QStringLiteral("--sync")});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.standardError, QStringLiteral("Vintrel系统: 同步口令不对，本机数据没有改动\n"));

    // The settings are written again with the right passphrase, so the stopped server is the only
    // cause left. The reason after the prefix may vary, so only the prefix and the single line are
    // checked.
    server.stop();
    home.folder.writeSettings({{QStringLiteral("sync/url"), server.url()},
                               {QStringLiteral("sync/passphrase"), QStringLiteral("命令行里用的同步口令")}});
    const ProgramRun offline =
        runProgram(home.folder.filePath(program), home.folder.path(), {}, 60000, {QStringLiteral("--sync")});
    EXPECT_EQ(offline.exitCode, 2);
    EXPECT_EQ(offline.standardError.count(QLatin1Char('\n')), 1) << offline.standardError.toStdString();
    EXPECT_TRUE(offline.standardError.startsWith(QStringLiteral("Vintrel系统: 连不上同步服务器")));
}

// A program folder put back from a backup with --restore: --sync stops before it writes anything
// and says how to go on, --sync --rejoin goes on with nothing lost.
TEST(SyncCommand, ARestoredProgramFolderIsToldToRejoinAndRejoinsWithSyncRejoin)
{
    WebDavServer server;
    ASSERT_TRUE(server.start());
    Device home;
    Device work;
    const QString program = installSyncingProgram(home, server);
    ASSERT_FALSE(program.isEmpty());
    const auto run = [&](const QStringList &arguments) {
        return runProgram(program, home.folder.path(), {}, 60000, arguments);
    };
    home.setDiary(QStringLiteral("2026-12-01"), 1, QStringLiteral("备份里就有的"));
    // This first round uploads the 12-01 item, which is already in the database before the backup
    // is taken.
    ASSERT_EQ(run({QStringLiteral("--sync")}).exitCode, 0);
    QTemporaryDir backups;
    const QString backup = backups.filePath(QStringLiteral("before.db"));
    // home's database is closed around each program run and opened again afterwards, because the
    // run needs the folder to itself.
    home.close();
    ASSERT_EQ(run({QStringLiteral("--backup"), backup}).exitCode, 0);
    home.reopen();
    home.setDiary(QStringLiteral("2026-12-02"), 1, QStringLiteral("备份以后写的"));
    // The 12-02 item reaches the server after the backup, so the server folder for this device is
    // ahead of the backup that is restored next.
    ASSERT_EQ(run({QStringLiteral("--sync")}).exitCode, 0);
    home.close();
    const ProgramRun restored = run({QStringLiteral("--restore"), backup});
    ASSERT_EQ(restored.exitCode, 0) << restored.standardError.toStdString();
    home.reopen();
    // This item is written only after the restore, and the rejoin must carry it to the others
    // without losing it.
    home.setDiary(QStringLiteral("2026-12-03"), 1, QStringLiteral("恢复以后写的"));

    home.close();
    // A plain --sync on the restored folder has to stop with exit code 2. Its one line must point
    // the user to --sync --rejoin.
    const ProgramRun refused = run({QStringLiteral("--sync")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.standardError.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(refused.standardError.contains(QStringLiteral("--sync --rejoin")))
        << refused.standardError.toStdString();
    const ProgramRun rejoined = run({QStringLiteral("--sync"), QStringLiteral("--rejoin")});
    EXPECT_EQ(rejoined.exitCode, 0) << rejoined.standardError.toStdString();
    home.reopen();

    // work must end up with both items. home must get back 12-02, which the restore had dropped,
    // and the two dumps must match.
    ASSERT_TRUE(work.round(server.url(), passphrase).ok);
    EXPECT_EQ(work.diary(QStringLiteral("2026-12-02"), 1), QStringLiteral("备份以后写的"));
    EXPECT_EQ(work.diary(QStringLiteral("2026-12-03"), 1), QStringLiteral("恢复以后写的"));
    EXPECT_EQ(home.diary(QStringLiteral("2026-12-02"), 1), QStringLiteral("备份以后写的"));
    EXPECT_EQ(dumpDifference(home, work).join(QLatin1Char('\n')).toStdString(), "");
}

// A segment the server lost: --sync names the computer and the segment and ends with 2, until the
// owner has sent it again.
TEST(SyncCommand, AMissingSegmentEndsWithTwoAndNamesIt)
{
    WebDavServer server;
    ASSERT_TRUE(server.start());
    Device home;
    Device work;
    const QString program = installSyncingProgram(home, server);
    ASSERT_FALSE(program.isEmpty());
    // With one record per segment, each of the three days goes to its own segment, so removing
    // 2.seg takes out exactly the second day.
    SyncRoundOptions small;
    small.recordsPerSegment = 1;
    for (int day = 1; day <= 3; ++day)
        work.setDiary(QStringLiteral("2026-11-0%1").arg(day), 1, QStringLiteral("第%1天").arg(day));
    ASSERT_TRUE(work.round(server.url(), passphrase, small).ok);
    WebDavClient dav(server.url(), {}, {});
    // The path is relative to the server address: the device id folder, then the segment number.
    ASSERT_TRUE(dav.remove(work.deviceId() + QStringLiteral("/2.seg")).ok);

    // The program stops at the gap with exit code 2, and its message names work's device id and
    // segment 2.
    const ProgramRun waiting = runProgram(program, home.folder.path(), {}, 60000, {QStringLiteral("--sync")});
    EXPECT_EQ(waiting.exitCode, 2);
    EXPECT_TRUE(waiting.standardError.contains(QStringLiteral("设备 %1 的第2段").arg(work.deviceId())))
        << waiting.standardError.toStdString();
    // work's next round sends segment 2 again. After that the program runs cleanly and gets day 3,
    // which had been held back behind the gap.
    ASSERT_TRUE(work.round(server.url(), passphrase).ok);
    const ProgramRun mended = runProgram(program, home.folder.path(), {}, 60000, {QStringLiteral("--sync")});
    EXPECT_EQ(mended.exitCode, 0) << mended.standardError.toStdString();
    EXPECT_EQ(home.diary(QStringLiteral("2026-11-03"), 1), QStringLiteral("第3天"));
}

} // namespace
