#include "common/http.h"
#include "common/textcodec.h"
#include "diary/gui/diary_page.h"
#include "microblog/composition.h"
#include "microblog/gui/authorization_window.h"
#include "microblog/gui/microblog_controller.h"
#include "microblog/replies.h"
#include "shell/gui/main_window.h"
#include "shell/gui/options_window.h"
#include "store/maintenance.h"
#include "store/system_parameters.h"
#include "support/attended.h"
#include "support/database_fixture.h"
#include "support/local_http_server.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QLibrary>
#include <QLineEdit>
#include <QMenuBar>
#include <QMutex>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

using Reply = LocalHttpServer::Reply;
using Request = LocalHttpServer::Request;

// Stands in for the web browser: "loads" each address from the local server and reports the
// page's text once the window's event loop runs. A page whose script sends the browser on
// (location='…', as the services' pages do after a login) is followed.
class FakeBrowserView : public BrowserView
{
public:
    FakeBrowserView(QWidget *parent, QStringList *visited) : widget_(new QWidget(parent)), visited_(visited) {}
    QWidget *widget() override { return widget_; }
    void navigate(const QString &address) override
    {
        visited_->append(address);
        load(address);
    }

private:
    void load(const QString &address)
    {
        if (addressChanged)
            addressChanged(address);
        QTimer::singleShot(0, widget_, [this, address] {
            // The local servers speak plain http only.
            const bool plain = !address.startsWith(QLatin1String("https:"));
            const QString html = plain ? QString::fromUtf8(httpGet(address).body) : QString();
            if (documentReady)
                documentReady(address, html);
            const QString next = extractBetween(html, QStringLiteral("location='"), QStringLiteral("'")).text;
            if (!next.isEmpty())
                load(next);
        });
    }

    QWidget *widget_;
    QStringList *visited_;
};

BrowserViewFactory fakeBrowser(QStringList *visited)
{
    return [visited](QWidget *parent) { return std::make_unique<FakeBrowserView>(parent, visited); };
}

// A browser in which nothing happens until the test, playing the service, sends it back to an
// address.
class ManualBrowserView : public BrowserView
{
public:
    explicit ManualBrowserView(QWidget *parent) : widget_(new QWidget(parent)) {}
    QWidget *widget() override { return widget_; }
    void navigate(const QString &address) override
    {
        first = first.isEmpty() ? address : first;
        if (addressChanged)
            addressChanged(address);
    }
    // The service, after the user's consent, sends the browser to the redirect address with a
    // code and the state it was given.
    void sendBack(const QString &code)
    {
        const QUrlQuery query{QUrl(first)};
        navigate(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded) + QStringLiteral("?code=") +
                 code + QStringLiteral("&state=") + query.queryItemValue(QStringLiteral("state")));
    }
    QString first;

private:
    QWidget *widget_;
};

// The text of a form field of a request body.
QString field(const Request &request, const QByteArray &name)
{
    for (const QByteArray &pair : request.body.split('&')) {
        if (pair.startsWith(QByteArray(name + '=')))
            return QString::fromUtf8(
                QByteArray::fromPercentEncoding(QByteArray(pair.mid(name.size() + 1)).replace('+', ' ')));
    }
    return {};
}

// A local server playing both services, the connectivity page, the notice page and the
// redirect page. Post replies can be set per service; each request is kept.
class TwoServices
{
public:
    TwoServices()
    {
        server.serve(QStringLiteral("/alive"), QByteArray("<html>the network is there</html>"));
        server.serve(
            QStringLiteral("/notice"),
            toGbk(QStringLiteral("#默认分享id开始55#默认分享id结束#微博尾部开始【尾一】|【尾二】#微博尾部结束")));
        server.setHandler([this](const Request &request) -> std::optional<Reply> {
            const QString path = request.path;
            // After the login the service sends the browser back to the redirect address with
            // the code and the state it was given; the callback page shows the code.
            if (path.startsWith(QLatin1String("/sina/oauth2/authorize?")))
                return Reply{sendBack(path, "SINACODE")};
            if (path.startsWith(QLatin1String("/tencent/cgi-bin/oauth2/authorize?")))
                return Reply{sendBack(path, "QQCODE")};
            if (path.startsWith(QLatin1String("/api/callback.php"))) {
                const QString code = QUrlQuery(QUrl(path)).queryItemValue(QStringLiteral("code"));
                return Reply{"<html><script>copy_code('" + code.toUtf8() + "');</script></html>"};
            }
            if (path == QLatin1String("/sina/oauth2/access_token")) {
                ++sinaExchanges;
                return Reply{QByteArray(R"({"access_token":"SINATOKEN)") + QByteArray::number(sinaExchanges) +
                             R"(","remind_in":"1","expires_in":1,"uid":"4242"})"};
            }
            if (path.startsWith(QLatin1String("/tencent/cgi-bin/oauth2/access_token?")))
                return Reply{"access_token=QQTOKEN&expires_in=1&openid=QQOPEN&name=me"};
            if (path == QLatin1String("/sina/2/statuses/update.json")) {
                const int at = sinaPosts++;
                return Reply{at < sinaReplies.size() ? sinaReplies.at(at) : QByteArray(R"({"id":1})")};
            }
            if (path == QLatin1String("/tencent/api/t/add")) {
                const int at = tencentPosts++;
                return Reply{at < tencentReplies.size() ? tencentReplies.at(at)
                                                        : QByteArray(R"({"errcode":0,"msg":"ok","ret":0})")};
            }
            return std::nullopt;
        });
    }

    QMap<QString, QString> settings() const
    {
        return {{QStringLiteral("sina/api_base"), server.url(QStringLiteral("/sina"))},
                {QStringLiteral("tencent/api_base"), server.url(QStringLiteral("/tencent"))},
                {QStringLiteral("web/connectivity_url"), server.url(QStringLiteral("/alive"))},
                {QStringLiteral("web/notice_url"), server.url(QStringLiteral("/notice"))},
                {QStringLiteral("oauth/redirect_uri"), server.url(QStringLiteral("/api/callback.php"))}};
    }

    static QByteArray sendBack(const QString &authorizePath, const QByteArray &code)
    {
        const QUrlQuery query{QUrl(authorizePath)};
        const QString back = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded) +
                             QStringLiteral("?code=") + QString::fromLatin1(code) + QStringLiteral("&state=") +
                             query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        return "<html><script>location='" + back.toUtf8() + "';</script></html>";
    }

    QList<Request> requestsTo(const QString &path) const
    {
        QList<Request> found;
        for (const Request &request : server.fullRequests()) {
            if (request.path == path)
                found.append(request);
        }
        return found;
    }

    LocalHttpServer server;
    std::atomic<int> sinaExchanges{0};
    std::atomic<int> sinaPosts{0};
    std::atomic<int> tencentPosts{0};
    QList<QByteArray> sinaReplies;
    QList<QByteArray> tencentReplies;
};

