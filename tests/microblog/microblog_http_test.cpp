/*
 * Runs the microblog code against LocalHttpServer and a fixture database. CurlTransport must put
 * on the wire exactly what buildRequest built, and the authorization page and token replies must
 * be read defensively. MicroblogAccounts exchanges a code for a token and writes the token, the
 * account id and the send list into tb_sys. The notice page and connectivity check read the local
 * server, and SentState maps and stores per-position sent states in tb_cjrj. PostingRun gives each
 * posting run hooks that record pauses and count re-authorizations, so runs are judged by what the
 * server received and by the notes they return.
 */
#include "common/settings.h"
#include "common/textcodec.h"
#include "microblog/microblog_accounts.h"
#include "microblog/posting.h"
#include "store/maintenance.h"
#include "store/system_parameters.h"
#include "support/database_fixture.h"
#include "support/local_http_server.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Reply = LocalHttpServer::Reply;
using Request = LocalHttpServer::Request;

// "0 1 2" -> {"0", "1", "2"}
QStringList words(const char *text)
{
    // Splits on single spaces only.
    return QString::fromUtf8(text).split(QLatin1Char(' '));
}

MicroblogConfig configFor(const LocalHttpServer &server)
{
    // Every service address points at the same local server under its own prefix. Keys, secrets
    // and the redirect address are fixed, so request bodies can be compared byte for byte, and the
    // short time-outs keep a silent server from stalling a test.
    MicroblogConfig config;
    config.sinaApiBase = server.url(QStringLiteral("/sina"));
    config.sinaKey = QStringLiteral("3029476185");
    config.sinaSecret = QStringLiteral("sina-secret");
    config.sinaPostPath = QStringLiteral("/2/statuses/update.json");
    config.tencentApiBase = server.url(QStringLiteral("/tencent"));
    config.tencentKey = QStringLiteral("475219368");
    config.tencentSecret = QStringLiteral("tencent-secret");
    config.tencentClientIp = QStringLiteral("10.0.0.1");
    config.redirectUri = QStringLiteral("http://callback.example/api/callback.php");
    config.connectivityUrl = server.url(QStringLiteral("/alive"));
    config.noticeUrl = server.url(QStringLiteral("/notice"));
    config.downloadUrl = QStringLiteral("http://dl.example/");
    config.http.connectTimeoutMs = 2000;
    config.http.totalTimeoutMs = 3000;
    return config;
}

OAuthClient clientWith(const char *key, const char *secret, const char *token, int bearer)
{
    // An empty key or secret leaves the client without an application. Bearer 1 makes requests
    // carry the Authorization header; 0 leaves it out.
    OAuthClient client;
    client.setApplication(QString::fromUtf8(key), QString::fromUtf8(secret));
    client.setAccessToken(QString::fromUtf8(token));
    client.bearerFlag(bearer, true);
    return client;
}

// A request as the server saw it is what the client built, byte for byte.
TEST(CurlTransport, SendsTheBuiltRequestByteForByte)
{
    LocalHttpServer server;
    server.serve(QStringLiteral("/p"), QByteArray("{\"id\":1}"));
    CurlTransport transport;
    ParameterList list;
    addParameter(list, QStringLiteral("status"), QStringLiteral("今天 晴&好"));
    // An empty value is dropped by addParameter, so the form body holds only status and n.
    addParameter(list, QStringLiteral("empty"), QString());
    addParameter(list, QStringLiteral("n"), QStringLiteral("1"));

    struct Case {
        QString method;
        bool multipart;
        QByteArray body;
        QByteArray contentType;
    };
    const Case cases[] = {
        {QStringLiteral("POST"), false, formEncode(list), "application/x-www-form-urlencoded"},
        {QStringLiteral("POST"), true, multipartBody(list),
         "multipart/form-data; boundary=----------------------------fef99292ee00"},
        {QStringLiteral("GET"), false, QByteArray(), "application/x-www-form-urlencoded"},
    };
    EXPECT_EQ(formEncode(list), QByteArray("status=%E4%BB%8A%E5%A4%A9+%E6%99%B4%26%E5%A5%BD&n=1"));
    // One request per case: a form POST, a multipart POST and a GET without a body, each checked
    // as the server read it.
    for (const Case &c : cases) {
        const Response response = transport.send(buildRequest(server.url(QStringLiteral("/p")), c.method,
                                                              QStringLiteral("OAuth2 tok"), true, list, c.multipart));
        EXPECT_EQ(response.text, QStringLiteral("{\"id\":1}"));
        const Request seen = server.fullRequests().last();
        EXPECT_EQ(seen.method, c.method.toLatin1());
        EXPECT_EQ(seen.body, c.body) << c.method.toStdString();
        EXPECT_EQ(seen.header("User-Agent"), QByteArray("Brivox SDK v2"));
        EXPECT_EQ(seen.header("Authorization"), QByteArray("OAuth2 tok"));
        EXPECT_EQ(seen.header("Content-Type"), c.contentType);
        // The transport must send the body straight away rather than waiting on an "Expect"
        // exchange.
        EXPECT_FALSE(seen.hasHeader("Expect")) << "no pause before the body";
    }

    // Bearer flag on with no token: the header is still there, empty.
    transport.send(
        buildRequest(server.url(QStringLiteral("/p")), QStringLiteral("POST"), QString(), true, list, false));
    EXPECT_TRUE(server.fullRequests().last().hasHeader("Authorization"));
    EXPECT_EQ(server.fullRequests().last().header("Authorization"), QByteArray());
    transport.send(
        buildRequest(server.url(QStringLiteral("/p")), QStringLiteral("POST"), QString(), false, list, false));
    // With the flag off, the header is absent, not merely empty.
    EXPECT_FALSE(server.fullRequests().last().hasHeader("Authorization"));
}

