// The updater window driven in-process against local servers.
#include "common/notifier.h"
#include "common/programfolder.h"
#include "support/local_http_server.h"
#include "support/program_folder.h"
#include "support/recording_notifier.h"
#include "support/run_program.h"
#include "updater/updater_support.h"
#include "updater/updater_window.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Each test gets fresh local HTTP and FTP servers, a signer with its own key pair, and a program
// folder without a database. Members are built in declaration order, so the signer and the servers
// exist before SetUp writes their key and addresses into the folder's settings.
class UpdaterWindowTest : public ::testing::Test
{
protected:
    // The primary list is /list and the fallback is /list2, both on the local HTTP server, and
    // only the signer's public key is trusted. A test that needs other addresses writes the
    // settings again and loads its own copy.
    void SetUp() override
    {
        folder.writeSettings({{QStringLiteral("web/update_list_url"), http.url(QStringLiteral("/list"))},
                              {QStringLiteral("web/update_list_fallback_url"), http.url(QStringLiteral("/list2"))},
                              {QStringLiteral("update/public_key"), signer.publicKey()}});
        // Settings are read from the folder after writing, so the window sees exactly these three
        // values.
        settings = Settings::load(folder.path());
    }
    // Starts the window and waits until its list has been fetched and compared; true when the
    // window came up (with nobody at the screen a window that only says why nothing changes
    // closes itself at once).
    static bool startAndList(UpdaterWindow &window)
    {
        // start() returns false when the window refuses to begin at all, as a second copy in the
        // same folder does.
        if (!window.start())
            return false;
        // waitUntil gives up after ten seconds; the EXPECT then records a failure, but the
        // function still goes on to report foundNothingToDo.
        EXPECT_TRUE(waitUntil([&] { return !window.isListing(); }));
        return !window.foundNothingToDo();
    }
    // Every name is resolved inside the program folder.
    QString path(const QString &name) const { return folder.filePath(name); }
    QStringList partialDownloads() const
    {
        // Partial downloads carry the ".ing" suffix, e.g. "big.dat.ing"; only plain files at the
        // top of the folder are listed, not those in sub-folders.
        return QDir(folder.path()).entryList({QStringLiteral("*.ing")}, QDir::Files);
    }

    ListSigner signer;
    LocalHttpServer http;
    LocalFtpServer ftp;
    ProgramFolder folder{ProgramFolder::Database::None};
    // Takes folder.path(), so it must stay declared after folder: members are built in declaration
    // order.
    CurrentDirectory here{folder.path()};
    Settings settings;
    // Tests read its messages list to check that no message was raised.
    RecordingNotifier notifier;
};

