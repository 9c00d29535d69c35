// The built updater run as a whole in a temporary program folder against local servers.
// Under VINTREL_AUTO_ANSWER=1 it prints "window: 自动升级" when its window appears and closes the
// window itself once every row has its status, so these runs end on their own.
#include "support/local_http_server.h"
#include "support/program_folder.h"
#include "support/run_program.h"
#include "updater/updater_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test starts with a program folder that has the programs installed. Its settings point the
// main list at /list and the fallback at /list2 on one local HTTP server, and give the signer's
// public key. An FTP server serves ftp addresses.
class UpdaterProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.installPrograms();
        folder.writeSettings({{QStringLiteral("web/update_list_url"), http.url(QStringLiteral("/list"))},
                              {QStringLiteral("web/update_list_fallback_url"), http.url(QStringLiteral("/list2"))},
                              {QStringLiteral("update/public_key"), signer.publicKey()}});
    }
    QString path(const QString &name) const { return folder.filePath(name); }
    // The installed update program runs with the folder as its working directory. Its output lines
    // are then read by prefix, such as window, message or note.
    ProgramRun runUpdater() const { return runProgram(path(QStringLiteral("update")), folder.path()); }
    // Files ending in .ing are taken as partial downloads, and an empty result shows that none was
    // left behind.
    QStringList partialDownloads() const
    {
        return QDir(folder.path()).entryList({QStringLiteral("*.ing")}, QDir::Files);
    }

    ListSigner signer;
    LocalHttpServer http;
    LocalFtpServer ftp;
    ProgramFolder folder{ProgramFolder::Database::None};
};

// a comes over HTTP and b, 30000 bytes, over FTP, while c is served with bytes that do not match
// its listed digest. The mismatch must leave neither c.txt nor any .ing file. The window still
// appears, and no message is shown.
TEST_F(UpdaterProgramTest, ThreeFilesDownloadAndAMismatchLeavesNothing)
{
    const QByteArray a = "first";
    const QByteArray b = QByteArray(30000, 'b');
    const QByteArray c = "third";
    http.serve(QStringLiteral("/a"), a);
    ftp.serve(QStringLiteral("b.bin"), b);
    http.serve(QStringLiteral("/c"), "tampered third");
    signer.serve(http, QStringLiteral("/list"),
                 listPage({listRecord(QStringLiteral("a.txt"), http.url(QStringLiteral("/a")), a),
                           listRecord(QStringLiteral("b.bin"), ftp.url(QStringLiteral("b.bin")), b),
                           listRecord(QStringLiteral("c.txt"), http.url(QStringLiteral("/c")), c)}));
    const ProgramRun run = runUpdater();
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines(QStringLiteral("window")), QStringList(QStringLiteral("自动升级")));
    EXPECT_TRUE(run.lines(QStringLiteral("message")).isEmpty());
    EXPECT_EQ(readFileBytes(path(QStringLiteral("a.txt"))), a);
    EXPECT_EQ(readFileBytes(path(QStringLiteral("b.bin"))), b);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("c.txt"))));
    EXPECT_TRUE(partialDownloads().isEmpty());
    // The requests arrive in a fixed sequence: list, then signature, then the HTTP downloads in
    // list order. b does not appear here because it came over FTP, and /list2 is absent because a
    // valid signed list is never retried on the fallback.
    EXPECT_EQ(http.requests(), QStringList({QStringLiteral("/list"), QStringLiteral("/list.sig"), QStringLiteral("/a"),
                                            QStringLiteral("/c")}));
}

// A signed list with an empty section is still a list, so the run ends without a window. Neither
// the fallback nor anything else is requested.
TEST_F(UpdaterProgramTest, NothingToUpdateEndsWithoutAWindow)
{
    signer.serve(http, QStringLiteral("/list"), listPage({}));
    const ProgramRun run = runUpdater();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.lines(QStringLiteral("window")).isEmpty());
    EXPECT_EQ(http.requests(), QStringList({QStringLiteral("/list"), QStringLiteral("/list.sig")}))
        << "an empty section is a list: no fallback";
}

// The meta tag declares UTF-8, so the Chinese file name and content arrive intact. The address
// carries "&amp;" and a trailing space, which must be decoded and dropped so that exactly one
// request reaches /get?f=1&g=2.
TEST_F(UpdaterProgramTest, Utf8PageAndEscapedAddress)
{
    const QByteArray content = "说明文字";
    http.serve(QStringLiteral("/get?f=1&g=2"), content);
    const QString page =
        QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">更新明细（") +
        listRecord(QStringLiteral("说明.txt"), http.url(QStringLiteral("/get?f=1&amp;g=2 ")), content) +
        QStringLiteral("）结束更新明细");
    signer.serve(http, QStringLiteral("/list"), page.toUtf8());
    const ProgramRun run = runUpdater();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(readFileBytes(path(QStringLiteral("说明.txt"))), content);
    EXPECT_EQ(http.requestCount(QStringLiteral("/get?f=1&g=2")), 1);
}

