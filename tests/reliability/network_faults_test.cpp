// Peers that misbehave: a server that never answers, answers slowly, closes in the middle of the
// body, answers 500 or sends 50 MB. Every network path ends (within its time-out) with the failure
// behaviour of its program: the HTTP calls report, the notice viewer shows nothing and keeps its
// cache, the updater leaves no half-downloaded or mismatched file behind.
#include "common/http.h"
#include "reliability/reliability_support.h"
#include "support/local_http_server.h"
#include "support/program_folder.h"
#include "support/run_program.h"
#include "updater/updater_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>

namespace {

const QByteArray kBigBody(50 * 1024 * 1024, 'x');

struct HttpCase {
    const char *name;
    LocalHttpServer::Reply reply;
    bool getCompletes; // httpGet gives ok (a whole answer, whatever the status)
    long status;
    qsizetype bodySize;
    bool downloadCompletes; // a download to a file takes it whole
};

const HttpCase kHttpCases[] = {
    {"Slow", {QByteArray("late"), 200, "text/html", 3000}, false, 0, 0, false},
    {"StallsMidBody", {QByteArray(4000, 'a'), 200, "text/html", 0, 1000, true}, false, 0, 0, false},
    {"ClosesMidBody", {QByteArray(4000, 'a'), 200, "text/html", 0, 1000, false}, false, 0, 0, false},
    {"Status500", {QByteArray("<h1>error</h1>"), 500}, true, 500, 14, false},
    // A page is read into memory: past its limit it is given up. A download goes to a file.
    {"FiftyMegabytes", {kBigBody}, false, 0, 0, true},
};

void PrintTo(const HttpCase &httpCase, std::ostream *out)
{
    *out << httpCase.name;
}

class MisbehavingServer : public ::testing::TestWithParam<HttpCase>
{
protected:
    static HttpOptions shortTimeouts()
    {
        HttpOptions options;
        options.connectTimeoutMs = 1000;
        options.totalTimeoutMs = 1500;
        options.stallTimeoutMs = 1000;
        return options;
    }
    LocalHttpServer http;
};

TEST_P(MisbehavingServer, GetEndsWithTheResultOrAReason)
{
    http.serve(QStringLiteral("/page"), GetParam().reply);
    HttpOptions options = shortTimeouts();
    if (GetParam().reply.body.size() > 1000000)
        options.totalTimeoutMs = 60000; // a fast local 50 MB: the point is where it stops
    const HttpResponse response = httpGet(http.url(QStringLiteral("/page")), options);
    EXPECT_EQ(response.ok, GetParam().getCompletes) << response.error.toStdString();
    if (response.ok) {
        EXPECT_EQ(response.status, GetParam().status);
        EXPECT_EQ(response.body.size(), GetParam().bodySize);
    } else {
        EXPECT_FALSE(response.error.isEmpty());
    }
}

TEST_P(MisbehavingServer, DownloadEndsAndFailuresSaySo)
{
    http.serve(QStringLiteral("/file"), GetParam().reply);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("file.ing"));
    HttpOptions options = shortTimeouts();
    options.totalTimeoutMs = GetParam().reply.body.size() > 1000000 ? 0 : options.totalTimeoutMs;
    const DownloadResult result = downloadToFile(http.url(QStringLiteral("/file")), target, options);
    const bool wanted = GetParam().downloadCompletes;
    EXPECT_EQ(result.ok, wanted) << result.error.toStdString();
    if (wanted)
        EXPECT_EQ(QFileInfo(target).size(), GetParam().reply.body.size());
    else
        EXPECT_FALSE(result.error.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Http, MisbehavingServer, ::testing::ValuesIn(kHttpCases),
                         [](const ::testing::TestParamInfo<HttpCase> &info) { return std::string(info.param.name); });

// An endless or huge reply stops at the caller's limit with a reason, whatever the server
// announces, and nothing past the limit is kept.
TEST(SizeLimits, PagesAndDownloadsStopAtTheirLimit)
{
    LocalHttpServer http;
    const QByteArray twoMegabytes(2 * 1024 * 1024, 'p');
    http.serve(QStringLiteral("/page"), twoMegabytes);
    const HttpResponse page = httpGet(http.url(QStringLiteral("/page")));
    EXPECT_FALSE(page.ok);
    EXPECT_TRUE(page.body.isEmpty());
    EXPECT_TRUE(page.error.contains(QString::number(kPageLimitBytes))) << page.error.toStdString();

    const QByteArray underLimit(kPageLimitBytes, 'q');
    http.serve(QStringLiteral("/whole"), underLimit);
    EXPECT_EQ(httpGet(http.url(QStringLiteral("/whole"))).body.size(), underLimit.size());

    // A server that never stops and announces no length.
    LocalHttpServer::Reply endless{QByteArray(64 * 1024, 'e'), 200, "text/html"};
    endless.endless = true;
    http.serve(QStringLiteral("/endless"), endless);
    const HttpResponse endlessPage = httpGet(http.url(QStringLiteral("/endless")));
    EXPECT_FALSE(endlessPage.ok);
    EXPECT_TRUE(endlessPage.body.isEmpty());
    EXPECT_TRUE(endlessPage.error.contains(QString::number(kPageLimitBytes))) << endlessPage.error.toStdString();

    QTemporaryDir dir;
    HttpOptions small;
    small.maxBodyBytes = 100000;
    // Announced too large, and endless without an announcement.
    for (const QString &path : {QStringLiteral("/page"), QStringLiteral("/endless")}) {
        const QString target = dir.filePath(QStringLiteral("f.ing"));
        const DownloadResult result = downloadToFile(http.url(path), target, small);
        EXPECT_FALSE(result.ok) << path.toStdString();
        EXPECT_TRUE(result.error.contains(QStringLiteral("100000"))) << result.error.toStdString();
        EXPECT_LE(QFileInfo(target).size(), small.maxBodyBytes) << path.toStdString();
    }
}

TEST(SilentPeer, GetAndDownloadGiveUpAtTheirTimeOut)
{
    SilentServer silent;
    HttpOptions options;
    options.connectTimeoutMs = 1000;
    options.totalTimeoutMs = 1500;
    const HttpResponse response = httpGet(silent.url(QStringLiteral("/")), options);
    EXPECT_FALSE(response.ok);
    EXPECT_FALSE(response.error.isEmpty());

    QTemporaryDir dir;
    options.totalTimeoutMs = 0;
    options.stallTimeoutMs = 1500;
    const DownloadResult result =
        downloadToFile(silent.url(QStringLiteral("/")), dir.filePath(QStringLiteral("x")), options);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
}

// The notice viewer against each fault: no window, and the cached notice stays as it was.
class NoticeViewerFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.installPrograms();
        QFile cache(folder.filePath(QStringLiteral("morvex.html")));
        ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
        cache.write("<b>the notice shown last time</b>");
    }
    void runAgainst(const QString &url)
    {
        folder.writeSettings({{QStringLiteral("web/notice_url"), url}});
        const ProgramRun run = runProgram(folder.filePath(QStringLiteral("_通知_")), folder.path(), {}, 120000);
        ASSERT_TRUE(run.finished) << run.standardError.toStdString();
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.lines(QStringLiteral("window")).isEmpty());
        EXPECT_TRUE(run.lines(QStringLiteral("message")).isEmpty());
        EXPECT_EQ(readFileBytes(folder.filePath(QStringLiteral("morvex.html"))), "<b>the notice shown last time</b>");
    }
    ProgramFolder folder{ProgramFolder::Database::None};
    LocalHttpServer http;
};