// Four rows are listed: a over HTTP, b (20000 bytes) over FTP, c served with bytes that differ
// from the digest in the list, and d pointing at a path the server does not serve. Only the first
// two may arrive, and they must be fetched strictly in grid order.
TEST_F(UpdaterWindowTest, DownloadsOneAtATimeInGridOrderWithStatuses)
{
    const QByteArray a = "first file";
    const QByteArray b = QByteArray(20000, 'b');
    const QByteArray c = "third file";
    http.serve(QStringLiteral("/a.dat"), a);
    ftp.serve(QStringLiteral("b.dat"), b);
    http.serve(QStringLiteral("/c.dat"), "not what the list says");
    // The records for c and d both carry c's digest; d fails before any digest is compared.
    signer.serve(http, QStringLiteral("/list"),
                 listPage({listRecord(QStringLiteral("a.dat"), http.url(QStringLiteral("/a.dat")), a),
                           listRecord(QStringLiteral("b.dat"), ftp.url(QStringLiteral("b.dat")), b),
                           listRecord(QStringLiteral("c.dat"), http.url(QStringLiteral("/c.dat")), c),
                           listRecord(QStringLiteral("d.dat"), http.url(QStringLiteral("/missing")), c)}));

    UpdaterWindow window(settings, notifier);
    ASSERT_TRUE(startAndList(window));
    QTableWidget *grid = window.findChild<QTableWidget *>(QStringLiteral("高表下载"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->columnCount(), 8);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("文件名"));
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("状态"));
    // Integer arithmetic: for a grid 400 pixels wide the first column is 400*3/4-2 = 298 and the
    // second 400/4-4 = 96.
    EXPECT_EQ(grid->columnWidth(0), grid->width() * 3 / 4 - 2);
    EXPECT_EQ(grid->columnWidth(1), grid->width() / 4 - 4);
    EXPECT_TRUE(grid->isColumnHidden(2));
    // Column 3 holds the address; row 1 is b, so it shows the FTP URL.
    EXPECT_EQ(grid->item(1, 3)->text(), ftp.url(QStringLiteral("b.dat")));
    ASSERT_EQ(window.listedRows(), 4);

    // Only one row is ever in progress: a row has no status until every row above it has one.
    auto statusesInOrder = [&window] {
        // gap turns true at the first row without a status; any status after that means a later
        // row started first, e.g. "下载完成", "", "下载完成" gives false.
        bool gap = false;
        for (int row = 0; row < window.listedRows(); ++row) {
            if (window.status(row).isEmpty())
                gap = true;
            else if (gap)
                return false;
        }
        return true;
    };
    bool ordered = true;
    ASSERT_TRUE(waitUntil([&] {
        // Sampled on every poll of the wait; the && keeps it false once any sample was out of
        // order.
        ordered = ordered && statusesInOrder();
        return window.doneCount() == 4;
    }));
    EXPECT_TRUE(ordered);

    EXPECT_EQ(window.status(0), QStringLiteral("下载完成"));
    EXPECT_EQ(window.status(1), QStringLiteral("下载完成"));
    EXPECT_EQ(window.status(2), QStringLiteral("出错")) << "digest mismatch";
    EXPECT_EQ(window.status(3), QStringLiteral("出错")) << "download failed";
    EXPECT_EQ(readFileBytes(path(QStringLiteral("a.dat"))), a);
    EXPECT_EQ(readFileBytes(path(QStringLiteral("b.dat"))), b);
    // Neither failed row leaves a file under its name or a ".ing" partial file behind.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("c.dat"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("d.dat"))));
    EXPECT_TRUE(partialDownloads().isEmpty());
    // The exact HTTP sequence: the list, then its signature, then the downloads in grid order; b
    // went over FTP, so it appears only in the FTP log.
    EXPECT_EQ(http.requests(),
              QStringList({QStringLiteral("/list"), QStringLiteral("/list.sig"), QStringLiteral("/a.dat"),
                           QStringLiteral("/c.dat"), QStringLiteral("/missing")}));
    EXPECT_EQ(ftp.retrieved(), QStringList(QStringLiteral("b.dat")));
    // After the last row the download timer stops and the progress bar falls back to 0.
    EXPECT_FALSE(window.findChild<QTimer *>(QStringLiteral("时钟_下载"))->isActive());
    EXPECT_EQ(window.findChild<QProgressBar *>(QStringLiteral("进度条1"))->value(), 0);
    // With nobody at the screen the finished window closes itself; otherwise it stays for the user.
    EXPECT_EQ(window.isVisible(), !autoAnswerEnabled());
    EXPECT_TRUE(notifier.messages.isEmpty());
}

TEST_F(UpdaterWindowTest, ClosingDuringADownloadLeavesNoPartialFile)
{
    // The server sends 1000 of the 100000 bytes and keeps the connection open, so the download
    // stays in progress until something ends it.
    LocalHttpServer::Reply held{QByteArray(100000, 'x'), 200, "application/octet-stream"};
    held.sendBytes = 1000;
    held.holdOpen = true;
    http.serve(QStringLiteral("/big"), held);
    signer.serve(http, QStringLiteral("/list"),
                 listPage({listRecord(QStringLiteral("big.dat"), http.url(QStringLiteral("/big")), held.body)}));
    {
        // A leftover partial file from an earlier run, created before the window starts.
        QFile stale(path(QStringLiteral("old.ing")));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }

    UpdaterWindow window(settings, notifier);
    ASSERT_TRUE(startAndList(window));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("old.ing")))) << "leftovers go at the start";
    // Waits until both the held connection and the partial file exist, so the click lands
    // mid-download.
    ASSERT_TRUE(waitUntil([&] { return http.heldConnections() == 1 && !partialDownloads().isEmpty(); }));

    // Closing mid-download must hide the window, remove the partial file, create no final file and
    // give the row no status.
    window.findChild<QToolButton *>(QStringLiteral("按钮关闭"))->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(partialDownloads().isEmpty());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("big.dat"))));
    EXPECT_TRUE(window.status(0).isEmpty());
}

