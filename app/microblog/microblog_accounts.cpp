/*
 * Builds the service addresses from settings, sends HTTP requests through curl, tests the
 * connection and fetches the notice page, and keeps the two microblog accounts. The account fields
 * are read from system parameters by loadStored, put into each service's OAuth client by
 * setApplication and applyToken, and replaced by exchange. exchange sends an authorization code
 * with the application key and secret to the token address on a worker thread, parses the reply
 * into the fields and the client, then stores both values and switches the service on in the send
 * list.
 */
#include "microblog/microblog_accounts.h"

#include "common/async.h"
#include "common/notifier.h"
#include "common/settings.h"
#include "common/text_util.h"
#include "common/textcodec.h"
#include "store/store_result.h"
#include "store/system_parameters.h"

namespace {

QString joined(const QString &base, const QString &path)
{
    QString left = base;
    while (left.endsWith(QLatin1Char('/')))
        left.chop(1);
    if (path.startsWith(QLatin1Char('/')))
        return left + path;
    return left + QLatin1Char('/') + path;
}

} // namespace

// Only the string fields are read here; config.http keeps its default value.
MicroblogConfig MicroblogConfig::fromSettings(const Settings &settings)
{
    MicroblogConfig config;
    config.sinaApiBase = settings.value(QStringLiteral("sina/api_base"));
    config.sinaKey = settings.value(QStringLiteral("sina/app_key"));
    config.sinaSecret = settings.value(QStringLiteral("sina/app_secret"));
    config.sinaPostPath = settings.value(QStringLiteral("sina/post_path"));
    config.tencentApiBase = settings.value(QStringLiteral("tencent/api_base"));
    config.tencentKey = settings.value(QStringLiteral("tencent/app_key"));
    config.tencentSecret = settings.value(QStringLiteral("tencent/app_secret"));
    config.tencentClientIp = settings.value(QStringLiteral("tencent/client_ip"));
    config.redirectUri = settings.value(QStringLiteral("oauth/redirect_uri"));
    config.connectivityUrl = settings.value(QStringLiteral("web/connectivity_url"));
    config.noticeUrl = settings.value(QStringLiteral("web/notice_url"));
    config.downloadUrl = settings.value(QStringLiteral("web/download_url"));
    return config;
}

namespace {

// Services that know neither parameter ignore them (RFC 6749 3.1: unrecognized parameters
// are ignored); those that do bind the code to this request.
QString stateAndChallenge(const AuthorizationRequest &request)
{
    // state and codeChallenge are URL-encoded, and the challenge method is always named S256.
    return QStringLiteral("&state=") + QString::fromLatin1(urlEncode(request.state)) +
           QStringLiteral("&code_challenge=") + QString::fromLatin1(urlEncode(request.codeChallenge)) +
           QStringLiteral("&code_challenge_method=S256");
}

} // namespace

QString MicroblogConfig::sinaAuthorizeUrl(const AuthorizationRequest &request) const
{
    // client_id and the key go in as they are; only the redirect address and the state fields are
    // URL-encoded.
    return joined(sinaApiBase, QStringLiteral("/oauth2/authorize")) + QStringLiteral("?client_id=") + sinaKey +
           QStringLiteral("&redirect_uri=") + QString::fromLatin1(urlEncode(redirectUri)) +
           QStringLiteral("&response_type=code") + stateAndChallenge(request);
}

QString MicroblogConfig::sinaTokenUrl() const
{
    return joined(sinaApiBase, QStringLiteral("/oauth2/access_token"));
}

QString MicroblogConfig::sinaPostUrl() const
{
    // The post path comes from settings and is joined like the fixed paths.
    return joined(sinaApiBase, sinaPostPath);
}

QString MicroblogConfig::tencentAuthorizeUrl(const AuthorizationRequest &request) const
{
    return joined(tencentApiBase, QStringLiteral("/cgi-bin/oauth2/authorize")) + QStringLiteral("?client_id=") +
           tencentKey + QStringLiteral("&response_type=code&redirect_uri=") +
           QString::fromLatin1(urlEncode(redirectUri)) + stateAndChallenge(request);
}

QString MicroblogConfig::tencentTokenUrl() const
{
    return joined(tencentApiBase, QStringLiteral("/cgi-bin/oauth2/access_token"));
}