// The main window started in a program folder whose addresses all lead to the local services.
class MicroblogWindowTest : public ::testing::Test
{
protected:
    void start(const QStringList &setup = {}, const QMap<QString, QString> &otherSettings = {})
    {
        QMap<QString, QString> values = services.settings();
        values.insert(otherSettings);
        folder.writeSettings(values);
        {
            Database db(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()));
            ASSERT_TRUE(db.openShared(notifier));
            ASSERT_TRUE(upgradeDatabase(db, notifier));
            for (const QString &statement : setup)
                ASSERT_TRUE(db.systemConnection.execute(statement)) << statement.toStdString();
            db.closeAll(notifier);
        }
        cwd = std::make_unique<CurrentDirectory>(folder.path());
        settings = Settings::load(folder.path());
        window = std::make_unique<MainWindow>(settings, clock, notifier);
        ASSERT_TRUE(window->runStartup()) << notifier.messages.join(QLatin1Char('|')).toStdString();
        microblog = window->microblog();
        ASSERT_NE(microblog, nullptr);
        microblog->setBrowserViewFactory(fakeBrowser(&visited));
        // Both posting threads pause through here.
        microblog->setPause([this](int ms) {
            QMutexLocker lock(&pausesMutex);
            pauses.append(ms);
        });
    }

    QString parameter(const QString &code)
    {
        return reportedValue(SystemParameters(window->database()).read(code), notifier);
    }
    QString storedState(int item)
    {
        Recordset rs(window->database().systemConnection);
        EXPECT_TRUE(rs.open(QStringLiteral("select fweibo from tb_cjrj where cjrjdate=? and dataid=?"),
                            {dayText(clock.today()), item}));
        QString state;
        rs.readText(0, state);
        rs.close();
        return state;
    }
    // Three shared items of about two thirds of the budget each: three pieces.
    // A change to the diary as a person makes it: typed into the health box, then left for
    // the success box.
    void typeIntoTheDiary()
    {
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        DiaryPage *diary = window->diaryPage();
        QTest::mouseClick(diary->itemBox(3)->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::sendKeyEvent(QTest::Click, diary->itemBox(3), Qt::Key_unknown, QStringLiteral("跑步"), Qt::NoModifier);
        QTest::mouseClick(diary->itemBox(1)->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_TRUE(diary->isModified());
    }
    void writeThreeItems()
    {
        ASSERT_TRUE(SystemParameters(window->database())
                        .write(ParameterCode::ContentList, QStringLiteral("1|1|0|1|0|1|0|0|0|0|0"), QString())
                        .ok());
        DiaryPage *diary = window->diaryPage();
        diary->setBoxText(1, QString(80, QChar(0x6668))); // 晨
        diary->setBoxText(5, QString(80, QChar(0x8BA1))); // 计
        diary->setBoxText(2, QString(80, QChar(0x6539))); // 改
        diary->saveDay();
    }
    // Plays the user at the options window whenever it opens (with somebody at the screen): the
    // page it shows is noted, act does what the user does there, then the window is closed.
    void atEachOptionsWindow(std::function<void(QDialog &)> act = {})
    {
        optionsWatch = std::make_unique<QTimer>();
        QObject::connect(optionsWatch.get(), &QTimer::timeout, optionsWatch.get(), [this, act] {
            QDialog *options = nullptr;
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == QStringLiteral("选项窗口") && widget->isVisible())
                    options = qobject_cast<QDialog *>(widget);
            }
            if (!options || options->property("seen").toBool())
                return;
            options->setProperty("seen", true);
            auto *tabs = options->findChild<QTabWidget *>(QStringLiteral("选项选择夹"));
            optionsPages << tabs->tabText(tabs->currentIndex());
            if (act)
                act(*options);
            options->close();
        });
        optionsWatch->start(5);
    }
    void click(Service service)
    {
        QAbstractButton *button = window->findChild<QAbstractButton *>(
            service == Service::Sina ? QStringLiteral("超级按钮新浪") : QStringLiteral("超级按钮腾讯"));
        ASSERT_NE(button, nullptr);
        button->click();
        ASSERT_TRUE(microblog->waitForPostings(30000));
    }

    ProgramFolder folder;
    TwoServices services;
    FakeClock clock{QDateTime(QDate(2026, 3, 2), QTime(7, 0))};
    RecordingNotifier notifier;
    std::unique_ptr<CurrentDirectory> cwd;
    Settings settings;
    std::unique_ptr<MainWindow> window;
    MicroblogController *microblog = nullptr;
    QStringList visited;
    QMutex pausesMutex;
    QList<int> pauses;
    std::unique_ptr<QTimer> optionsWatch;
    QStringList optionsPages;
};