// An independent parser (Python's email package) reads the same fields out of the multipart body.
TEST(CurlTransport, MultipartBodyParsesBackWithAnIndependentParser)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // Skips when no python3 is on the path.
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    ParameterList list;
    addParameter(list, QStringLiteral("status"), QStringLiteral("晨间日记 a&b=c"));
    addParameter(list, QStringLiteral("pic"), QString(), QByteArray("\x00\x01\xFF\r\n", 5), QStringLiteral("a.png"),
                 QStringLiteral("image/png"));
    const QByteArray body = multipartBody(list);
    // The body alone carries no Content-Type, so the script prepends one naming the boundary. It
    // then prints each part's name, file name, content type and payload in hex.
    const char script[] =
        "import sys, email, email.policy\n"
        "data = sys.stdin.buffer.read()\n"
        "head = b'Content-Type: multipart/form-data; boundary=----------------------------fef99292ee00\\r\\n\\r\\n'\n"
        "msg = email.message_from_bytes(head + data, policy=email.policy.HTTP)\n"
        "for part in msg.iter_parts():\n"
        "    payload = part.get_payload(decode=True)\n"
        "    print(part.get_param('name', header='content-disposition'), part.get_filename(),\n"
        "          part.get_content_type(), payload.hex())\n";
    QProcess process;
    process.start(python, {QStringLiteral("-c"), QString::fromLatin1(script)});
    ASSERT_TRUE(process.waitForStarted());
    process.write(body);
    process.closeWriteChannel();
    // Waits up to 20 seconds for the interpreter to finish.
    ASSERT_TRUE(process.waitForFinished(20000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QStringList lines = out.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << out.toStdString() << process.readAllStandardError().toStdString();
    // The text part has no file name and reads as text/plain; its payload is the raw UTF-8 of the
    // value.
    EXPECT_EQ(lines.at(0), QStringLiteral("status None text/plain ") +
                               QString::fromLatin1(QStringLiteral("晨间日记 a&b=c").toUtf8().toHex()));
    // The file part's bytes come back unchanged, including the CRLF inside them.
    EXPECT_EQ(lines.at(1), QStringLiteral("pic a.png image/png 0001ff0d0a"));
}

// The services send the code to the redirect address: without a setting of its own an
// installation uses it over https only.
TEST(Authorization, TheDefaultRedirectAddressIsHttps)
{
    // An empty folder, so the settings hold no redirect address of their own.
    QTemporaryDir folder;
    const MicroblogConfig config = MicroblogConfig::fromSettings(Settings::load(folder.path()));
    EXPECT_TRUE(config.redirectUri.startsWith(QLatin1String("https://"))) << config.redirectUri.toStdString();
    EXPECT_TRUE(config.redirectUri.endsWith(QLatin1String("/api/callback.php")));
}

TEST(Authorization, CodeAndTokenRepliesReadDefensively)
{
    bool found = false;
    // The first copy_code('...') wins; the second one is ignored.
    EXPECT_EQ(authorizationCodeOf(QStringLiteral("<script>copy_code('abc');copy_code('x')</script>"), &found),
              QStringLiteral("abc"));
    EXPECT_TRUE(found);
    // found tells whether the marker was there at all, even when no code could be read after it.
    EXPECT_EQ(authorizationCodeOf(QStringLiteral("copy_code('abc"), &found), QString());
    EXPECT_TRUE(found) << "the marker without its closing quote still ends the authorization";
    authorizationCodeOf(QStringLiteral("<html>login</html>"), &found);
    EXPECT_FALSE(found);

    struct SinaCase {
        const char *reply;
        const char *token;
        const char *uid;
    };
    // A Sina reply counts only when it has both access_token and uid, and the token is trimmed.
    // Errors, an empty reply or broken JSON give nothing.
    const SinaCase sina[] = {
        {R"({"access_token":" T1 ","remind_in":"157679999","expires_in":157679999,"uid":"12341234"})", "T1",
         "12341234"},
        {R"({"error":"invalid_grant","error_code":21325})", "", ""},
        {R"({"access_token":"T2"})", "", ""},
        {"", "", ""},
        {"\x01\xff{\"access_token\":\"", "", ""},
    };
    for (const SinaCase &c : sina) {
        const SinaTokenReply reply = parseSinaTokenReply(QString::fromUtf8(c.reply));
        EXPECT_EQ(reply.token, QString::fromUtf8(c.token)) << c.reply;
        EXPECT_EQ(reply.uid, QString::fromUtf8(c.uid)) << c.reply;
    }
    struct TencentCase {
        const char *reply;
        const char *token;
        const char *openId;
    };
    // Tencent replies are key=value pairs joined by "&". An openid at the very end, with no "&"
    // after it, reads as empty, while the token is still read.
    const TencentCase tencent[] = {
        {"access_token=AT&expires_in=604800&refresh_token=R&openid=OID&name=me&nick=x", "AT", "OID"},
        {"access_token=AT&expires_in=604800&openid=OID", "AT", ""},
        {"errorCode=1&errorMsg=bad", "", ""},
    };
    for (const TencentCase &c : tencent) {
        const TencentTokenReply reply = parseTencentTokenReply(QString::fromUtf8(c.reply));
        EXPECT_EQ(reply.token, QString::fromUtf8(c.token)) << c.reply;
        EXPECT_EQ(reply.openId, QString::fromUtf8(c.openId)) << c.reply;
    }
}

class ExchangeTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // Creates the tb_sys rows that the exchanges write to.
        ASSERT_TRUE(upgradeDatabase(*db, notifier));
    }
    QString parameter(const QString &code)
    {
        // Reads the value of one tb_sys parameter by its code.
        return scalar(QStringLiteral("select val from tb_sys where code=?"), {code});
    }
    LocalHttpServer server;
};