TEST_F(NoticeViewerFaults, SilentServer)
{
    SilentServer silent;
    runAgainst(silent.url(QStringLiteral("/notice")));
}

TEST_F(NoticeViewerFaults, ClosesInTheMiddleOfTheNotice)
{
    http.serve(
        QStringLiteral("/notice"),
        LocalHttpServer::Reply{QByteArray("<p>#start a new notice that is cut #end</p>"), 200, "text/html", 0, 20});
    runAgainst(http.url(QStringLiteral("/notice")));
}

TEST_F(NoticeViewerFaults, ErrorPageWithoutANotice)
{
    http.serve(QStringLiteral("/notice"), LocalHttpServer::Reply{QByteArray("<h1>Internal Server Error</h1>"), 500});
    runAgainst(http.url(QStringLiteral("/notice")));
}

TEST_F(NoticeViewerFaults, AnEndlessPageWithANotice)
{
    LocalHttpServer::Reply endless{QByteArray("#start a notice that never ends ") + QByteArray(64 * 1024, 'n'), 200,
                                   "text/html"};
    endless.endless = true;
    http.serve(QStringLiteral("/notice"), endless);
    runAgainst(http.url(QStringLiteral("/notice")));
}

TEST_F(NoticeViewerFaults, FiftyMegabytesWithoutANotice)
{
    http.serve(QStringLiteral("/notice"), kBigBody);
    runAgainst(http.url(QStringLiteral("/notice")));
}