// The notice page comes in the background. A use of it that arrives while another use is
// still waiting for a slow page (events flow meanwhile) gets the same page, and neither fails.
TEST_F(MicroblogWindowTest, TwoUsesOfASlowNoticePageBothGetIt)
{
    services.server.serve(
        QStringLiteral("/notice"),
        LocalHttpServer::Reply{toGbk(QStringLiteral("#微博尾部开始【慢】#微博尾部结束")), 200, "text/html", 3000});
    start();
    QObject guard;
    QStringList inner;
    QTimer::singleShot(0, &guard, [this, &inner] { inner = microblog->notice().tails; });
    const QStringList outer = microblog->notice().tails;
    EXPECT_EQ(outer, QStringList(QStringLiteral("【慢】")));
    EXPECT_EQ(inner, outer) << "the use made while the first one waited";
    EXPECT_EQ(services.requestsTo(QStringLiteral("/notice")).size(), 1);
}

// Keeps events flowing until done() holds or ten seconds have passed.
bool eventually(const std::function<bool()> &done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        QTest::qWait(20);
    return done();
}

const QStringList kSinaBound = {QStringLiteral("update tb_sys set val='OLDTOKEN' where code='17'"),
                                QStringLiteral("update tb_sys set val='4242' where code='18'")};

// The first click waits for a slow notice page between composing and storing what it hands
// over; a second click of the user in that time must not compose the same items again.
TEST_F(MicroblogWindowTest, AQuickSecondClickPostsNothingTwice)
{
    // Without tails every use reads the page again, and it is slow each time.
    services.server.serve(QStringLiteral("/notice"),
                          Reply{toGbk(QStringLiteral("#默认分享id开始55#默认分享id结束")), 200, "text/html", 700});
    start(kSinaBound);
    writeThreeItems();
    auto *button = window->findChild<QAbstractButton *>(QStringLiteral("超级按钮新浪"));
    ASSERT_NE(button, nullptr);
    // The pages asked for so far (at start-up, after the save) are in.
    EXPECT_TRUE(microblog->notice().tails.isEmpty());
    const qsizetype asked = services.requestsTo(QStringLiteral("/notice")).size();
    notifier.balloons.clear();

    // The second click comes once the first click has asked for the page again (after its
    // connection test), while it waits for it to split the text.
    bool clickedAgain = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!clickedAgain && services.requestsTo(QStringLiteral("/notice")).size() > asked) {
            clickedAgain = true;
            QTest::mouseClick(button, Qt::LeftButton);
        }
    });
    user.start(10);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(clickedAgain);
    const QString already = QStringLiteral("<p>您今天已经发送过新浪微博。</p>");
    EXPECT_TRUE(eventually([&] { return notifier.balloons.contains(already); }))
        << "the second click is answered as a second click: " << notifier.balloons.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(microblog->waitForPostings(30000));
    EXPECT_EQ(services.requestsTo(QStringLiteral("/sina/2/statuses/update.json")).size(), 3);
    EXPECT_EQ(storedState(5), QStringLiteral("2"));
}

// Ending the program never waits for the network: not for the notice page that the first
// typing into the diary asked for, not for a post in flight. The window goes at once, and the
// work left behind ends on its own without touching what is gone.
TEST_F(MicroblogWindowTest, ClosingWhileTheNoticePageHangsEndsAtOnce)
{
    SilentServer silent;
    start({}, {{QStringLiteral("web/notice_url"), silent.url(QStringLiteral("/notice"))}});
    QTest::qWait(200);
    EXPECT_EQ(silent.connections(), 0) << "the start asks for no notice page";
    typeIntoTheDiary();
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.connections() > 0; }, 5000)) << "the fetch is under way";

    QElapsedTimer ending;
    ending.start();
    window.reset();
    EXPECT_LT(ending.elapsed(), 1000) << "the end waited for the notice page";
    QTest::qWait(1500); // the abandoned fetch gives up in the meantime, touching nothing
}