// A primary page with no usable section sends the window to the fallback page; the primary's
// signature is never requested.
TEST_F(UpdaterWindowTest, FallbackListIsUsedWhenThePrimaryHasNoSection)
{
    const QByteArray a = "from the fallback";
    // The opening marker in GBK without the closing one, so the page has no section.
    http.serve(QStringLiteral("/list"), toGbk(QStringLiteral("更新明细（ no end marker")));
    http.serve(QStringLiteral("/a.dat"), a);
    signer.serve(http, QStringLiteral("/list2"),
                 listPage({listRecord(QStringLiteral("a.dat"), http.url(QStringLiteral("/a.dat")), a)}));
    UpdaterWindow window(settings, notifier);
    ASSERT_TRUE(startAndList(window));
    ASSERT_TRUE(waitUntil([&] { return window.doneCount() == 1; }));
    EXPECT_EQ(readFileBytes(path(QStringLiteral("a.dat"))), a);
    EXPECT_EQ(http.requests().mid(0, 3),
              QStringList({QStringLiteral("/list"), QStringLiteral("/list2"), QStringLiteral("/list2.sig")}));
}

TEST_F(UpdaterWindowTest, EndsWithoutWindowWhenThereIsNothingToDo)
{
    const QByteArray current = "current";
    // The same bytes are written under both names; the cases below must find no download to do.
    for (const QString &name : {QStringLiteral("current.dat"), programFileName(QStringLiteral("current"))}) {
        QFile installed(path(name));
        ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
        installed.write(current);
    }
    struct Case {
        const char *what;
        QByteArray list;
        QByteArray fallback;
    };
    // A null page is not served at all. The third case lists a digest equal to the installed
    // content, and the fourth lists only names that climb out of the folder or are absolute.
    const Case cases[] = {
        {"no list anywhere", QByteArray(), QByteArray()},
        {"no section on either page", "nothing", "still nothing"},
        {"everything current",
         listPage({listRecord(QStringLiteral("current.tmp"), http.url(QStringLiteral("/x")), current)}), QByteArray()},
        {"only names outside the folder",
         listPage({listRecord(QStringLiteral("../x"), http.url(QStringLiteral("/x")), "x"),
                   listRecord(QStringLiteral("/etc/x"), http.url(QStringLiteral("/x")), "x")}),
         QByteArray()},
    };
    // An existing file of a listed name is skipped whatever its digest.
    const QByteArray alreadyThere =
        listPage({listRecord(QStringLiteral("current.dat"), http.url(QStringLiteral("/x")), "new")});
    // Each case gets its own window, and each must end without one while reporting nothing to do.
    for (const Case &c : cases) {
        if (!c.list.isNull())
            signer.serve(http, QStringLiteral("/list"), c.list);
        if (!c.fallback.isNull())
            signer.serve(http, QStringLiteral("/list2"), c.fallback);
        UpdaterWindow window(settings, notifier);
        EXPECT_FALSE(startAndList(window)) << c.what;
        EXPECT_TRUE(window.foundNothingToDo()) << c.what;
    }
    // current.dat exists with content other than the listed digest's and is still skipped.
    signer.serve(http, QStringLiteral("/list"), alreadyThere);
    UpdaterWindow window(settings, notifier);
    EXPECT_FALSE(startAndList(window));
    EXPECT_TRUE(window.foundNothingToDo());
    // No window in any of the five runs requested /x, so none of them downloaded anything.
    EXPECT_EQ(http.requestCount(QStringLiteral("/x")), 0);
    EXPECT_TRUE(notifier.messages.isEmpty());
}

