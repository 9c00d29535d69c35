// The notice viewer: extraction, the view, and the built program against a local server.
// Under VINTREL_AUTO_ANSWER=1 the program prints "window: 超文本浏览框" once the notice is up; the
// window then waits for the user as always, so the tests end it themselves.
#include "common/files.h"
#include "common/textcodec.h"
#include "noticeview/notice.h"
#include "noticeview/notice_window.h"
#include "support/local_http_server.h"
#include "support/program_folder.h"
#include "support/run_program.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Each case pairs a page with the notice expected from it, and an empty result means no notice.
// The notice is the text between the first "#start" and the next "#end" after it, kept with its
// spaces. For example, "a #start one #end two #start three #end" gives " one ", and the second
// pair is ignored.
TEST(NoticeText, BetweenTheFirstStartAndTheNextEnd)
{
    struct Case {
        const char *page, *notice;
    };
    const Case cases[] = {
        {"<p>#start<b>news</b>#end</p>", "<b>news</b>"},
        {"a #start one #end two #start three #end", " one "},
        {"x #end y #start z", ""}, // the only end comes first
        {"#end early #start late #end", " late "},
        {"#START shouting #END", ""}, // the markers are exact
        {"#start no end", ""},
        {"no markers", ""},
    };
    // The page is streamed into the failure message so a failing case names itself.
    for (const Case &c : cases)
        EXPECT_EQ(extractNotice(QByteArray(c.page)), QByteArray(c.notice)) << c.page;
}

// The first argument is the fetched notice and the second the cached one. A notice shows when
// there is no cache or the text changed, not when it matches, and an empty fetch never shows even
// though it differs from the cache.
TEST(NoticeText, ShownOnlyWhenNewOrChanged)
{
    EXPECT_TRUE(isNewNotice("news", ""));
    EXPECT_TRUE(isNewNotice("news 2", "news"));
    EXPECT_FALSE(isNewNotice("news", "news"));
    EXPECT_FALSE(isNewNotice("", "news"));
}

// A new NoticeWindow is 600×370 with an empty title. Resized to 500×300, its view sits at (1,1)
// and is 498×298, which leaves one pixel on each side (500 − 2 = 498). Both image requests, one to
// a local http URL and one to a file URL, give an invalid QVariant, so the view loads nothing
// itself.
TEST(NoticeWindow, ViewFillsTheWindowButOnePixelAndLoadsNothing)
{
    NoticeWindow window;
    EXPECT_EQ(window.size(), QSize(600, 370));
    EXPECT_TRUE(window.windowTitle().isEmpty());
    // The view is found by object name, the same text the program prints under VINTREL_AUTO_ANSWER
    // and that startShowing waits for.
    NoticeBrowser *view = window.findChild<NoticeBrowser *>(QStringLiteral("超文本浏览框"));
    ASSERT_NE(view, nullptr);
    window.resize(500, 300);
    window.show();
    EXPECT_EQ(view->geometry(), QRect(1, 1, 498, 298));
    EXPECT_FALSE(
        view->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://127.0.0.1/x.png"))).isValid());
    EXPECT_FALSE(
        view->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/passwd"))).isValid());
}

// The page is fetched while the event loop runs: the GUI thread never waits on the network.
TEST(NoticeFetch, ThePageComesInTheBackgroundAndTheNoticeAfterIt)
{
    ProgramFolder folder{ProgramFolder::Database::None};
    CurrentDirectory here(folder.path());
    LocalHttpServer http;
    // The handler holds its reply, polling every 5 ms for up to 10 s, until the test sets release.
    // The flag is atomic because the handler reads it while the test writes it.
    std::atomic<bool> release{false};
    http.setHandler([&](const LocalHttpServer::Request &) -> std::optional<LocalHttpServer::Reply> {
        QElapsedTimer timer;
        timer.start();
        while (!release && timer.elapsed() < 10000)
            QThread::msleep(5);
        return LocalHttpServer::Reply{toGbk(QStringLiteral("#start<b>公告</b>#end"))};
    });
    QObject context;
    bool done = false;
    std::unique_ptr<NoticeWindow> window;
    // The callback takes ownership of the window it is given, so the unique_ptr deletes it when
    // the test ends.
    ASSERT_TRUE(prepareNotice(http.url(QStringLiteral("/notice")), &context, [&](NoticeWindow *shown) {
        done = true;
        window.reset(shown);
    }));
    bool ticked = false;
    // A zero-delay timer fires on the next pass of the event loop. If it ticks while the server
    // still holds the page, prepareNotice did not block the loop.
    QTimer::singleShot(0, [&] { ticked = true; });
    QElapsedTimer timer;
    timer.start();
    while (!ticked && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(ticked);
    EXPECT_FALSE(done) << "the page is still held by the server";
    release = true;
    timer.restart();
    while (!done && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(done);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(readFileBytes(folder.filePath(QStringLiteral("morvex.html"))), toGbk(QStringLiteral("<b>公告</b>")));
}

// The page holds a valid notice followed by 2 MiB of spaces, so only its size can be why the
// callback gets a null window and no cache file is written.
TEST(NoticeFetch, APageOverThePageLimitShowsNothing)
{
    ProgramFolder folder{ProgramFolder::Database::None};
    CurrentDirectory here(folder.path());
    LocalHttpServer http;
    http.serve(QStringLiteral("/notice"), QByteArray("#start big #end") + QByteArray(2 * 1024 * 1024, ' '));
    QObject context;
    bool done = false;
    NoticeWindow *window = nullptr;
    ASSERT_TRUE(prepareNotice(http.url(QStringLiteral("/notice")), &context, [&](NoticeWindow *shown) {
        done = true;
        window = shown;
    }));
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(done);
    EXPECT_EQ(window, nullptr);
    // This deletes a window if one was wrongly given; deleting null does nothing.
    delete window;
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("morvex.html"))));
}

// Each test gets a folder with the programs installed and web/notice_url pointed at this fixture's
// server.
class NoticeProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.installPrograms();
        folder.writeSettings({{QStringLiteral("web/notice_url"), http.url(QStringLiteral("/notice"))}});
    }
    // The destructor body runs before the members are destroyed, so viewers still waiting for the
    // user are killed before the folder and the server go away.
    ~NoticeProgramTest() override
    {
        for (QProcess *process : showing) {
            process->kill();
            process->waitForFinished(5000);
            delete process;
        }
    }
    QString program() const { return folder.filePath(QStringLiteral("_通知_")); }
    QString cachePath() const { return folder.filePath(QStringLiteral("morvex.html")); }
    void servePage(const QString &notice)
    {
        http.serve(QStringLiteral("/notice"),
                   toGbk(QStringLiteral("<html>公告 #start") + notice + QStringLiteral("#end</html>")));
    }
    void writeCache(const QString &notice) const
    {
        QFile cache(cachePath());
        ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
        cache.write(toGbk(notice));
    }
    // Starts the viewer and waits until its window is up. False when it ended or never showed.
    bool startShowing()
    {
        // The process is listed before it starts, so the destructor cleans it up even when
        // startShowing returns false.
        auto *process = new QProcess;
        showing.append(process);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the window open without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("VINTREL_AUTO_ANSWER"), QStringLiteral("1"));
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(folder.path());
        process->start(program());
        QByteArray errors;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            // Output is gathered across reads so the marker is found even when it arrives split.
            errors += process->readAllStandardError();
            if (errors.contains("window: 超文本浏览框"))
                return true;
            // The state is checked after reading, so output written just before the program exits
            // is still searched.
            if (process->state() == QProcess::NotRunning)
                return false;
            process->waitForReadyRead(50);
        }
        return false;
    }

    LocalHttpServer http;
    ProgramFolder folder{ProgramFolder::Database::None};
    QList<QProcess *> showing;
};