TEST_F(MicroblogWindowTest, ClosingWhileAPostHangsEndsAtOnce)
{
    SilentServer silent;
    start(kSinaBound, {{QStringLiteral("sina/api_base"), silent.url(QStringLiteral("/sina"))}});
    microblog->setPause({});
    writeThreeItems();
    auto *button = window->findChild<QAbstractButton *>(QStringLiteral("超级按钮新浪"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(storedState(5), QStringLiteral("2")) << "the post was handed to its thread";
    QTest::qWait(200); // its first request is under way

    QElapsedTimer ending;
    ending.start();
    window.reset();
    EXPECT_LT(ending.elapsed(), 5000) << "the end waited for the posting thread";
    QTest::qWait(1500); // the abandoned thread gives up in the meantime, touching nothing
}

TEST_F(MicroblogWindowTest, FirstClicksBindBothAccountsAndPostEveryPieceOnce)
{
    start();
    EXPECT_EQ(microblog->notice().tails, QStringList({QStringLiteral("【尾一】"), QStringLiteral("【尾二】")}));
    EXPECT_EQ(microblog->accounts().sinaToken, QString()) << "a single space is no account";
    auto *sinaButton = window->findChild<QAbstractButton *>(QStringLiteral("超级按钮新浪"));
    ASSERT_NE(sinaButton, nullptr);
    EXPECT_EQ(sinaButton->size(), QSize(32, 32));
    writeThreeItems();

    click(Service::Sina);
    ASSERT_EQ(visited.size(), 1);
    EXPECT_TRUE(
        visited.first().startsWith(services.server.url(QStringLiteral("/sina/oauth2/authorize?client_id=3029476185"))));
    EXPECT_EQ(parameter(ParameterCode::SinaAccessToken), QStringLiteral("SINATOKEN1"));
    EXPECT_EQ(parameter(ParameterCode::SinaUid), QStringLiteral("4242"));
    EXPECT_EQ(parameter(ParameterCode::SendList), QStringLiteral("1|0"));

    const QStringList pieces = microblog->pieces();
    ASSERT_EQ(pieces.size(), 3) << pieces.join(QStringLiteral("\n----\n")).toStdString();
    const QList<Request> sinaPosts = services.requestsTo(QStringLiteral("/sina/2/statuses/update.json"));
    ASSERT_EQ(sinaPosts.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(field(sinaPosts.at(i), "status"), pieces.at(2 - i)) << "pieces go out from the last";
        EXPECT_EQ(sinaPosts.at(i).header("Authorization"), QByteArray("OAuth2 SINATOKEN1"));
    }
    EXPECT_TRUE(pieces.at(0).endsWith(QStringLiteral("(未完待续)【尾二】")));
    EXPECT_TRUE(notifier.balloons.contains(QStringLiteral("<p>新浪微博发送成功,共发送3条微博。</p>")));
    EXPECT_EQ(storedState(1), QStringLiteral("2"));
    EXPECT_EQ(storedState(5), QStringLiteral("2"));
    EXPECT_EQ(storedState(2), QStringLiteral("2"));
    EXPECT_EQ(storedState(11), QString()) << "a habit slot without a name has no row, and none is made";

    click(Service::Tencent);
    EXPECT_EQ(parameter(ParameterCode::TencentAccessToken), QStringLiteral("QQTOKEN"));
    EXPECT_EQ(parameter(ParameterCode::TencentOpenId), QStringLiteral("QQOPEN"));
    EXPECT_EQ(parameter(ParameterCode::SendList), QStringLiteral("1|1"));
    const QList<Request> tencentPosts = services.requestsTo(QStringLiteral("/tencent/api/t/add"));
    ASSERT_EQ(tencentPosts.size(), 3);
    EXPECT_EQ(field(tencentPosts.first(), "content"), pieces.at(2));
    EXPECT_EQ(field(tencentPosts.first(), "access_token"), QStringLiteral("QQTOKEN"));
    EXPECT_EQ(field(tencentPosts.first(), "openid"), QStringLiteral("QQOPEN"));
    EXPECT_TRUE(notifier.balloons.contains(QStringLiteral("<p>腾讯微博发送成功,共发送3条微博。</p>")));
    EXPECT_EQ(storedState(1), QStringLiteral("4"));
    EXPECT_EQ(storedState(2), QStringLiteral("4"));

    notifier.balloons.clear();
    click(Service::Sina);
    EXPECT_EQ(notifier.balloons, QStringList{QStringLiteral("<p>您今天已经发送过新浪微博。</p>")});
    EXPECT_EQ(services.requestsTo(QStringLiteral("/sina/2/statuses/update.json")).size(), 3);
    EXPECT_EQ(visited.size(), 2) << "bound accounts need no new authorization";

    // Nothing in the notifications may carry a token.
    for (const QString &text : notifier.balloons + notifier.messages)
        EXPECT_FALSE(text.contains(QLatin1String("TOKEN"))) << text.toStdString();
}

// Every authorization asks with a state of its own and a PKCE challenge; the code that comes
// back with that state is exchanged together with the verifier of the challenge.
TEST_F(MicroblogWindowTest, AuthorizationAsksWithStateAndChallengeAndExchangesWithTheVerifier)
{
    start();
    click(Service::Sina); // no account yet: the authorization comes first
    click(Service::Tencent);
    ASSERT_EQ(visited.size(), 2);
    const QUrlQuery sina{QUrl(visited.at(0))};
    const QUrlQuery tencent{QUrl(visited.at(1))};
    EXPECT_EQ(sina.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    EXPECT_EQ(tencent.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    EXPECT_GE(sina.queryItemValue(QStringLiteral("state")).size(), 32);
    EXPECT_NE(sina.queryItemValue(QStringLiteral("state")), tencent.queryItemValue(QStringLiteral("state")));
    EXPECT_TRUE(visited.at(0).contains(
        QStringLiteral("&redirect_uri=") +
        QString::fromLatin1(urlEncode(services.server.url(QStringLiteral("/api/callback.php"))))));

    const QList<Request> sinaExchange = services.requestsTo(QStringLiteral("/sina/oauth2/access_token"));
    ASSERT_EQ(sinaExchange.size(), 1);
    EXPECT_EQ(field(sinaExchange.first(), "code"), QStringLiteral("SINACODE"));
    EXPECT_EQ(pkceChallenge(field(sinaExchange.first(), "code_verifier")),
              sina.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded));
    Request tencentExchange;
    for (const Request &request : services.server.fullRequests()) {
        if (request.path.startsWith(QLatin1String("/tencent/cgi-bin/oauth2/access_token?")))
            tencentExchange = request;
    }
    const QUrlQuery tencentQuery{QUrl(tencentExchange.path)};
    EXPECT_EQ(tencentQuery.queryItemValue(QStringLiteral("code")), QStringLiteral("QQCODE"));
    EXPECT_EQ(pkceChallenge(tencentQuery.queryItemValue(QStringLiteral("code_verifier"), QUrl::FullyDecoded)),
              tencent.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded));
    EXPECT_EQ(parameter(ParameterCode::SinaAccessToken), QStringLiteral("SINATOKEN1"));
    EXPECT_EQ(parameter(ParameterCode::TencentAccessToken), QStringLiteral("QQTOKEN"));
}

// Both posting threads find their accounts refused at the same time. The second request for an
// authorization comes while the first window is open: it waits for that window and then opens
// its own, so both accounts are authorized again.
TEST_F(MicroblogWindowTest, ASecondAuthorizationWaitsForTheOpenWindowAndThenOpensItsOwn)
{
    start({QStringLiteral("update tb_sys set val='OLDSINA' where code='17'"),
           QStringLiteral("update tb_sys set val='4242' where code='18'"),
           QStringLiteral("update tb_sys set val='OLDQQ' where code='15'"),
           QStringLiteral("update tb_sys set val='QQOPEN' where code='16'"),
           QStringLiteral("update tb_sys set val='1|1' where code='19'")});
    services.sinaReplies = {R"({"error":"expired_token","error_code":21327})"};
    services.tencentReplies = {R"({"errcode":36,"msg":"access token expired","ret":3})"};
    QList<ManualBrowserView *> views;
    microblog->setBrowserViewFactory([&views](QWidget *parent) {
        auto view = std::make_unique<ManualBrowserView>(parent);
        views.append(view.get());
        return view;
    });
    // The user consents in each window once both services have refused the old tokens and the
    // second request has had time to come in.
    int answered = 0;
    // Each window's first address, kept as it is answered: the view goes with its window.
    QStringList answeredAddresses;
    QElapsedTimer bothRefused;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        const bool refused = services.sinaPosts.load() >= 1 && services.tencentPosts.load() >= 1;
        if (refused && !bothRefused.isValid())
            bothRefused.start();
        if (answered < views.size() && refused && bothRefused.elapsed() > 300) {
            ManualBrowserView *view = views.at(answered++);
            answeredAddresses.append(view->first);
            view->sendBack(view->first.contains(QLatin1String("/sina/")) ? QStringLiteral("SINACODE")
                                                                         : QStringLiteral("QQCODE"));
        }
    });
    user.start(10);
    writeThreeItems(); // saving today posts to both services
    ASSERT_TRUE(microblog->waitForPostings(30000));
    ASSERT_EQ(views.size(), 2) << "the second request was dropped";
    QStringList asked;
    for (const QString &address : answeredAddresses)
        asked.append(address.contains(QLatin1String("/sina/")) ? QStringLiteral("sina") : QStringLiteral("tencent"));
    asked.sort();
    EXPECT_EQ(asked, QStringList({QStringLiteral("sina"), QStringLiteral("tencent")}));
    EXPECT_EQ(parameter(ParameterCode::SinaAccessToken), QStringLiteral("SINATOKEN1"));
    EXPECT_EQ(parameter(ParameterCode::TencentAccessToken), QStringLiteral("QQTOKEN"));
    const QList<Request> sinaPosts = services.requestsTo(QStringLiteral("/sina/2/statuses/update.json"));
    ASSERT_EQ(sinaPosts.size(), 3);
    EXPECT_EQ(sinaPosts.at(1).header("Authorization"), QByteArray("OAuth2 SINATOKEN1")) << "posting went on after it";
}