TEST_F(ExchangeTest, SinaCodeForTokenStoresTheAccountAndSwitchesSinaOn)
{
    server.serve(QStringLiteral("/sina/oauth2/access_token"),
                 QByteArray(R"({"access_token":"SINATOKEN","remind_in":"1","expires_in":1,"uid":"777"})"));
    MicroblogAccounts accounts(*db, notifier, configFor(server));
    accounts.setApplication(Service::Sina);
    // The code is sent as given, with its space turned into "+".
    EXPECT_TRUE(accounts.exchangeSina(QStringLiteral("CODE 1")));

    const Request seen = server.fullRequests().last();
    EXPECT_EQ(seen.method, QByteArray("POST"));
    // Every field goes into one form, with "-", "_" and "." percent-encoded as urlEncode does.
    EXPECT_EQ(seen.body,
              QByteArray("client_id=3029476185&client_secret=sina%2Dsecret&grant_type=authorization%5Fcode"
                         "&code=CODE+1&redirect_uri=http%3A%2F%2Fcallback%2Eexample%2Fapi%2Fcallback%2Ephp"));
    EXPECT_TRUE(seen.hasHeader("Authorization")) << "the Sina client keeps its bearer flag";
    EXPECT_EQ(parameter(ParameterCode::SinaAccessToken), QStringLiteral("SINATOKEN"));
    EXPECT_EQ(parameter(ParameterCode::SinaUid), QStringLiteral("777"));
    // Sina's flag is on and Tencent's is off in the send list.
    EXPECT_EQ(parameter(ParameterCode::SendList), QStringLiteral("1|0"));
    EXPECT_EQ(accounts.sina.accessToken(), QStringLiteral("SINATOKEN"));
    EXPECT_TRUE(notifier.messages.isEmpty());
}

TEST_F(ExchangeTest, TencentCodeForTokenIsAGetWithTheQueryAndStoresTheAccount)
{
    // Matches the path together with its query, since this exchange sends its fields in the
    // address.
    server.setHandler([](const Request &request) -> std::optional<Reply> {
        if (request.path.startsWith(QLatin1String("/tencent/cgi-bin/oauth2/access_token?")))
            return Reply{"access_token=TT&expires_in=604800&openid=OPEN&name=n"};
        return std::nullopt;
    });
    MicroblogAccounts accounts(*db, notifier, configFor(server));
    accounts.setApplication(Service::Tencent);
    EXPECT_TRUE(accounts.exchangeTencent(QStringLiteral("C")));
    const Request seen = server.fullRequests().last();
    EXPECT_EQ(seen.method, QByteArray("GET"));
    // The query fields come in this order, encoded like the Sina form.
    EXPECT_EQ(seen.path, QStringLiteral("/tencent/cgi-bin/oauth2/access_token?client_id=475219368&client_secret=tencent"
                                        "%2Dsecret&redirect_uri=http%3A%2F%2Fcallback%2Eexample%2Fapi%2Fcallback%2Ephp"
                                        "&grant_type=authorization%5Fcode&code=C"));
    EXPECT_FALSE(seen.hasHeader("Authorization")) << "Tencent takes its token as a parameter";
    EXPECT_EQ(parameter(ParameterCode::TencentAccessToken), QStringLiteral("TT"));
    EXPECT_EQ(parameter(ParameterCode::TencentOpenId), QStringLiteral("OPEN"));
    // Only Tencent's flag is on.
    EXPECT_EQ(parameter(ParameterCode::SendList), QStringLiteral("0|1"));
}