QString MicroblogConfig::tencentPostUrl() const
{
    return joined(tencentApiBase, QStringLiteral("/api/t/add"));
}

Response CurlTransport::send(const HttpRequest &request)
{
    // A failed transfer returns a default Response with empty body and text. The HTTP status is
    // not looked at, so an error page's body comes back as text.
    const HttpResponse reply = httpSend(request.method, request.url, request.headers, request.body, options_);
    Response response;
    if (!reply.ok)
        return response;
    response.body = reply.body;
    response.text = QString::fromUtf8(reply.body);
    return response;
}

bool connectivityTest(const MicroblogConfig &config)
{
    // The windows stay alive meanwhile; a program that ends meanwhile has no connection.
    const std::optional<HttpResponse> reply = Async::runAndWait(
        [url = config.connectivityUrl, http = config.http] { return httpGet(url, http); }, &Async::unwaitedPool());
    // runAndWait yields nothing when the program ends while waiting, which counts as no
    // connection.
    if (!reply || !reply->ok)
        return false;
    // The answer must be longer than 9 characters once read as UTF-8: 10 characters pass, while an
    // empty answer or one of 9 characters fails.
    return QString::fromUtf8(reply->body).size() > 9;
}

NoticePageData loadNoticePage(const MicroblogConfig &config, const QString &userShareId)
{
    // The request runs on the calling thread. The page is read as GBK, and a page that could not
    // be fetched reaches the parser as empty text.
    const HttpResponse reply = httpGet(config.noticeUrl, config.http);
    // An error page is no notice page: it falls back like an unreachable one.
    const QString page = reply.ok && reply.status < 400 ? fromGbk(reply.body) : QString();
    return parseNoticePage(page, userShareId, config.downloadUrl);
}

MicroblogAccounts::MicroblogAccounts(Database &database, Notifier &notifier, MicroblogConfig config)
    : database_(database), notifier_(notifier), config_(std::move(config))
{
}

void MicroblogAccounts::loadStored()
{
    SystemParameters parameters(database_);
    // Each failed read is reported through the notifier.
    tencentToken = reportedValue(parameters.read(ParameterCode::TencentAccessToken), notifier_);
    tencentOpenId = reportedValue(parameters.read(ParameterCode::TencentOpenId), notifier_);
    sinaToken = reportedValue(parameters.read(ParameterCode::SinaAccessToken), notifier_);
    sinaUid = reportedValue(parameters.read(ParameterCode::SinaUid), notifier_);
}

void MicroblogAccounts::setApplication(Service service)
{
    if (service == Service::Sina) {
        sina.setApplication(config_.sinaKey, config_.sinaSecret);
    } else {
        tencent.setApplication(config_.tencentKey, config_.tencentSecret);
        // Only Tencent's client also gets bearerFlag(0, true) after its application is set.
        tencent.bearerFlag(0, true);
    }
}

void MicroblogAccounts::applyToken(Service service)
{
    if (service == Service::Sina)
        sina.setAccessToken(sinaToken);
    else
        tencent.setAccessToken(tencentToken);
}

bool MicroblogAccounts::isBound(Service service) const
{
    // An ID without a token, or a token without an ID, counts as unbound.
    return service == Service::Sina ? !sinaUid.isEmpty() && !sinaToken.isEmpty()
                                    : !tencentOpenId.isEmpty() && !tencentToken.isEmpty();
}

bool MicroblogAccounts::exchangeSina(const QString &code, const QString &codeVerifier)
{
    return exchange(Service::Sina, code, codeVerifier);
}

bool MicroblogAccounts::exchangeTencent(const QString &code, const QString &codeVerifier)
{
    return exchange(Service::Tencent, code, codeVerifier);
}