TEST_F(MicroblogWindowTest, UnlistedSinaErrorReauthorizesAndTheRestStillGoOut)
{
    start({QStringLiteral("update tb_sys set val='OLDTOKEN' where code='17'"),
           QStringLiteral("update tb_sys set val='4242' where code='18'")});
    services.sinaReplies = {R"({"error":"expired_token","error_code":21327,"request":"/2/statuses/update.json"})"};
    writeThreeItems();
    click(Service::Sina);

    EXPECT_EQ(visited.size(), 1) << "the authorization window was opened once, by the posting thread";
    const QList<Request> posts = services.requestsTo(QStringLiteral("/sina/2/statuses/update.json"));
    ASSERT_EQ(posts.size(), 3);
    EXPECT_EQ(posts.at(0).header("Authorization"), QByteArray("OAuth2 OLDTOKEN"));
    EXPECT_EQ(posts.at(1).header("Authorization"), QByteArray("OAuth2 SINATOKEN1"));
    EXPECT_EQ(posts.at(2).header("Authorization"), QByteArray("OAuth2 SINATOKEN1"));
    EXPECT_TRUE(notifier.balloons.contains(QStringLiteral("<p>新浪微博发送失败:(</p>")));
    EXPECT_TRUE(notifier.balloons.contains(QStringLiteral("<p>新浪微博发送成功,共发送2条微博。</p>")));
    // The failure in the input-hint balloon, the result in the microblog balloon, both under the
    // middle of the Sina button.
    const qsizetype failure = notifier.balloons.indexOf(QStringLiteral("<p>新浪微博发送失败:(</p>"));
    const qsizetype result = notifier.balloons.indexOf(QStringLiteral("<p>新浪微博发送成功,共发送2条微博。</p>"));
    EXPECT_EQ(notifier.balloonControls.at(failure), QStringLiteral("提示框输入提示"));
    EXPECT_EQ(notifier.balloonControls.at(result), QStringLiteral("提示框微博"));
    QWidget *sina = microblog->button(Service::Sina);
    const QPoint underSina = sina->mapToGlobal(QPoint(sina->width() / 2, sina->height()));
    EXPECT_EQ(notifier.balloonPoints.at(failure), underSina);
    EXPECT_EQ(notifier.balloonPoints.at(result), underSina);
    EXPECT_EQ(pauses, QList<int>({5000, 5000, 5000, 5000}));
    EXPECT_EQ(storedState(1), QStringLiteral("2")) << "handed over is marked, whatever the thread achieved";
}