TEST_F(UpdaterProgramTest, NamesLeadingOutOfTheFolderChangeNothingOutside)
{
    QTemporaryDir outside;
    const QString victim = QDir(outside.path()).filePath(QStringLiteral("victim.txt"));
    ASSERT_NO_FATAL_FAILURE(writeFile(victim, "keep"));
    // The process id makes the escaping name unique to this run. It resolves beside the folder,
    // not inside it.
    const QString escapeName = QStringLiteral("../vintrel-escape-%1.txt").arg(QCoreApplication::applicationPid());
    const QByteArray payload = "payload";
    http.serve(QStringLiteral("/p"), payload);
    // The first record climbs out of the folder and the second names the victim by its absolute
    // path. The third is harmless in itself but names the victim as its removed file. All three
    // are dropped, so no window appears, /p is never requested and the victim keeps its bytes.
    signer.serve(http, QStringLiteral("/list"),
                 listPage({listRecord(escapeName, http.url(QStringLiteral("/p")), payload),
                           listRecord(victim, http.url(QStringLiteral("/p")), payload),
                           listRecord(QStringLiteral("ok.txt"), http.url(QStringLiteral("/p")), payload, victim)}));
    const ProgramRun run = runUpdater();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.lines(QStringLiteral("window")).isEmpty());
    EXPECT_EQ(readFileBytes(victim), QByteArray("keep"));
    EXPECT_FALSE(QFile::exists(QDir(folder.path()).absoluteFilePath(escapeName)));
    EXPECT_EQ(http.requestCount(QStringLiteral("/p")), 0);
}

#ifndef Q_OS_WIN
// The first run only downloads update.tmp. The second start finds that waiting copy and does not
// fetch the list. The copy replaces the update program through the helper script update更新BAT.sh,
// and the new program, a shell script, writes new_updater_ran.txt. The waits are needed because
// the new program and the removal of the script both finish after the second run has exited.
TEST_F(UpdaterProgramTest, DownloadedUpdaterReplacesItselfAtTheNextStart)
{
    const QByteArray newUpdater = "#!/bin/sh\necho new > new_updater_ran.txt\n";
    http.serve(QStringLiteral("/update"), newUpdater);
    signer.serve(http, QStringLiteral("/list"),
                 listPage({listRecord(QStringLiteral("update.tmp"), http.url(QStringLiteral("/update")), newUpdater)}));

    const ProgramRun first = runUpdater();
    ASSERT_TRUE(first.finished);
    EXPECT_EQ(readFileBytes(path(QStringLiteral("update.tmp"))), newUpdater);
    const int listFetches = http.requestCount(QStringLiteral("/list"));

    const ProgramRun second = runUpdater();
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(second.lines(QStringLiteral("window")).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(path(QStringLiteral("new_updater_ran.txt"))); }));
    EXPECT_EQ(http.requestCount(QStringLiteral("/list")), listFetches) << "the second start does not fetch";
    EXPECT_EQ(readFileBytes(path(QStringLiteral("update"))), newUpdater);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("update.tmp"))));
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(path(QStringLiteral("update更新BAT.sh"))); }));
}
#endif