// A refused write of one parameter does not stop the other one nor the switch of the service,
// and the message of a refused token write shows the statement without the token.
TEST_F(ExchangeTest, ARefusedWriteLeavesTheOtherWrittenSwitchesOnAndHidesTheToken)
{
    server.serve(QStringLiteral("/sina/oauth2/access_token"),
                 QByteArray(R"({"access_token":"SINASECRET42","remind_in":"1","expires_in":1,"uid":"777"})"));
    server.setHandler([](const Request &request) -> std::optional<Reply> {
        if (request.path.startsWith(QLatin1String("/tencent/cgi-bin/oauth2/access_token?")))
            return Reply{"access_token=QQSECRET42&expires_in=604800&openid=OPEN&name=n"};
        return std::nullopt;
    });
    struct Case {
        Service service;
        const char *refused;
        const char *kept;
        const char *keptValue;
        const char *sendList;
        bool tokenRefused;
    };
    // Per these cases, codes 17 and 18 hold Sina's token and uid, 15 and 16 hold Tencent's token
    // and openid, and 19 holds the send list. Each case refuses one write and expects its partner
    // to be written.
    const Case cases[] = {
        {Service::Sina, "17", "18", "777", "1|0", true},
        {Service::Sina, "18", "17", "SINASECRET42", "1|0", false},
        {Service::Tencent, "16", "15", "QQSECRET42", "0|1", false},
        {Service::Tencent, "15", "16", "OPEN", "0|1", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refused);
        // Each case starts from blank values, both flags off and only its own trigger in place.
        exec(QStringLiteral("drop trigger if exists refuse_one"));
        exec(QStringLiteral("update tb_sys set val=' ' where code in ('15','16','17','18')"));
        exec(QStringLiteral("update tb_sys set val='0|0' where code='19'"));
        // The trigger aborts any update of the refused code, so the exchange sees a database error
        // for that write alone.
        exec(QStringLiteral("create trigger refuse_one before update on tb_sys when new.code='%1' "
                            "begin select raise(abort, 'write refused'); end")
                 .arg(QLatin1String(c.refused)));
        notifier.clear();
        MicroblogAccounts accounts(*db, notifier, configFor(server));
        accounts.setApplication(c.service);
        const bool bound = c.service == Service::Sina ? accounts.exchangeSina(QStringLiteral("C"))
                                                      : accounts.exchangeTencent(QStringLiteral("C"));
        // One refused write is enough for the exchange to report failure.
        EXPECT_FALSE(bound);
        EXPECT_EQ(parameter(QLatin1String(c.refused)), QStringLiteral(" "));
        EXPECT_EQ(parameter(QLatin1String(c.kept)), QLatin1String(c.keptValue)) << "the other write still happens";
        EXPECT_EQ(parameter(ParameterCode::SendList), QLatin1String(c.sendList)) << "and the service is switched on";
        // Exactly one message per exchange, carrying the database's error text.
        ASSERT_EQ(notifier.messages.size(), 1);
        const QString message = notifier.messages.first();
        EXPECT_TRUE(message.contains(QLatin1String("write refused"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QLatin1String("SECRET42"))) << message.toStdString();
        // When the token write is refused, its statement is shown with "***" in place of the
        // token.
        if (c.tokenRefused)
            EXPECT_TRUE(message.contains(
                QStringLiteral("[update tb_sys set val='***' where code='%1']").arg(QLatin1String(c.refused))))
                << message.toStdString();
    }
    // Otherwise the last case's trigger would stay in the database.
    exec(QStringLiteral("drop trigger refuse_one"));
}

TEST_F(ExchangeTest, FailedExchangesStoreNothing)
{
    // The Sina reply has an error_code and status 400.
    server.serve(QStringLiteral("/sina/oauth2/access_token"), Reply{R"({"error_code":21325})", 400});
    server.setHandler([](const Request &request) -> std::optional<Reply> {
        if (request.path.startsWith(QLatin1String("/tencent/")))
            return Reply{"access_token=TT&expires_in=604800&openid=OPEN"}; // openid last: no "&" after it
        return std::nullopt;
    });
    MicroblogAccounts accounts(*db, notifier, configFor(server));
    accounts.setApplication(Service::Sina);
    accounts.setApplication(Service::Tencent);
    EXPECT_FALSE(accounts.exchangeSina(QStringLiteral("C")));
    EXPECT_FALSE(accounts.exchangeTencent(QStringLiteral("C")));
    for (const QString &code : {ParameterCode::TencentAccessToken, ParameterCode::TencentOpenId,
                                ParameterCode::SinaAccessToken, ParameterCode::SinaUid})
        EXPECT_EQ(parameter(code), QStringLiteral(" "));
    // Failed exchanges switch no flag on.
    EXPECT_EQ(parameter(ParameterCode::SendList), QStringLiteral("0|0"));

    // Without an application nothing is sent at all.
    MicroblogAccounts bare(*db, notifier, configFor(server));
    const int before = static_cast<int>(server.requests().size());
    EXPECT_FALSE(bare.exchangeSina(QStringLiteral("C")));
    // The request count is unchanged, so nothing reached the server.
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_EQ(notifier.messages, QStringList{QStringLiteral("您未创建Oauth")});
    // Shown on the GUI thread after the worker's call, still under its own title.
    EXPECT_EQ(notifier.messageTitles, QStringList{QStringLiteral("Brivox")});
}

TEST_F(ExchangeTest, StoredAccountsLoadTrimmed)
{
    // Codes 17 and 18 are Sina's token and uid, stored here with spaces around them.
    exec(QStringLiteral("update tb_sys set val=' SINA ' where code='17'"));
    exec(QStringLiteral("update tb_sys set val='9 ' where code='18'"));
    MicroblogAccounts accounts(*db, notifier, configFor(server));
    accounts.loadStored();
    EXPECT_EQ(accounts.sinaToken, QStringLiteral("SINA"));
    EXPECT_EQ(accounts.sinaUid, QStringLiteral("9"));
    EXPECT_TRUE(accounts.isBound(Service::Sina));
    // Tencent's token is left at its single space.
    EXPECT_EQ(accounts.tencentToken, QString()) << "a single space reads as unbound";
    EXPECT_FALSE(accounts.isBound(Service::Tencent));
}

TEST(NoticeAndConnectivity, PageReadAsGbkWithFallbacks)
{
    LocalHttpServer server;
    MicroblogConfig config = configFor(server);
    // Unserved paths answer with a 404.
    EXPECT_FALSE(connectivityTest(config)) << "404 body 'not here' is only 8 characters";
    server.serve(QStringLiteral("/alive"), QByteArray("<html>hello</html>"));
    EXPECT_TRUE(connectivityTest(config));

    // An unserved notice address gives the built-in share id and the download tail, not the empty
    // result that a page without markers parses to.
    NoticePageData fallback = loadNoticePage(config, QString());
    EXPECT_EQ(fallback.defaultShareId, kBuiltInShareId);
    EXPECT_EQ(fallback.tails, QStringList{QStringLiteral("点击http://dl.example/免费下载Vintrel系统")});

    // The page is served in GBK and must be read as GBK for the markers to match.
    server.serve(
        QStringLiteral("/notice"),
        Reply{toGbk(QStringLiteral("x#默认分享id开始42#默认分享id结束#微博尾部开始甲#分享ID|乙#微博尾部结束"))});
    // A blank share id lets the page's own id fill the placeholder, and a tail without a
    // placeholder is kept as it is.
    const NoticePageData page = loadNoticePage(config, QStringLiteral(" "));
    EXPECT_EQ(page.defaultShareId, QStringLiteral("42"));
    EXPECT_EQ(page.tails, QStringList({QStringLiteral("甲42"), QStringLiteral("乙")}));
}

TEST(SentStateRules, MarkAsSentPerService)
{
    // Eleven states that include every value from 0 to 4.
    const QStringList before = words("0 1 2 3 4 1 0 0 0 0 0");
    QStringList sina = before;
    SentState::markAsSent(Service::Sina, sina);
    // For Sina, 1 turns 2 and 3 turns 4, while 0, 2 and 4 stay.
    EXPECT_EQ(sina, words("0 2 2 4 4 2 0 0 0 0 0"));
    QStringList tencent = before;
    SentState::markAsSent(Service::Tencent, tencent);
    // For Tencent, 1 turns 3 and 2 turns 4, while 0, 3 and 4 stay.
    EXPECT_EQ(tencent, words("0 3 4 3 4 3 0 0 0 0 0"));
}

class SentStateStore : public DatabaseTest
{
};

TEST_F(SentStateStore, LoadAndStoreTodayByPosition)
{
    const QString day = QStringLiteral("2026-12-13");
    // The day's rows are for items 11, 1, 4 and 6, plus one row for item 14 on the day before.
    exec(QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,fweibo) values (?,11,'h','3'),(?,1,'s',null),"
                        "(?,4,'i','2'),(?,6,'weather','4'),('2026-12-12',14,'d','2')"),
         {day, day, day, day});
    const StoreResult<QStringList> loaded = SentState::loadDay(*db, QDate(2026, 12, 13));
    ASSERT_TRUE(loaded.ok()) << loaded.failure().text().toStdString();
    // Item 11 is position 1 and item 4 is position 11, and item 1's null reads as "0". Item 6,
    // which has no position, and the other day's row are ignored.
    EXPECT_EQ(*loaded, words("3 0 0 0 0 0 0 0 0 0 2"));
    EXPECT_EQ(SentState::loadDay(*db, QDate(2026, 12, 11)).value(), SentState::noneSent()) << "a day without rows";

    const QStringList states = words("4 2 1 1 1 1 1 1 1 1 1");
    // storeDay updates fweibo on that day's existing rows by position and stamps opertime with the
    // given time.
    ASSERT_TRUE(
        SentState::storeDay(*db, QDate(2026, 12, 13), QDateTime(QDate(2026, 12, 13), QTime(9, 1)), states).ok());
    EXPECT_EQ(scalar(QStringLiteral("select fweibo from tb_cjrj where cjrjdate=? and dataid=11"), {day}),
              QStringLiteral("4"));
    EXPECT_EQ(scalar(QStringLiteral("select fweibo from tb_cjrj where cjrjdate=? and dataid=1"), {day}),
              QStringLiteral("2"));
    // The time is written as "yyyy-MM-dd hh:mm:ss".
    EXPECT_EQ(scalar(QStringLiteral("select opertime from tb_cjrj where cjrjdate=? and dataid=1"), {day}),
              QStringLiteral("2026-12-13 09:01:00"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_cjrj")), 5) << "rows are never created";
    EXPECT_EQ(scalar(QStringLiteral("select fweibo from tb_cjrj where dataid=14")), QStringLiteral("2"))
        << "other days untouched";
    EXPECT_TRUE(notifier.messages.isEmpty());
}

TEST_F(SentStateStore, AFailedWriteIsReportedAndStopsTheRest)
{
    // Items 11, 14 and 5 are positions 1, 3 and 4 of the day.
    exec(QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data) values ('2026-12-13',11,'h'),('2026-12-13',14,'d'),"
                        "('2026-12-13',5,'p')"));
    // The trigger aborts only the update of item 14.
    exec(QStringLiteral("create trigger no_dream before update on tb_cjrj when new.dataid=14 begin "
                        "select raise(abort,'refused'); end"));
    const QStringList states(11, QStringLiteral("1"));
    const StoreStatus stored =
        SentState::storeDay(*db, QDate(2026, 12, 13), QDateTime(QDate(2026, 12, 13), QTime(9, 0)), states);
    ASSERT_FALSE(stored.ok());
    const QString message = stored.failure().text();
    // The message names the connection, the step and the refused item, followed by the database
    // error in brackets.
    EXPECT_TRUE(message.startsWith(QStringLiteral("数据库连接1.更新晨间日记表微博发送情况.梦想失败[")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("refused")));
    // Position 1 was written before the failure and keeps its new value.
    EXPECT_EQ(scalar(QStringLiteral("select fweibo from tb_cjrj where dataid=11")), QStringLiteral("1"));
    EXPECT_EQ(scalar(QStringLiteral("select ifnull(fweibo,'none') from tb_cjrj where dataid=5")),
              QStringLiteral("none"))
        << "positions after the failure are not written";
}