// The page would download a.dat and remove old.dll; each bad signature must leave both untouched
// and show the matching note.
TEST_F(UpdaterWindowTest, AListWithoutItsPublishersSignatureChangesNothing)
{
    const QByteArray content = "new program";
    http.serve(QStringLiteral("/a.dat"), content);
    {
        QFile old(path(QStringLiteral("old.dll")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("still needed");
    }
    const QByteArray page = listPage(
        {listRecord(QStringLiteral("a.dat"), http.url(QStringLiteral("/a.dat")), content, QStringLiteral("old.dll"))});
    // A second key pair: its signature of the very same page must still fail against the signer's
    // key.
    ListSigner stranger;
    QByteArray tampered = page;
    // Renaming a.dat to b.dat changes the signed bytes, so the signer's genuine signature of the
    // tampered page no longer matches the page that is served.
    tampered.replace("a.dat", "b.dat");
    struct Case {
        const char *what;
        QByteArray signature; // null: none is served
        const char *note;
    };
    const Case cases[] = {
        {"no signature", QByteArray(), "更新列表没有签名,本次不做任何更改"},
        {"signed by another key", stranger.signature(page), "更新列表的签名不符,本次不做任何更改"},
        {"signature of other bytes", signer.signature(tampered), "更新列表的签名不符,本次不做任何更改"},
        {"not a signature", QByteArray("c2lnbmF0dXJl\n"), "更新列表的签名不符,本次不做任何更改"},
    };
    for (const Case &c : cases) {
        // A fresh server per case keeps one case's ".sig" and request log out of the next.
        LocalHttpServer server;
        server.serve(QStringLiteral("/a.dat"), content);
        server.serve(QStringLiteral("/list"), page);
        if (!c.signature.isNull())
            server.serve(QStringLiteral("/list.sig"), c.signature);
        // The fallback address is emptied, so this case's server is the only place the window
        // asks.
        folder.writeSettings({{QStringLiteral("web/update_list_url"), server.url(QStringLiteral("/list"))},
                              {QStringLiteral("web/update_list_fallback_url"), QString()}});
        const Settings local = Settings::load(folder.path());
        UpdaterWindow window(local, notifier);
        // The window stays up to show why nothing changes, so startAndList returns true.
        ASSERT_TRUE(startAndList(window)) << c.what;
        EXPECT_EQ(window.note(), QString::fromUtf8(c.note)) << c.what;
        EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("标签_提示"))->text(), QString::fromUtf8(c.note)) << c.what;
        // Rejection happens before any row is listed: nothing is fetched, no file is written, and
        // old.dll keeps its content.
        EXPECT_EQ(window.listedRows(), 0) << c.what;
        EXPECT_EQ(server.requestCount(QStringLiteral("/a.dat")), 0) << c.what;
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("a.dat")))) << c.what;
        EXPECT_EQ(readFileBytes(path(QStringLiteral("old.dll"))), QByteArray("still needed")) << c.what;
    }
    EXPECT_TRUE(notifier.messages.isEmpty());
}

// Each row names an installed file it replaces. Replaced files are removed only when every row of
// the run arrived with the right digest; the window is destroyed at the end of each block before
// the files are checked.
TEST_F(UpdaterWindowTest, ReplacedFilesGoOnlyAfterTheWholeRunArrivedIntact)
{
    const QByteArray a = "a new";
    const QByteArray b = "b new";
    auto writeOld = [this](const QString &name) {
        QFile old(path(name));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    };
    writeOld(QStringLiteral("old_a.dll"));
    writeOld(QStringLiteral("old_b.dll"));
    http.serve(QStringLiteral("/a"), a);
    // b is served wrong on the first run, so its row fails its digest.
    http.serve(QStringLiteral("/b"), "not b");
    signer.serve(
        http, QStringLiteral("/list"),
        listPage(
            {listRecord(QStringLiteral("a.dat"), http.url(QStringLiteral("/a")), a, QStringLiteral("old_a.dll")),
             listRecord(QStringLiteral("b.dat"), http.url(QStringLiteral("/b")), b, QStringLiteral("old_b.dll"))}));
    {
        UpdaterWindow window(settings, notifier);
        ASSERT_TRUE(startAndList(window));
        // Checked right after the list is read, before the downloads finish.
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("old_a.dll")))) << "nothing goes while the list is read";
        ASSERT_TRUE(waitUntil([&] { return window.doneCount() == 2; }));
        EXPECT_EQ(window.status(1), QStringLiteral("出错"));
    }
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("old_a.dll")))) << "one row failed: the installed files stay";
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("old_b.dll"))));

    // The next run gets b right: now the whole run arrived and the replaced file goes.
    http.serve(QStringLiteral("/b"), b);
    {
        UpdaterWindow window(settings, notifier);
        ASSERT_TRUE(startAndList(window));
        // a.dat is present from the first run and is skipped, so only b is listed.
        ASSERT_EQ(window.listedRows(), 1);
        ASSERT_TRUE(waitUntil([&] { return window.doneCount() == 1; }));
    }
    EXPECT_EQ(readFileBytes(path(QStringLiteral("b.dat"))), b);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("old_b.dll"))));
}