// A list that names the user's database, its backups and the settings, with addresses that give
// nothing and digests of nothing. Signed, so that only the names decide.
TEST_F(UpdaterProgramTest, AHostileListLeavesTheDatabaseItsBackupsAndTheSettingsAlone)
{
    // This folder keeps the shipped database, unlike the fixture's folder, and gets its own
    // settings without a fallback.
    ProgramFolder home; // with the shipped database
    home.installPrograms();
    home.writeSettings({{QStringLiteral("web/update_list_url"), http.url(QStringLiteral("/list"))},
                        {QStringLiteral("web/update_list_fallback_url"), QString()},
                        {QStringLiteral("update/public_key"), signer.publicKey()}});
    const QString database = home.databasePath();
    QStringList userFiles = {database, home.filePath(QStringLiteral("vintrel.ini"))};
    // The daily, weekly and monthly backups are copies of the database, recorded with their bytes
    // so that any change shows.
    for (const QString &suffix : {QStringLiteral(".日备份"), QStringLiteral(".周备份"), QStringLiteral(".月备份")}) {
        ASSERT_TRUE(QFile::copy(database, database + suffix));
        userFiles.append(database + suffix);
    }
#ifndef Q_OS_WIN
    // linked points at data, so linked/morvex.db reaches the database through a link.
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("data")), home.filePath(QStringLiteral("linked"))));
#endif
    QMap<QString, QByteArray> before;
    for (const QString &file : userFiles)
        before.insert(file, readFileBytes(file));

    const QString gone = http.url(QStringLiteral("/gone"));
    const QString zero(32, QLatin1Char('0'));
    // Each record has six fields in list order (file, address, removed, digest, note, extra),
    // joined by "|".
    auto record = [&](const QString &file, const QString &removed, const QString &extra) {
        return QStringList({file, gone, removed, zero, QStringLiteral("说明"), extra}).join(QLatin1Char('|'));
    };
    // Every record reaches user data through its file, its removed file or its extra file, using a
    // different spelling each time. All must be dropped, which leaves no window and no request to
    // /gone.
    signer.serve(http, QStringLiteral("/list"),
                 listPage({record(QStringLiteral("data/morvex.db"), QStringLiteral("data/morvex.db.日备份"), QString()),
                           record(QStringLiteral("a.dat"), QStringLiteral("data/morvex.db"), QString()),
                           record(QStringLiteral("b.dat"), QStringLiteral("DATA/morvex.db.周备份"), QString()),
                           record(QStringLiteral("c.dat"), QStringLiteral("data\\morvex.db.月备份"), QString()),
                           record(QStringLiteral("d.dat"), QStringLiteral("./data/morvex.db"), QString()),
                           record(QStringLiteral("e.dat"), QStringLiteral("vintrel.ini"), QString()),
                           record(QStringLiteral("f.dat"), QStringLiteral("linked/morvex.db"), QString()),
                           record(QStringLiteral("vintrel.ini"), QString(), QString()),
                           record(QStringLiteral("g.dat"), QString(), QStringLiteral("data/morvex.db"))}));

    const ProgramRun run = runProgram(home.filePath(QStringLiteral("update")), home.path());
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    for (const QString &file : userFiles)
        EXPECT_EQ(readFileBytes(file), before.value(file)) << file.toStdString();
    EXPECT_TRUE(run.lines(QStringLiteral("window")).isEmpty()) << "no record was left to download";
    EXPECT_EQ(http.requestCount(QStringLiteral("/gone")), 0);
}

// Only /list is served and there is no /list.sig. The window opens to show a single note line, /a
// is never requested and a.txt is never written.
TEST_F(UpdaterProgramTest, AnUnsignedListSaysSoInOneLineAndChangesNothing)
{
    const QByteArray content = "new";
    http.serve(QStringLiteral("/a"), content);
    http.serve(QStringLiteral("/list"),
               listPage({listRecord(QStringLiteral("a.txt"), http.url(QStringLiteral("/a")), content)}));
    const ProgramRun run = runUpdater();
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines(QStringLiteral("window")), QStringList(QStringLiteral("自动升级")));
    EXPECT_EQ(run.lines(QStringLiteral("note")), QStringList(QStringLiteral("更新列表没有签名,本次不做任何更改")));
    EXPECT_TRUE(run.lines(QStringLiteral("message")).isEmpty());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("a.txt"))));
    EXPECT_EQ(http.requestCount(QStringLiteral("/a")), 0);
}

#ifndef Q_OS_WIN
// A folder sitting at the waiting copy's name is renamed, with its contents, to update.tmp.bad.
// This is reported in one message, and the list is then processed as usual.
TEST_F(UpdaterProgramTest, AFolderAtTheWaitingNameIsMovedAsideAndTheRunGoesOn)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("update.tmp/inner"))));
    const QByteArray content = "new";
    http.serve(QStringLiteral("/a"), content);
    signer.serve(http, QStringLiteral("/list"),
                 listPage({listRecord(QStringLiteral("a.txt"), http.url(QStringLiteral("/a")), content)}));
    const ProgramRun run = runUpdater();
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.lines(QStringLiteral("message")),
              QStringList(QStringLiteral("新版本文件update.tmp无效,已改名为update.tmp.bad")));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("update.tmp"))));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("update.tmp.bad/inner"))).isDir());
    EXPECT_EQ(readFileBytes(path(QStringLiteral("a.txt"))), content) << "the run went on with the list";
}

// Because update.tmp is waiting, the run goes straight to replacing the program and never fetches
// the list. A folder at the script's path makes writing the script fail. The expected message uses
// the .bat spelling, and the run still exits with 0 and opens no window.
TEST_F(UpdaterProgramTest, AnUnwritableScriptIsReportedAndTheRunEnds)
{
    {
        QFile waiting(path(QStringLiteral("update.tmp")));
        ASSERT_TRUE(waiting.open(QIODevice::WriteOnly));
        waiting.write("#!/bin/sh\n");
    }
    // A folder where the script goes: it can be neither removed nor written.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("update更新BAT.sh/x"))));
    const ProgramRun run = runUpdater();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines(QStringLiteral("message")), QStringList(QStringLiteral("写文件.\\update更新BAT.bat失败")));
    EXPECT_TRUE(run.lines(QStringLiteral("window")).isEmpty());
    EXPECT_EQ(http.requestCount(QStringLiteral("/list")), 0);
}
#endif

} // namespace