// A posting run against a local service: what it was asked, the balloons and the pauses.
class PostingRun : public ::testing::Test
{
protected:
    PostingHooks hooks()
    {
        PostingHooks h;
        // Hands back a client with a new token and the bearer flag on, so later requests show
        // whether it was used.
        h.reauthorize = [this]() -> std::optional<OAuthClient> {
            ++reauthorizations;
            return clientWith("k", "s", "NEWTOKEN", 1);
        };
        // Records the milliseconds instead of waiting.
        h.pause = [this](int ms) { pauses.append(ms); };
        return h;
    }
    // The run's balloons into results and failures; no run here has a message to show.
    PostingOutcome noted(const PostingOutcome &outcome)
    {
        // Message notes fail the test, since every run here should end in result or failure
        // balloons only.
        for (const PostingNote &note : outcome.notes) {
            if (note.kind == PostingNote::Kind::Result)
                results.append(note.text);
            else if (note.kind == PostingNote::Kind::Failure)
                failures.append(note.text);
            else
                ADD_FAILURE() << "message " << note.text.toStdString();
        }
        return outcome;
    }
    // The "status" or "content" value of each post, in the order they arrived.
    QStringList posted(const QString &path, const QByteArray &field)
    {
        QStringList values;
        for (const Request &request : server.fullRequests()) {
            if (request.path != path)
                continue;
            // Body fields are split at "&" and decoded with "+" as a space before percent
            // decoding, so a piece holding "&" comes back whole.
            for (const QByteArray &pair : request.body.split('&')) {
                if (pair.startsWith(QByteArray(field + '=')))
                    values.append(QString::fromUtf8(
                        QByteArray::fromPercentEncoding(pair.mid(field.size() + 1).replace('+', ' '))));
            }
        }
        return values;
    }
    // Answers the posts at path with the replies in turn (the last one repeats).
    void answerInTurn(const QString &path, QList<QByteArray> replies)
    {
        // Shared, so every copy of the handler advances the same counter.
        auto turn = std::make_shared<int>(0);
        server.setHandler([path, replies, turn](const Request &request) -> std::optional<Reply> {
            if (request.path != path)
                return std::nullopt;
            // Clamps to the last reply, which then repeats for every later request.
            const int at = qMin<int>((*turn)++, static_cast<int>(replies.size()) - 1);
            return Reply{replies.at(at)};
        });
    }