TEST_F(MicroblogWindowTest, SavingTodayPostsToEveryServiceSwitchedOn)
{
    start({QStringLiteral("update tb_sys set val='S' where code='17'"),
           QStringLiteral("update tb_sys set val='1' where code='18'"),
           QStringLiteral("update tb_sys set val='Q' where code='15'"),
           QStringLiteral("update tb_sys set val='O' where code='16'"),
           QStringLiteral("update tb_sys set val='1|1' where code='19'")});
    writeThreeItems(); // saves today
    ASSERT_TRUE(microblog->waitForPostings(30000));
    EXPECT_EQ(services.requestsTo(QStringLiteral("/sina/2/statuses/update.json")).size(), 3);
    EXPECT_EQ(services.requestsTo(QStringLiteral("/tencent/api/t/add")).size(), 3);
    EXPECT_EQ(storedState(5), QStringLiteral("4"));
    EXPECT_TRUE(visited.isEmpty());

    // Another day shown in the page is never posted.
    window->diaryPage()->findChild<QPushButton *>(QStringLiteral("超级按钮晨记昨天"))->click();
    window->diaryPage()->setBoxText(1, QStringLiteral("昨天"));
    window->diaryPage()->saveDay();
    ASSERT_TRUE(microblog->waitForPostings(30000));
    EXPECT_EQ(services.requestsTo(QStringLiteral("/sina/2/statuses/update.json")).size(), 3);
}

TEST_F(MicroblogWindowTest, NoNetworkShowsTheBalloonAndSendsNothing)
{
    services.server.serve(QStringLiteral("/alive"), QByteArray("short"));
    start();
    writeThreeItems();
    notifier.balloons.clear();
    click(Service::Sina);
    EXPECT_EQ(notifier.balloons, QStringList{QStringLiteral("未连接互联网！")});
    EXPECT_EQ(notifier.balloonControls, QStringList{QStringLiteral("提示框输入提示")});
    EXPECT_EQ(notifier.balloonPoints, QList<std::optional<QPoint>>{QCursor::pos()}) << "at the mouse position";
    EXPECT_TRUE(visited.isEmpty());
    EXPECT_TRUE(services.requestsTo(QStringLiteral("/sina/2/statuses/update.json")).isEmpty());
    EXPECT_EQ(storedState(1), QString());
}

TEST_F(MicroblogWindowTest, PostCheckBoxesFollowAndSetTheContentList)
{
    start({QStringLiteral("update tb_sys set val='0|1|0|0|0|0|0|0|0|0|1' where code='20'")});
    DiaryPage *diary = window->diaryPage();
    EXPECT_FALSE(diary->postCheckBox(11)->isChecked());
    EXPECT_TRUE(diary->postCheckBox(1)->isChecked());
    EXPECT_TRUE(diary->postCheckBox(4)->isChecked());
    EXPECT_FALSE(diary->postCheckBox(14)->isChecked());

    {
        Attended attended;
        atEachOptionsWindow();
        notifier.answerNext(false);
        diary->postCheckBox(14)->click();
        EXPECT_EQ(parameter(ParameterCode::ContentList), QStringLiteral("0|1|1|0|0|0|0|0|0|0|1"));
        EXPECT_EQ(notifier.questions,
                  QStringList{QStringLiteral("您还没设置自动发送微博功能，马上就去设置请按确定按钮。")});
        EXPECT_TRUE(optionsPages.isEmpty());

        notifier.answerNext(true);
        diary->postCheckBox(10)->click();
        // The options window, closed again, stored the list in its own form (a bar after each flag).
        EXPECT_EQ(parameter(ParameterCode::ContentList), QStringLiteral("0|1|1|0|0|0|0|1|0|0|1|"));
        EXPECT_EQ(optionsPages, QStringList{QStringLiteral("微博")}) << "opened on the microblog page";
        optionsWatch.reset();
    }

    diary->postCheckBox(1)->click(); // unticking asks nothing
    EXPECT_EQ(parameter(ParameterCode::ContentList), QStringLiteral("0|0|1|0|0|0|0|1|0|0|1|"));
    EXPECT_EQ(notifier.questions.size(), 2);

    ASSERT_TRUE(
        SystemParameters(window->database()).write(ParameterCode::SendList, QStringLiteral("0|1"), QString()).ok());
    diary->postCheckBox(1)->click();
    EXPECT_EQ(notifier.questions.size(), 2) << "a service is switched on already";

    notifier.balloons.clear();
    QCheckBox *box = diary->postCheckBox(3);
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), box->mapToGlobal(QPointF(3, 3)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(box, &move);
    EXPECT_EQ(notifier.balloons, QStringList{QStringLiteral("选中时表示发送微博时发送本内容")});
    // At the box's lower left corner, 15 pixels above its bottom edge.
    EXPECT_EQ(notifier.balloonControls, QStringList{QStringLiteral("提示框输入提示")});
    EXPECT_EQ(notifier.balloonPoints, QList<std::optional<QPoint>>{box->mapToGlobal(QPoint(0, box->height() - 15))});
}