#ifndef Q_OS_WIN
// A link to a file outside the folder sits at the partial name of one listed file. That row must
// fail without touching the file outside, while a plain stale partial file at the other listed
// name does not stop its download.
TEST_F(UpdaterWindowTest, PlantedLinksNeverSendADownloadOutsideTheFolder)
{
    QTemporaryDir outside;
    const QString victim = QDir(outside.path()).filePath(QStringLiteral("victim.txt"));
    ASSERT_NO_FATAL_FAILURE(writeFile(victim, "keep"));
    const QByteArray content = "payload";
    http.serve(QStringLiteral("/p"), content);
    // A link waits where the partial download of a listed file in a sub-folder will be made.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("sub"))));
    // The name sub/p.dat.ing is the partial download of the first listed record.
    ASSERT_TRUE(QFile::link(victim, path(QStringLiteral("sub/p.dat.ing"))));
    // A partial file an interrupted run left beside another listed file is no obstacle.
    {
        QFile stale(path(QStringLiteral("sub/q.dat.ing")));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("half");
    }
    signer.serve(http, QStringLiteral("/list"),
                 listPage({listRecord(QStringLiteral("sub/p.dat"), http.url(QStringLiteral("/p")), content),
                           listRecord(QStringLiteral("sub/q.dat"), http.url(QStringLiteral("/p")), content)}));
    UpdaterWindow window(settings, notifier);
    ASSERT_TRUE(startAndList(window));
    ASSERT_TRUE(waitUntil([&] { return window.doneCount() == 2; }));
    EXPECT_EQ(window.status(0), QStringLiteral("出错"));
    EXPECT_EQ(readFileBytes(victim), QByteArray("keep"));
    // No final file may appear where the link was.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("sub/p.dat"))));
    EXPECT_EQ(window.status(1), QStringLiteral("下载完成"));
    EXPECT_EQ(readFileBytes(path(QStringLiteral("sub/q.dat"))), content);
}

TEST_F(UpdaterWindowTest, AFolderSwappedForALinkDuringTheDownloadIsCheckedBeforeTheRename)
{
    QTemporaryDir outside;
    const QString victim = QDir(outside.path()).filePath(QStringLiteral("p.dat"));
    ASSERT_NO_FATAL_FAILURE(writeFile(victim, "keep"));
    const QByteArray content = "payload";
    std::atomic<bool> release{false};
    // The handler holds the reply for /p until release is set, or at most ten seconds; the flag is
    // atomic because the handler and the test body run concurrently. Other paths return nullopt so
    // the fixed replies answer.
    http.setHandler([&](const LocalHttpServer::Request &request) -> std::optional<LocalHttpServer::Reply> {
        if (request.path != QStringLiteral("/p"))
            return std::nullopt;
        QElapsedTimer timer;
        timer.start();
        while (!release && timer.elapsed() < 10000)
            QThread::msleep(5);
        return LocalHttpServer::Reply{content};
    });
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("sub"))));
    signer.serve(http, QStringLiteral("/list"),
                 listPage({listRecord(QStringLiteral("sub/p.dat"), http.url(QStringLiteral("/p")), content)}));
    UpdaterWindow window(settings, notifier);
    ASSERT_TRUE(startAndList(window));
    // The partial file existing means the download began writing in the real sub-folder.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(path(QStringLiteral("sub/p.dat.ing"))); }));
    // While the file comes, the sub-folder becomes a link to a place outside.
    ASSERT_TRUE(QDir(folder.path()).rename(QStringLiteral("sub"), QStringLiteral("sub.real")));
    ASSERT_TRUE(QFile::link(outside.path(), path(QStringLiteral("sub"))));
    release = true;
    ASSERT_TRUE(waitUntil([&] { return window.doneCount() == 1; }));
    EXPECT_EQ(window.status(0), QStringLiteral("出错"));
    EXPECT_EQ(readFileBytes(victim), QByteArray("keep"));
    // Outside holds only the original p.dat: no partial or renamed download reached it.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), QStringList(QStringLiteral("p.dat")));
}
#endif