    LocalHttpServer server;
    // Connect and total time-outs of 2 and 3 seconds.
    CurlTransport transport{HttpOptions{2000, 3000, 0}};
    RecordingNotifier notifier;
    QStringList results;
    QStringList failures;
    QList<int> pauses;
    int reauthorizations = 0;
    // The first piece holds a space and "&" to test that the text survives encoding.
    const QStringList pieces = {QStringLiteral("一 a&b"), QStringLiteral("二"), QStringLiteral("三")};
};

TEST_F(PostingRun, SinaPostsLastPieceFirstWithTheBearerToken)
{
    answerInTurn(QStringLiteral("/2/statuses/update.json"), {R"({"id":1})"});
    const SinaPostingJob job{pieces, clientWith("k", "s", "TOK", 1),
                             server.url(QStringLiteral("/2/statuses/update.json"))};
    const PostingOutcome outcome = noted(runSinaPosting(job, transport, hooks()));
    EXPECT_EQ(outcome.sent, 3);
    // Pieces go out last first.
    EXPECT_EQ(posted(QStringLiteral("/2/statuses/update.json"), "status"),
              QStringList({QStringLiteral("三"), QStringLiteral("二"), QStringLiteral("一 a&b")}));
    EXPECT_EQ(server.fullRequests().first().header("Authorization"), QByteArray("OAuth2 TOK"));
    EXPECT_EQ(results, QStringList{QStringLiteral("<p>新浪微博发送成功,共发送3条微博。</p>")});
    EXPECT_TRUE(failures.isEmpty());
    // One 5000 ms pause follows each Sina piece.
    EXPECT_EQ(pauses, QList<int>({5000, 5000, 5000}));
}