TEST_F(MicroblogWindowTest, ButtonsSinkWhilePressed)
{
    start();
    auto *button = window->findChild<QAbstractButton *>(QStringLiteral("超级按钮腾讯"));
    ASSERT_NE(button, nullptr);
    button->move(100, 50);
    // Only the press: the release would post.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &press);
    EXPECT_EQ(button->pos(), QPoint(101, 51));
    button->setDown(false);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-50, -50), button->mapToGlobal(QPointF(-50, -50)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &release);
    EXPECT_EQ(button->pos(), QPoint(100, 50));
}

TEST(AuthorizationWindowTest, AddressBarGoButtonAndTheCodeMarker)
{
    LocalHttpServer server;
    server.serve(QStringLiteral("/login"), QByteArray("<html>log in here</html>"));
    server.serve(QStringLiteral("/done?state=S1"), QByteArray("<script>copy_code('abc');copy_code('zzz')</script>"));
    QStringList visited;
    QStringList codes;
    AuthorizationWindow window(QString(), server.url(QStringLiteral("/done")), QStringLiteral("S1"),
                               fakeBrowser(&visited), [&codes](const QString &code) { codes.append(code); });
    EXPECT_EQ(window.size(), QSize(626, 452));
    EXPECT_TRUE(visited.isEmpty()) << "mode 0 opens blank";
    auto *address = window.findChild<QLineEdit *>(QStringLiteral("编辑框地址栏"));
    auto *go = window.findChild<QPushButton *>(QStringLiteral("按钮转到"));
    ASSERT_NE(address, nullptr);
    ASSERT_NE(go, nullptr);
    ASSERT_NE(window.findChild<QWidget *>(QStringLiteral("超文本浏览框1")), nullptr);

    address->setText(server.url(QStringLiteral("/login")));
    go->click();
    QTest::qWait(50);
    EXPECT_EQ(visited, QStringList{server.url(QStringLiteral("/login"))});
    EXPECT_TRUE(codes.isEmpty());

    window.show();
    address->setText(server.url(QStringLiteral("/done?state=S1")));
    QTest::keyClick(address, Qt::Key_Return);
    for (int i = 0; i < 250 && window.isVisible(); ++i)
        QTest::qWait(20);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(codes, QStringList{QStringLiteral("abc")}) << "the first marker of the page at the redirect address";
    EXPECT_EQ(window.result(), int(QDialog::Accepted));
}