// The updater against each fault: every row ends with its status, nothing half-written stays.
class UpdaterFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.installPrograms();
        installed = filesIn(folder.path());
    }
    ProgramRun runUpdater(const QString &listUrl)
    {
        folder.writeSettings({{QStringLiteral("web/update_list_url"), listUrl},
                              {QStringLiteral("web/update_list_fallback_url"), QStringLiteral("http://127.0.0.1:9/")},
                              {QStringLiteral("update/public_key"), signer.publicKey()}});
        return runProgram(folder.filePath(QStringLiteral("update")), folder.path(), {}, 120000);
    }
    QStringList leftovers() const
    {
        QStringList files = filesIn(folder.path());
        for (const QString &shipped : installed + QStringList(QStringLiteral("vintrel.ini")))
            files.removeAll(shipped);
        return files;
    }
    ListSigner signer;
    ProgramFolder folder{ProgramFolder::Database::None};
    QStringList installed;
    LocalHttpServer http;
};

TEST_F(UpdaterFaults, SilentListServerEndsWithoutAWindow)
{
    SilentServer silent;
    const ProgramRun run = runUpdater(silent.url(QStringLiteral("/list")));
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.lines(QStringLiteral("window")).isEmpty());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

TEST_F(UpdaterFaults, AListPageOverThePageLimitIsNoList)
{
    const QByteArray good = "the good file";
    http.serve(QStringLiteral("/good"), good);
    const QByteArray page =
        listPage({listRecord(QStringLiteral("good.txt"), http.url(QStringLiteral("/good")), good)}) +
        QByteArray(kPageLimitBytes, ' ');
    signer.serve(http, QStringLiteral("/list"), page);
    const ProgramRun run = runUpdater(http.url(QStringLiteral("/list")));
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.lines(QStringLiteral("window")).isEmpty());
    EXPECT_EQ(http.requestCount(QStringLiteral("/good")), 0);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

// A download server that never stops and announces no length: the download ends at the
// updater's limit as a failed row, and the partial file goes.
TEST_F(UpdaterFaults, AnEndlessDownloadStopsAtTheLimit)
{
    LocalHttpServer::Reply endless{QByteArray(1024 * 1024, 'e'), 200, "application/octet-stream"};
    endless.endless = true;
    http.serve(QStringLiteral("/endless"), endless);
    const QByteArray good = "the good file";
    http.serve(QStringLiteral("/good"), good);
    signer.serve(http, QStringLiteral("/list"),
                 listPage({listRecord(QStringLiteral("endless.bin"), http.url(QStringLiteral("/endless")), "anything"),
                           listRecord(QStringLiteral("good.txt"), http.url(QStringLiteral("/good")), good)}));
    const ProgramRun run = runUpdater(http.url(QStringLiteral("/list")));
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines(QStringLiteral("window")), QStringList(QStringLiteral("自动升级")));
    EXPECT_EQ(leftovers(), QStringList(QStringLiteral("good.txt")));
}