TEST_F(PostingRun, SinaErrorsByKind)
{
    struct Case {
        QByteArray firstReply;
        int sent;
        int failureBalloons;
        int reauthorizations;
        QList<int> pauses;
        const char *result;
    };
    const Case cases[] = {
        // A content error: failure balloon only; the next piece follows after twice the pause.
        {R"({"error":"repeated","error_code":20019})",
         2,
         1,
         0,
         {5000, 5000, 5000, 5000},
         "<p>新浪微博发送成功,共发送2条微博。</p>"},
        // Accepted and slow to appear: counted as sent, no failure.
        {R"({"error":"audit","error_code":20032})",
         3,
         0,
         0,
         {5000, 5000, 5000},
         "<p>新浪微博发送成功,共发送3条微博。</p>"},
        // Any other error asks for authorization again; the rest still go out with the new token.
        {R"({"error":"expired_token","error_code":21327})",
         2,
         1,
         1,
         {5000, 5000, 5000, 5000},
         "<p>新浪微博发送成功,共发送2条微博。</p>"},
        // Not JSON at all and no error_code: the service took it.
        {"\xff\xfe garbage", 3, 0, 0, {5000, 5000, 5000}, "<p>新浪微博发送成功,共发送3条微博。</p>"},
    };
    for (const Case &c : cases) {
        LocalHttpServer local;
        auto turn = std::make_shared<int>(0);
        // Only the first request gets the case's reply; every later one succeeds.
        local.setHandler([&c, turn](const Request &) -> std::optional<Reply> {
            return Reply{(*turn)++ == 0 ? c.firstReply : QByteArray(R"({"id":2})")};
        });
        results.clear();
        failures.clear();
        pauses.clear();
        reauthorizations = 0;
        // Each case has its own server, so the request count covers that case only.
        const SinaPostingJob job{pieces, clientWith("k", "s", "TOK", 1), local.url(QStringLiteral("/u"))};
        const PostingOutcome outcome = noted(runSinaPosting(job, transport, hooks()));
        EXPECT_EQ(outcome.sent, c.sent) << c.firstReply.constData();
        EXPECT_EQ(failures.size(), c.failureBalloons) << c.firstReply.constData();
        EXPECT_EQ(reauthorizations, c.reauthorizations) << c.firstReply.constData();
        EXPECT_EQ(pauses, c.pauses) << c.firstReply.constData();
        EXPECT_EQ(results, QStringList{QString::fromUtf8(c.result)}) << c.firstReply.constData();
        const QList<Request> seen = local.fullRequests();
        // Three requests for three pieces, so a piece that met an error is never sent again.
        ASSERT_EQ(seen.size(), 3);
        if (c.reauthorizations > 0) {
            // After re-authorization, the remaining pieces carry the new token.
            EXPECT_EQ(seen.last().header("Authorization"), QByteArray("OAuth2 NEWTOKEN"));
        }
    }
}

TEST_F(PostingRun, TencentSendsOnlyTheCurrentPieceWithTheTokenAsParameter)
{
    answerInTurn(QStringLiteral("/api/t/add"), {R"({"errcode":0,"msg":"ok","ret":0})"});
    const TencentPostingJob job{pieces, clientWith("475219368", "s", "TT", 0), server.url(QStringLiteral("/api/t/add")),
                                QStringLiteral("OPEN"), QStringLiteral("10.0.0.1")};
    const PostingOutcome outcome = noted(runTencentPosting(job, transport, hooks()));
    EXPECT_EQ(outcome.sent, 3);
    EXPECT_EQ(posted(QStringLiteral("/api/t/add"), "content"),
              QStringList({QStringLiteral("三"), QStringLiteral("二"), QStringLiteral("一 a&b")}));
    const Request first = server.fullRequests().first();
    EXPECT_FALSE(first.hasHeader("Authorization"));
    // Only the current piece goes as content. The key, token, openid and client address travel as
    // form fields, not in a header.
    EXPECT_EQ(first.body, QByteArray("oauth_consumer_key=475219368&access_token=TT&oauth_version=2%2Ea&scope=all"
                                     "&openid=OPEN&format=json&clientip=10%2E0%2E0%2E1&content=%E4%B8%89"));
    EXPECT_EQ(results, QStringList{QStringLiteral("<p>腾讯微博发送成功,共发送3条微博。</p>")});
    // Tencent pauses 1000 ms after each piece.
    EXPECT_EQ(pauses, QList<int>({1000, 1000, 1000}));
}

