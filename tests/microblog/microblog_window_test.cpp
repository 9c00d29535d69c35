#include "authorization_window.h"
#include "database_fixture.h"
#include "diary_page.h"
#include "http.h"
#include "local_http_server.h"
#include "main_window.h"
#include "maintenance.h"
#include "microblog_controller.h"
#include "options_window.h"
#include "system_parameters.h"
#include "textcodec.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCursor>
#include <QLibrary>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Reply = LocalHttpServer::Reply;
using Request = LocalHttpServer::Request;

// Stands in for the web browser: "loads" each address from the local server and reports the
// page's text once the window's event loop runs.
class FakeBrowserView : public BrowserView
{
public:
    FakeBrowserView(QWidget *parent, QStringList *visited) : widget_(new QWidget(parent)), visited_(visited) {}
    QWidget *widget() override { return widget_; }
    void navigate(const QString &address) override
    {
        visited_->append(address);
        if (addressChanged)
            addressChanged(address);
        QTimer::singleShot(0, widget_, [this, address] {
            const HttpResponse page = httpGet(address);
            if (documentReady)
                documentReady(QString::fromUtf8(page.body));
        });
    }

private:
    QWidget *widget_;
    QStringList *visited_;
};

BrowserViewFactory fakeBrowser(QStringList *visited)
{
    return [visited](QWidget *parent) { return std::make_unique<FakeBrowserView>(parent, visited); };
}