// Only the way back to the redirect address (same scheme, host, port and path) with this
// window's state yields a code; a code-looking page anywhere else binds nothing.
TEST(AuthorizationWindowTest, OnlyTheRedirectAddressWithTheRightStateGivesACode)
{
    LocalHttpServer server;
    server.setHandler([](const Request &request) -> std::optional<Reply> {
        const QString code = QUrlQuery(QUrl(request.path)).queryItemValue(QStringLiteral("code"));
        return Reply{"<script>copy_code('" + (code.isEmpty() ? QByteArray("paged") : code.toUtf8()) + "')</script>"};
    });
    const QString redirect = server.url(QStringLiteral("/api/callback.php"));
    const QString otherHost = QStringLiteral("http://localhost:%1").arg(server.port());
    struct Case {
        QString address;
        QString code; // empty: nothing may be caught
    };
    const Case cases[] = {
        {server.url(QStringLiteral("/elsewhere")), {}},
        {server.url(QStringLiteral("/elsewhere?code=evil&state=S1")), {}},
        {redirect + QStringLiteral("?code=evil&state=WRONG"), {}},
        {redirect + QStringLiteral("?code=evil"), {}},
        {redirect + QStringLiteral("?code=evil&state=S1&state=WRONG"), {}},
        {redirect + QStringLiteral(".evil?code=evil&state=S1"), {}},
        {otherHost + QStringLiteral("/api/callback.php?code=evil&state=S1"), {}},
        {QStringLiteral("https://127.0.0.1:%1/api/callback.php?code=evil&state=S1").arg(server.port()), {}},
        {redirect + QStringLiteral("?code=good&state=S1"), QStringLiteral("good")},
        {redirect + QStringLiteral("?state=S1"), QStringLiteral("paged")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        QStringList visited;
        QStringList codes;
        AuthorizationWindow window(QString(), redirect, QStringLiteral("S1"), fakeBrowser(&visited),
                                   [&codes](const QString &code) { codes.append(code); });
        window.show();
        auto *addressBar = window.findChild<QLineEdit *>(QStringLiteral("编辑框地址栏"));
        ASSERT_NE(addressBar, nullptr);
        addressBar->setText(c.address);
        QTest::keyClick(addressBar, Qt::Key_Return);
        // Long enough for the page to be read; a window that caught a code closes.
        for (int i = 0; i < 25 && window.isVisible(); ++i)
            QTest::qWait(20);
        EXPECT_EQ(codes, c.code.isEmpty() ? QStringList() : QStringList(c.code));
        EXPECT_EQ(window.isVisible(), c.code.isEmpty());
    }
}

TEST(AuthorizationRequestTest, FreshStateAndAnS256ChallengeOfTheVerifier)
{
    const AuthorizationRequest one = AuthorizationRequest::create();
    const AuthorizationRequest two = AuthorizationRequest::create();
    EXPECT_NE(one.state, two.state);
    EXPECT_NE(one.codeVerifier, two.codeVerifier);
    EXPECT_GE(one.state.size(), 32);
    EXPECT_GE(one.codeVerifier.size(), 43);
    EXPECT_LE(one.codeVerifier.size(), 128);
    EXPECT_EQ(one.codeChallenge, pkceChallenge(one.codeVerifier));
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(pkceChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

// The program's own factory looks for the browser module beside the running program; the test
// programs have none there, so the window must still open, with a blank view.
TEST(AuthorizationWindowTest, WithoutTheBrowserModuleTheWindowOpensBlank)
{
    QStringList codes;
    AuthorizationWindow window(QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("https://127.0.0.1:9/cb"),
                               QStringLiteral("S"), defaultBrowserViewFactory(),
                               [&codes](const QString &code) { codes.append(code); });
    ASSERT_NE(window.view(), nullptr);
    EXPECT_EQ(window.view()->widget()->objectName(), QStringLiteral("超文本浏览框1"));
    EXPECT_TRUE(codes.isEmpty());
}

#ifdef VINTREL_BROWSER_MODULE
TEST(AuthorizationWindowTest, TheBrowserModuleExportsItsEntryPoint)
{
    QLibrary module(QStringLiteral(VINTREL_BROWSER_MODULE));
    EXPECT_NE(module.resolve("vintrel_create_browser_view"), nullptr) << qPrintable(module.errorString());
}

// The real browser module in the real window: opened, a page loaded, and the window closed and
// freed at once, while the page may still owe the window its HTML. Whatever the browser still
// delivers then must find nothing freed (the sanitizer build reports any such use). The last
// rounds go back to the redirect address, so the window also closes itself after a code.
TEST(AuthorizationWindowTest, TheRealBrowserOpensLoadsAndClosesWithoutUsingFreedMemory)
{
    QLibrary module(QStringLiteral(VINTREL_BROWSER_MODULE));
    using Create = BrowserView *(*)(QWidget *);
    const auto create = reinterpret_cast<Create>(module.resolve("vintrel_create_browser_view"));
    ASSERT_NE(create, nullptr) << qPrintable(module.errorString());
    const BrowserViewFactory factory = [create](QWidget *parent) {
        return std::unique_ptr<BrowserView>(create(parent));
    };
    LocalHttpServer server;
    server.serve(QStringLiteral("/login"),
                 QByteArray("<html><head><title>login</title></head><body>log in</body></html>"));
    server.serve(QStringLiteral("/api/callback.php?code=abc&state=S1"),
                 QByteArray("<html><head><title>login</title></head><script>copy_code('abc')</script></html>"));
    const QString redirect = server.url(QStringLiteral("/api/callback.php"));
    const QString pages[] = {server.url(QStringLiteral("/login")), redirect + QStringLiteral("?code=abc&state=S1")};
    int loaded = 0;
    int caught = 0;
    for (const QString &page : pages) {
        for (const int lingerMs : {0, 10, 30, 100}) {
            SCOPED_TRACE(lingerMs);
            QStringList codes;
            auto window = std::make_unique<AuthorizationWindow>(page, redirect, QStringLiteral("S1"), factory,
                                                                [&codes](const QString &code) { codes.append(code); });
            window->show();
            QWidget *view = window->findChild<QWidget *>(QStringLiteral("超文本浏览框1"));
            ASSERT_NE(view, nullptr);
            // The title comes with the loaded document.
            for (int i = 0; i < 1500 && view->property("title").toString() != QLatin1String("login"); ++i)
                QTest::qWait(10);
            loaded += view->property("title").toString() == QLatin1String("login");
            QTest::qWait(lingerMs);
            caught += codes == QStringList(QStringLiteral("abc"));
            window.reset();
        }
        QTest::qWait(50);
    }
    EXPECT_EQ(loaded, 8) << "every page was loaded before its window went";
    EXPECT_GE(caught, 1) << "the way back to the redirect address gave the code";
}
#endif

} // namespace

namespace {

TEST_F(MicroblogWindowTest, ClosingTheOptionsWithAServiceTickedAndNoAccountAuthorizesIt)
{
    start();
    ASSERT_TRUE(parameter(ParameterCode::SinaAccessToken).isEmpty());
    {
        Attended attended;
        // Ticked as the user left it, then the window is closed.
        atEachOptionsWindow([](QDialog &options) {
            options.findChild<QCheckBox *>(QStringLiteral("选择框新浪微博"))->setChecked(true);
        });
        QAction *settingsItem = nullptr;
        for (QAction *item : window->menuBar()->findChildren<QAction *>()) {
            if (item->text() == QStringLiteral("我要设置参数(&O)"))
                settingsItem = item;
        }
        ASSERT_NE(settingsItem, nullptr);
        settingsItem->trigger();
        optionsWatch.reset();
        EXPECT_EQ(optionsPages, QStringList{QStringLiteral("系统")});
    }
    bool authorized = false;
    for (const QString &address : visited)
        authorized = authorized || address.contains(QStringLiteral("/sina/oauth2/authorize"));
    EXPECT_TRUE(authorized) << visited.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(parameter(ParameterCode::SinaAccessToken), QStringLiteral("SINATOKEN1"));
    EXPECT_EQ(parameter(ParameterCode::SinaUid), QStringLiteral("4242"));
    EXPECT_EQ(parameter(ParameterCode::SendList), QStringLiteral("1|0"));
}

} // namespace