TEST_F(UpdaterFaults, BrokenDownloadsLeaveNothingAndAGoodOneStillArrives)
{
    const QByteArray good = "the good file";
    http.serve(QStringLiteral("/error"), LocalHttpServer::Reply{QByteArray("<h1>error</h1>"), 500});
    http.serve(QStringLiteral("/cut"),
               LocalHttpServer::Reply{QByteArray(100000, 'c'), 200, "application/octet-stream", 0, 30000});
    http.serve(QStringLiteral("/big"), kBigBody);
    http.serve(QStringLiteral("/good"), good);
    signer.serve(
        http, QStringLiteral("/list"),
        listPage({listRecord(QStringLiteral("error.bin"), http.url(QStringLiteral("/error")), "anything"),
                  listRecord(QStringLiteral("cut.bin"), http.url(QStringLiteral("/cut")), QByteArray(100000, 'c')),
                  listRecord(QStringLiteral("big.bin"), http.url(QStringLiteral("/big")), "not fifty megabytes"),
                  listRecord(QStringLiteral("good.txt"), http.url(QStringLiteral("/good")), good)}));
    const ProgramRun run = runUpdater(http.url(QStringLiteral("/list")));
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines(QStringLiteral("window")), QStringList(QStringLiteral("自动升级")));
    EXPECT_EQ(leftovers(), QStringList(QStringLiteral("good.txt")));
    EXPECT_EQ(readFileBytes(folder.filePath(QStringLiteral("good.txt"))), good);
}

} // namespace

namespace {

// Ending the main program while a request of its own waits on a server that never answers
// must not wait for it (nor for its time-out), nor for the day's backups under way: the notice
// page asked for in the background, and a sync round at its server.
TEST(MainProgramFaults, EndsAtOnceWhileItsRequestsWaitOnSilentServers)
{
    struct Case {
        const char *name;
        QString setting;
        QString value;
        QString settingTwo;
        QString valueTwo;
        QString quitAfter;
        bool mustReachTheServer;
    };
    SilentServer silent;
    const Case cases[] = {
        {"notice page", QStringLiteral("web/notice_url"), silent.url(QStringLiteral("/notice")), QString(), QString(),
         QStringLiteral("1"), false},
        // Quitting once the start's backups are done: the round is at its server by then.
        {"sync round", QStringLiteral("sync/url"), silent.url(QStringLiteral("/dav")),
         QStringLiteral("sync/passphrase"), QStringLiteral("同步口令"), QStringLiteral("settled"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = silent.connections();
        ProgramFolder folder;
        folder.installPrograms();
        QMap<QString, QString> settings{{c.setting, c.value}};
        if (!c.settingTwo.isEmpty())
            settings.insert(c.settingTwo, c.valueTwo);
        folder.writeSettings(settings);
        QProcessEnvironment quitAfterStartup;
        quitAfterStartup.insert(QStringLiteral("VINTREL_QUIT_AFTER_STARTUP"), c.quitAfter);
        const ProgramRun run =
            runProgram(folder.filePath(QStringLiteral("Vintrel系统")), folder.path(), quitAfterStartup, 60000);
        ASSERT_TRUE(run.finished) << run.standardError.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        EXPECT_LT(run.elapsedMs, 5000) << "the end waited for the server";
        // From "退出(&X)" to the end of the process.
        const QStringList requested = run.lines(QStringLiteral("quit"));
        ASSERT_EQ(requested.size(), 1) << run.standardError.toStdString();
        const qint64 quitTook = run.endedAtMs - requested.first().toLongLong();
        EXPECT_GE(quitTook, 0);
        EXPECT_LT(quitTook, 1000) << "the quit waited for the network";
        // The backups were cut short or done: either way no copy is half-written.
        for (const QString &name : QDir(folder.filePath(QStringLiteral("data"))).entryList(QDir::Files))
            EXPECT_FALSE(name.endsWith(QStringLiteral(".copying"))) << name.toStdString();
        if (c.mustReachTheServer) {
            QCoreApplication::processEvents();
            EXPECT_GT(silent.connections(), before) << "the request never reached its server";
        }
    }
}

} // namespace