bool MicroblogAccounts::exchange(Service service, const QString &code, const QString &codeVerifier)
{
    const bool isSina = service == Service::Sina;
    // The lambda below captures client by value, so the worker thread calls on its own copy. The
    // token reaches this client only after the wait.
    OAuthClient &client = isSina ? sina : tencent;
    // The same fields for both; Tencent wants the address before the grant, and a GET with the
    // fields in the query.
    ParameterList list;
    addParameter(list, QStringLiteral("client_id"), isSina ? config_.sinaKey : config_.tencentKey);
    addParameter(list, QStringLiteral("client_secret"), isSina ? config_.sinaSecret : config_.tencentSecret);
    if (!isSina)
        addParameter(list, QStringLiteral("redirect_uri"), config_.redirectUri);
    addParameter(list, QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    addParameter(list, QStringLiteral("code"), code);
    if (isSina)
        addParameter(list, QStringLiteral("redirect_uri"), config_.redirectUri);
    // Sina's list keeps the order client_id, client_secret, grant_type, code, redirect_uri;
    // Tencent's puts redirect_uri before grant_type.
    addParameter(list, QStringLiteral("code_verifier"), codeVerifier); // nothing when empty
    // Sina passes an empty method string with the list as body; Tencent passes GET with the list
    // form-encoded in the query and an empty body.
    const QString url = isSina ? config_.sinaTokenUrl()
                               : config_.tencentTokenUrl() + QLatin1Char('?') + QString::fromLatin1(formEncode(list));
    const QString method = isSina ? QString() : QStringLiteral("GET");
    const ParameterList body = isSina ? list : ParameterList();

    // The windows stay alive while the service answers; a program that ends meanwhile binds
    // nothing.
    const std::optional<Response> response = Async::runAndWait(
        [client, url, method, body, http = config_.http] {
            CurlTransport transport(http);
            return client.call(url, 1, method, body, false, transport);
        },
        &Async::unwaitedPool());
    // The missing-application message is shown, but the reply is still parsed below.
    if (response && response->noApplication)
        notifier_.message(OAuthClient::noApplicationText(), Notifier::Icon::Error, OAuthClient::noApplicationTitle());
    // A program that ended during the wait leaves the reply empty here.
    const QString reply = response ? response->text : QString();

    QString token;
    QString id;
    if (isSina) {
        const SinaTokenReply parsed = parseSinaTokenReply(reply);
        // Whatever the parser returns replaces the account fields and the client's token, even
        // empty values. When either value is empty the method returns false before anything is
        // written or switched on.
        token = sinaToken = parsed.token;
        id = sinaUid = parsed.uid;
    } else {
        const TencentTokenReply parsed = parseTencentTokenReply(reply);
        id = tencentOpenId = parsed.openId;
        token = tencentToken = parsed.token;
    }
    client.setAccessToken(token);
    if (token.isEmpty() || id.isEmpty())
        return false;
    // Both are written whatever becomes of the first (each failure has its message), and the
    // service is switched on: the account is bound for this run in any case.
    SystemParameters parameters(database_);
    const auto write = [&](const QString &code, const QString &value, const QString &name) {
        return reported(parameters.write(code, value, name), notifier_);
    };
    // The write order differs per service: Sina writes the token, then the UID; Tencent writes the
    // OpenId, then the token.
    const bool firstStored = isSina ? write(ParameterCode::SinaAccessToken, token, QStringLiteral("新浪AccessToken"))
                                    : write(ParameterCode::TencentOpenId, id, QStringLiteral("腾讯OpenId"));
    const bool secondStored = isSina
                                  ? write(ParameterCode::SinaUid, id, QStringLiteral("新浪UId"))
                                  : write(ParameterCode::TencentAccessToken, token, QStringLiteral("腾讯AccessToken"));
    const bool stored = firstStored && secondStored;
    // The service is switched on even when a write failed. The return value reports only whether
    // both writes succeeded.
    switchService(service, true);
    return stored;
}

void MicroblogAccounts::switchService(Service service, bool on)
{
    SystemParameters parameters(database_);
    // A failed read is reported, and whatever value it gives is passed on to writeFlag unchanged.
    const QString current = reportedValue(parameters.read(ParameterCode::SendList), notifier_);
    // writeFlag sets flag 1 of the send list for Sina and flag 3 for Tencent, to '1' for on and
    // '0' for off. A failed write is reported.
    reported(parameters.writeFlag(ParameterCode::SendList, current, service == Service::Sina ? 1 : 3,
                                  on ? QLatin1Char('1') : QLatin1Char('0'), QStringLiteral("发送微博列表")),
             notifier_);
}