TEST_F(PostingRun, TencentErrorsByKind)
{
    const QByteArray ok = R"({"errcode":0,"msg":"ok","ret":0})";
    const QByteArray contentError = R"({"errcode":13,"msg":"repeated","ret":4,})"; // ":4,"
    const QByteArray authError = R"({"errcode":36,"msg":"token","ret":3,"x":1})";
    struct Case {
        QList<QByteArray> replies;
        int requests;
        int sent;
        int reauthorizations;
        QList<int> pauses;
        QStringList results;
    };
    // After a listed error, the run adds a 5000 ms pause before the usual 1000 ms one. With three
    // pieces that all fail, there are three requests and no result balloon.
    const Case cases[] = {
        // A listed error skips its piece.
        {{contentError, ok, ok},
         3,
         2,
         0,
         {5000, 1000, 1000, 1000},
         {QStringLiteral("<p>腾讯微博发送成功,共发送2条微博。</p>")}},
        // Any other error reopens the authorization and ends at once.
        {{ok, authError, ok}, 2, 1, 1, {1000}, {}},
        // More than three failures end with the failure balloon.
        {{contentError}, 3, 0, 0, {5000, 1000, 5000, 1000, 5000, 1000}, {}},
    };
    for (const Case &c : cases) {
        LocalHttpServer local;
        auto turn = std::make_shared<int>(0);
        const QList<QByteArray> replies = c.replies;
        local.setHandler([replies, turn](const Request &) -> std::optional<Reply> {
            return Reply{replies.at(qMin<int>((*turn)++, static_cast<int>(replies.size()) - 1))};
        });
        results.clear();
        pauses.clear();
        reauthorizations = 0;
        const TencentPostingJob job{pieces, clientWith("k", "s", "TT", 0), local.url(QStringLiteral("/a")),
                                    QStringLiteral("O"), QStringLiteral("1.2.3.4")};
        const PostingOutcome outcome = noted(runTencentPosting(job, transport, hooks()));
        EXPECT_EQ(local.fullRequests().size(), c.requests);
        EXPECT_EQ(outcome.sent, c.sent);
        EXPECT_EQ(reauthorizations, c.reauthorizations);
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_EQ(results, c.results);
    }

    // Four failures in a row: the fourth ends the run with the failure balloon.
    LocalHttpServer local;
    local.setHandler([contentError](const Request &) -> std::optional<Reply> { return Reply{contentError}; });
    results.clear();
    // Five pieces that all fail: the fourth failure stops the run, so the fifth is never sent.
    const TencentPostingJob job{words("1 2 3 4 5"), clientWith("k", "s", "TT", 0), local.url(QStringLiteral("/a")),
                                QStringLiteral("O"), QStringLiteral("1.2.3.4")};
    noted(runTencentPosting(job, transport, hooks()));
    EXPECT_EQ(local.fullRequests().size(), 4);
    EXPECT_EQ(results, QStringList{QStringLiteral("<p>腾讯微博发送失败,仅发送了0条微博:(</p>")});
}

// A client without its application sends nothing; the run says so as a message before the
// failure balloon, in the order the program shows them.
TEST_F(PostingRun, AClientWithoutApplicationIsAMessageNoteAndSendsNothing)
{
    answerInTurn(QStringLiteral("/u"), {R"({"id":1})"});
    // An empty key and secret leave the client without an application.
    const SinaPostingJob job{{QStringLiteral("一")}, clientWith("", "", "TOK", 1), server.url(QStringLiteral("/u"))};
    const PostingOutcome outcome = runSinaPosting(job, transport, hooks());
    const QList<PostingNote> expected = {
        {PostingNote::Kind::Message, QStringLiteral("您未创建Oauth"), QStringLiteral("Brivox")},
        {PostingNote::Kind::Failure, QStringLiteral("<p>新浪微博发送失败:(</p>"), QString()},
    };
    // The message comes before the failure balloon, and only the message carries a title.
    EXPECT_EQ(outcome.notes, expected);
    EXPECT_EQ(outcome.sent, 0);
    EXPECT_TRUE(server.fullRequests().isEmpty());
}

// A service that never answers costs one time-out per piece and ends with the failure balloons,
// never with a success.
TEST_F(PostingRun, ServerThatNeverAnswersEndsWithFailureBalloons)
{
    Reply silent;
    silent.body = "{}";
    // Sends no bytes and keeps the connection open, so each request ends by time-out.
    silent.sendBytes = 0;
    silent.holdOpen = true;
    server.serve(QStringLiteral("/u"), silent);
    // One-second connect and total time-outs keep the test short.
    CurlTransport quick(HttpOptions{1000, 1000, 0});
    const SinaPostingJob sina{{QStringLiteral("一")}, clientWith("k", "s", "T", 1), server.url(QStringLiteral("/u"))};
    const PostingOutcome sinaOutcome = noted(runSinaPosting(sina, quick, hooks()));
    EXPECT_EQ(sinaOutcome.sent, 0);
    // A time-out gives the failure balloon, never a result.
    EXPECT_EQ(failures, QStringList{QStringLiteral("<p>新浪微博发送失败:(</p>")});
    EXPECT_TRUE(results.isEmpty());
    EXPECT_EQ(reauthorizations, 0) << "no reply is no reason to authorize again";

    const TencentPostingJob tencent{pieces, clientWith("k", "s", "T", 0), server.url(QStringLiteral("/u")),
                                    QStringLiteral("O"), QStringLiteral("1")};
    // failures is not cleared here, but results is still empty, so Tencent's result is checked on
    // its own.
    const PostingOutcome tencentOutcome = noted(runTencentPosting(tencent, quick, hooks()));
    EXPECT_EQ(tencentOutcome.sent, 0);
    // Three time-outs end in the result balloon reporting 0 sent.
    EXPECT_EQ(results, QStringList{QStringLiteral("<p>腾讯微博发送失败,仅发送了0条微博:(</p>")});
    EXPECT_EQ(reauthorizations, 0);
}

} // namespace