// The text of a form field of a request body.
QString field(const Request &request, const QByteArray &name)
{
    for (const QByteArray &pair : request.body.split('&')) {
        if (pair.startsWith(QByteArray(name + '=')))
            return QString::fromUtf8(QByteArray::fromPercentEncoding(QByteArray(pair.mid(name.size() + 1)).replace('+', ' ')));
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
        server.serve(QStringLiteral("/notice"),
                     toGbk(QStringLiteral("#默认分享id开始55#默认分享id结束#微博尾部开始【尾一】|【尾二】#微博尾部结束")));
        server.setHandler([this](const Request &request) -> std::optional<Reply> {
            const QString path = request.path;
            if (path.startsWith(QLatin1String("/sina/oauth2/authorize?")))
                return Reply{"<html><script>copy_code('SINACODE');</script></html>"};
            if (path.startsWith(QLatin1String("/tencent/cgi-bin/oauth2/authorize?")))
                return Reply{"<html><script>copy_code('QQCODE');</script></html>"};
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
            if (path == QLatin1String("/tencent/api/t/add"))
                return Reply{R"({"errcode":0,"msg":"ok","ret":0})"};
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
    QList<QByteArray> sinaReplies;
};

// The main window started in a program folder whose addresses all lead to the local services.
class MicroblogWindowTest : public ::testing::Test
{
protected:
    void start(const QStringList &setup = {})
    {
        folder.writeSettings(services.settings());
        {
            Database db(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()));
            ASSERT_TRUE(db.openShared(notifier));
            ASSERT_TRUE(upgradeDatabase(db, notifier));
            for (const QString &statement : setup)
                ASSERT_TRUE(db.conn1.execute(statement)) << statement.toStdString();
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

    QString parameter(const QString &code) { return SystemParameters(window->database(), notifier).read(code); }
    QString storedState(int item)
    {
        Recordset &rs = window->database().rs1;
        EXPECT_TRUE(rs.open(QStringLiteral("select fweibo from tb_cjrj where cjrjdate=? and dataid=?"),
                            {dayText(clock.today()), item}));
        QString state;
        rs.readText(0, state);
        rs.close();
        return state;
    }
    // Three shared items of about two thirds of the budget each: three pieces.
    void writeThreeItems()
    {
        SystemParameters(window->database(), notifier)
            .write(ParameterCode::ContentList, QStringLiteral("1|1|0|1|0|1|0|0|0|0|0"), QString());
        DiaryPage *diary = window->diaryPage();
        diary->setBoxText(1, QString(80, QChar(0x6668)));  // 晨
        diary->setBoxText(5, QString(80, QChar(0x8BA1)));  // 计
        diary->setBoxText(2, QString(80, QChar(0x6539)));  // 改
        diary->saveDay();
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
};

// The notice page comes in the background. A use of it that arrives while another use is
// still waiting for a slow page (events flow meanwhile) gets the same page, and neither fails.
TEST_F(MicroblogWindowTest, TwoUsesOfASlowNoticePageBothGetIt)
{
    services.server.serve(QStringLiteral("/notice"),
                          LocalHttpServer::Reply{toGbk(QStringLiteral("#微博尾部开始【慢】#微博尾部结束")), 200,
                                                 "text/html", 3000});
    start();
    QObject guard;
    QStringList inner;
    QTimer::singleShot(0, &guard, [this, &inner] { inner = microblog->notice().tails; });
    const QStringList outer = microblog->notice().tails;
    EXPECT_EQ(outer, QStringList(QStringLiteral("【慢】")));
    EXPECT_EQ(inner, outer) << "the use made while the first one waited";
    EXPECT_EQ(services.requestsTo(QStringLiteral("/notice")).size(), 1);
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
    EXPECT_TRUE(visited.first().startsWith(services.server.url(QStringLiteral("/sina/oauth2/authorize?client_id=3029476185"))));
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
    writeThreeItems();  // saves today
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

    int opened = 0;
    microblog->setOptionsWindowOpener([&opened] { ++opened; });
    notifier.answerNext(false);
    diary->postCheckBox(14)->click();
    EXPECT_EQ(parameter(ParameterCode::ContentList), QStringLiteral("0|1|1|0|0|0|0|0|0|0|1"));
    EXPECT_EQ(notifier.questions, QStringList{QStringLiteral("您还没设置自动发送微博功能，马上就去设置请按确定按钮。")});
    EXPECT_EQ(opened, 0);

    notifier.answerNext(true);
    diary->postCheckBox(10)->click();
    EXPECT_EQ(parameter(ParameterCode::ContentList), QStringLiteral("0|1|1|0|0|0|0|1|0|0|1"));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(window->state().requestedOptionsTab, 4);

    diary->postCheckBox(1)->click();  // unticking asks nothing
    EXPECT_EQ(parameter(ParameterCode::ContentList), QStringLiteral("0|0|1|0|0|0|0|1|0|0|1"));
    EXPECT_EQ(notifier.questions.size(), 2);

    SystemParameters(window->database(), notifier).write(ParameterCode::SendList, QStringLiteral("0|1"), QString());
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
    server.serve(QStringLiteral("/done"), QByteArray("<script>copy_code('abc');copy_code('zzz')</script>"));
    QStringList visited;
    QStringList codes;
    AuthorizationWindow window(QString(), fakeBrowser(&visited), [&codes](const QString &code) { codes.append(code); });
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
    address->setText(server.url(QStringLiteral("/done")));
    QTest::keyClick(address, Qt::Key_Return);
    for (int i = 0; i < 250 && window.isVisible(); ++i)
        QTest::qWait(20);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(codes, QStringList{QStringLiteral("abc")});
    EXPECT_EQ(window.result(), int(QDialog::Accepted));
}

// The program's own factory looks for the browser module beside the running program; the test
// programs have none there, so the window must still open, with a blank view.
TEST(AuthorizationWindowTest, WithoutTheBrowserModuleTheWindowOpensBlank)
{
    QStringList codes;
    AuthorizationWindow window(QStringLiteral("http://127.0.0.1:9/"), defaultBrowserViewFactory(),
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
#endif

} // namespace

namespace {

TEST_F(MicroblogWindowTest, ClosingTheOptionsWithAServiceTickedAndNoAccountAuthorizesIt)
{
    start();
    ASSERT_TRUE(parameter(ParameterCode::SinaAccessToken).isEmpty());
    {
        OptionsWindow options(window->database(), notifier, window->state(), window->optionsHooks());
        options.show();
        // Ticked as the user left it, then the window is closed.
        options.findChild<QCheckBox *>(QStringLiteral("选择框新浪微博"))->setChecked(true);
        options.close();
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