// While a first window holds a download open, a second window in this process and a second updater
// process both refuse to run. They report the same message, remove nothing and fetch nothing.
TEST_F(UpdaterWindowTest, ASecondCopyInTheFolderEndsAndLeavesTheFirstOnesDownload)
{
    LocalHttpServer::Reply held{QByteArray(100000, 'x'), 200, "application/octet-stream"};
    held.sendBytes = 1000;
    held.holdOpen = true;
    http.serve(QStringLiteral("/big"), held);
    signer.serve(http, QStringLiteral("/list"),
                 listPage({listRecord(QStringLiteral("big.dat"), http.url(QStringLiteral("/big")), held.body)}));
    UpdaterWindow first(settings, notifier);
    ASSERT_TRUE(startAndList(first));
    ASSERT_TRUE(waitUntil([&] { return http.heldConnections() == 1 && !partialDownloads().isEmpty(); }));

    {
        RecordingNotifier secondNotifier;
        UpdaterWindow second(settings, secondNotifier);
        // start() fails at once and the reason goes through the second notifier rather than a
        // window.
        EXPECT_FALSE(second.start());
        EXPECT_EQ(secondNotifier.messages, QStringList(QStringLiteral("自动升级程序已在运行,本次不再升级")));
        EXPECT_FALSE(second.isVisible());
    }
    // The same from another process: the built updater started in the folder.
    folder.installPrograms();
    // The installed "update" program runs in the folder; its output lines tagged "message" and
    // "window" are checked.
    const ProgramRun run = runProgram(path(QStringLiteral("update")), folder.path());
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines(QStringLiteral("message")), QStringList(QStringLiteral("自动升级程序已在运行,本次不再升级")));
    EXPECT_TRUE(run.lines(QStringLiteral("window")).isEmpty());

    EXPECT_EQ(partialDownloads(), QStringList(QStringLiteral("big.dat.ing"))) << "the second copy removed nothing";
    // One request in total: neither the second window nor the other process fetched the list.
    EXPECT_EQ(http.requestCount(QStringLiteral("/list")), 1) << "the second copy fetched nothing";
    EXPECT_TRUE(first.isVisible());
    // An empty status means the first row is still running and was not ended by either second
    // copy.
    EXPECT_TRUE(first.status(0).isEmpty()) << "the first download still runs";
}

TEST_F(UpdaterWindowTest, TheListIsFetchedWhileTheEventLoopRuns)
{
    std::atomic<bool> release{false};
    // Holds the /list request until release, then returns nullopt so the fixed, signed page
    // answers.
    http.setHandler([&](const LocalHttpServer::Request &request) -> std::optional<LocalHttpServer::Reply> {
        if (request.path != QStringLiteral("/list"))
            return std::nullopt;
        QElapsedTimer timer;
        timer.start();
        while (!release && timer.elapsed() < 10000)
            QThread::msleep(5);
        return std::nullopt; // the fixed reply answers
    });
    const QByteArray a = "a";
    http.serve(QStringLiteral("/a"), a);
    signer.serve(http, QStringLiteral("/list"),
                 listPage({listRecord(QStringLiteral("a.dat"), http.url(QStringLiteral("/a")), a)}));

    UpdaterWindow window(settings, notifier);
    // start() must return while the list request is still held by the server.
    ASSERT_TRUE(window.start());
    // start() is back while the server still holds the list: a timer of the event loop fires now.
    EXPECT_TRUE(window.isListing());
    bool ticked = false;
    // A zero-delay timer fires only when the event loop runs, so ticked shows that the list fetch
    // does not block the loop.
    QTimer::singleShot(0, [&] { ticked = true; });
    ASSERT_TRUE(waitUntil([&] { return ticked; }));
    EXPECT_TRUE(window.isListing());
    // The window stays hidden until the list has been read.
    EXPECT_FALSE(window.isVisible());
    release = true;
    ASSERT_TRUE(waitUntil([&] { return window.doneCount() == 1; }));
    EXPECT_EQ(readFileBytes(path(QStringLiteral("a.dat"))), a);
}

} // namespace
