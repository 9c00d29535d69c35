#include "microblog/microblog_accounts.h"

#include "common/notifier.h"
#include "common/settings.h"
#include "common/text_util.h"
#include "common/textcodec.h"
#include "store/store_result.h"
#include "store/system_parameters.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Enough for both posting runs, the notice page and the calls waited for, with room for runs
// that were abandoned and have not yet given up.
constexpr int kMicroblogThreadCount = 16;

QString joined(const QString &base, const QString &path)
{
    QString left = base;
    while (left.endsWith(QLatin1Char('/')))
        left.chop(1);
    if (path.startsWith(QLatin1Char('/')))
        return left + path;
    return left + QLatin1Char('/') + path;
}

// Keeps what a call on a worker wanted to show, so the GUI thread can show it afterwards.
class CollectingNotifier : public Notifier
{
public:
    void message(const QString &text, Icon icon = Icon::None, const QString &title = QString()) override
    {
        messages.append({text, icon, title});
    }
    bool question(const QString &, const QString &) override { return false; }
    void balloon(const QString &, const QString &, QWidget *, std::optional<QPoint>) override {}
    void replayTo(Notifier &notifier) const
    {
        for (const auto &[text, icon, title] : messages)
            notifier.message(text, icon, title);
    }
    struct Message {
        QString text;
        Icon icon;
        QString title;
    };
    QList<Message> messages;
};

} // namespace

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
    return QStringLiteral("&state=") + QString::fromLatin1(urlEncode(request.state)) +
           QStringLiteral("&code_challenge=") + QString::fromLatin1(urlEncode(request.codeChallenge)) +
           QStringLiteral("&code_challenge_method=S256");
}

} // namespace

QString MicroblogConfig::sinaAuthorizeUrl(const AuthorizationRequest &request) const
{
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
    const HttpResponse reply = httpSend(request.method, request.url, request.headers, request.body, options_);
    Response response;
    if (!reply.ok)
        return response;
    response.body = reply.body;
    response.text = QString::fromUtf8(reply.body);
    return response;
}

QThreadPool &microblogThreads()
{
    // Never destroyed: its destructor would wait for the runs still in flight, and quitting must
    // not wait on the network. Their transfers are cancelled; the process ends them with itself.
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(kMicroblogThreadCount);
        return threads;
    }();
    return *pool;
}

void runKeepingEventsFlowing(const std::function<void()> &work, const std::shared_ptr<std::atomic<bool>> &cancel)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    // The watcher reports through this thread's events, so a finish before the loop runs is
    // not lost.
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    QFuture<void> done = QtConcurrent::run(&microblogThreads(), work);
    watcher.setFuture(done);
    loop.exec();
    // The work holds the caller's data, so it is waited for; a loop that ended before it means
    // the program is ending, and then its transfer gives up at once.
    if (!done.isFinished() && cancel)
        cancel->store(true);
    done.waitForFinished();
}

bool connectivityTest(const MicroblogConfig &config)
{
    HttpResponse reply;
    runKeepingEventsFlowing([&] { reply = httpGet(config.connectivityUrl, config.http); }, config.http.cancel);
    if (!reply.ok)
        return false;
    return QString::fromUtf8(reply.body).size() > 9;
}

NoticePageData loadNoticePage(const MicroblogConfig &config, const QString &userShareId)
{
    HttpResponse reply;
    runKeepingEventsFlowing([&] { reply = httpGet(config.noticeUrl, config.http); }, config.http.cancel);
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
    return service == Service::Sina ? !sinaUid.isEmpty() && !sinaToken.isEmpty()
                                    : !tencentOpenId.isEmpty() && !tencentToken.isEmpty();
}

bool MicroblogAccounts::exchangeSina(const QString &code, HttpTransport &transport, const QString &codeVerifier)
{
    ParameterList list;
    addParameter(list, QStringLiteral("client_id"), config_.sinaKey);
    addParameter(list, QStringLiteral("client_secret"), config_.sinaSecret);
    addParameter(list, QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    addParameter(list, QStringLiteral("code"), code);
    addParameter(list, QStringLiteral("redirect_uri"), config_.redirectUri);
    addParameter(list, QStringLiteral("code_verifier"), codeVerifier); // nothing when empty
    Response response;
    CollectingNotifier later;
    runKeepingEventsFlowing(
        [&] { response = sina.callApi(config_.sinaTokenUrl(), 1, QString(), list, false, transport, later); },
        config_.http.cancel);
    later.replayTo(notifier_);
    const SinaTokenReply reply = parseSinaTokenReply(response.text);
    sinaToken = reply.token;
    sinaUid = reply.uid;
    sina.setAccessToken(sinaToken);
    if (sinaToken.isEmpty() || sinaUid.isEmpty())
        return false;
    // Both are written whatever becomes of the first (each failure has its message), and the
    // service is switched on: the account is bound for this run in any case.
    SystemParameters parameters(database_);
    const bool tokenStored = reported(
        parameters.write(ParameterCode::SinaAccessToken, sinaToken, QStringLiteral("新浪AccessToken")), notifier_);
    const bool uidStored =
        reported(parameters.write(ParameterCode::SinaUid, sinaUid, QStringLiteral("新浪UId")), notifier_);
    switchService(Service::Sina, true);
    return tokenStored && uidStored;
}

bool MicroblogAccounts::exchangeTencent(const QString &code, HttpTransport &transport, const QString &codeVerifier)
{
    ParameterList list;
    addParameter(list, QStringLiteral("client_id"), config_.tencentKey);
    addParameter(list, QStringLiteral("client_secret"), config_.tencentSecret);
    addParameter(list, QStringLiteral("redirect_uri"), config_.redirectUri);
    addParameter(list, QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    addParameter(list, QStringLiteral("code"), code);
    addParameter(list, QStringLiteral("code_verifier"), codeVerifier); // nothing when empty
    const QString url = config_.tencentTokenUrl() + QLatin1Char('?') + QString::fromLatin1(formEncode(list));
    Response response;
    CollectingNotifier later;
    runKeepingEventsFlowing(
        [&] { response = tencent.callApi(url, 1, QStringLiteral("GET"), {}, false, transport, later); },
        config_.http.cancel);
    later.replayTo(notifier_);
    const TencentTokenReply reply = parseTencentTokenReply(response.text);
    tencentOpenId = reply.openId;
    tencentToken = reply.token;
    tencent.setAccessToken(tencentToken);
    if (tencentToken.isEmpty() || tencentOpenId.isEmpty())
        return false;
    SystemParameters parameters(database_);
    const bool openIdStored = reported(
        parameters.write(ParameterCode::TencentOpenId, tencentOpenId, QStringLiteral("腾讯OpenId")), notifier_);
    const bool tokenStored =
        reported(parameters.write(ParameterCode::TencentAccessToken, tencentToken, QStringLiteral("腾讯AccessToken")),
                 notifier_);
    switchService(Service::Tencent, true);
    return openIdStored && tokenStored;
}

void MicroblogAccounts::switchService(Service service, bool on)
{
    SystemParameters parameters(database_);
    const QString current = reportedValue(parameters.read(ParameterCode::SendList), notifier_);
    reported(parameters.writeFlag(ParameterCode::SendList, current, service == Service::Sina ? 1 : 3,
                                  on ? QLatin1Char('1') : QLatin1Char('0'), QStringLiteral("发送微博列表")),
             notifier_);
}