TEST_F(NoticeProgramTest, FirstRunCachesAndShowsWhileASecondCopyEndsAtOnce)
{
    servePage(QStringLiteral("<b>新版本</b>"));
    ASSERT_TRUE(startShowing());
    EXPECT_EQ(readFileBytes(cachePath()), toGbk(QStringLiteral("<b>新版本</b>")));
    EXPECT_EQ(http.requestCount(QStringLiteral("/notice")), 1);

    QFile::remove(cachePath());
    const ProgramRun second = runProgram(program(), folder.path());
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(second.lines(QStringLiteral("window")).isEmpty());
    EXPECT_EQ(http.requestCount(QStringLiteral("/notice")), 1) << "the second copy ends before fetching";
    EXPECT_FALSE(QFile::exists(cachePath()));
    // The first viewer is still up, so the second copy ended on its own without closing it.
    EXPECT_EQ(showing.first()->state(), QProcess::Running);
}

TEST_F(NoticeProgramTest, SameNoticeEndsWithoutWindowAndAChangedOneReplacesTheCache)
{
    // Here the served notice equals the cache, so the run ends with one request and no window.
    // Then the changed page both shows and overwrites the cache.
    servePage(QStringLiteral("旧公告"));
    writeCache(QStringLiteral("旧公告"));
    const ProgramRun same = runProgram(program(), folder.path());
    ASSERT_TRUE(same.finished);
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_TRUE(same.lines(QStringLiteral("window")).isEmpty());
    EXPECT_EQ(http.requestCount(QStringLiteral("/notice")), 1);

    servePage(QStringLiteral("新公告"));
    ASSERT_TRUE(startShowing());
    EXPECT_EQ(readFileBytes(cachePath()), toGbk(QStringLiteral("新公告")));
}

TEST_F(NoticeProgramTest, NoNoticeOrNoPageEndsSilentlyAndKeepsTheCache)
{
    writeCache(QStringLiteral("kept"));
    struct Case {
        const char *what;
        // A string literal gives a non-null QByteArray, while QByteArray() is null, so only the
        // last case skips serving.
        QByteArray page; // null: the page is not served
    };
    const Case cases[] = {
        {"end before start only", "x #end y #start z"},
        {"markers missing", "<html>nothing</html>"},
        {"no page", QByteArray()},
    };
    for (const Case &c : cases) {
        // The cases share one fixture. The no-page case points the settings at the unserved /gone
        // for good, so it has to stay last.
        if (!c.page.isNull())
            http.serve(QStringLiteral("/notice"), c.page);
        else
            folder.writeSettings({{QStringLiteral("web/notice_url"), http.url(QStringLiteral("/gone"))}});
        const ProgramRun run = runProgram(program(), folder.path());
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(run.exitCode, 0) << c.what;
        EXPECT_TRUE(run.lines(QStringLiteral("window")).isEmpty()) << c.what;
        // After every case the cache still holds "kept".
        EXPECT_EQ(readFileBytes(cachePath()), QByteArray("kept")) << c.what;
    }
}

} // namespace
