#pragma once

#include "common/http.h"
#include "microblog/api_transport.h"
#include "microblog/composition.h"
#include "microblog/oauth_client.h"
#include "microblog/replies.h"

#include <QString>
#include <functional>

class Database;
class QThreadPool;
class Notifier;
class Settings;

// Where the microblog traffic goes and with which application credentials: every address and
// secret comes from vintrel.ini, so tests and installations can point them elsewhere.
struct MicroblogConfig {
    QString sinaApiBase;
    QString sinaKey;
    QString sinaSecret;
    QString sinaPostPath;
    QString tencentApiBase;
    QString tencentKey;
    QString tencentSecret;
    QString tencentClientIp;
    QString redirectUri;
    QString connectivityUrl;
    QString noticeUrl;
    QString downloadUrl;
    HttpOptions http;

    static MicroblogConfig fromSettings(const Settings &settings);

    // The authorization page with the request's state and PKCE challenge after the query the
    // service defines.
    QString sinaAuthorizeUrl(const AuthorizationRequest &request) const;
    QString sinaTokenUrl() const;
    QString sinaPostUrl() const;
    QString tencentAuthorizeUrl(const AuthorizationRequest &request) const;
    QString tencentTokenUrl() const;
    QString tencentPostUrl() const;
};

// Sends the client's requests with libcurl, byte for byte as built, within the time-outs. The
// reply text is the body read as UTF-8, whatever the status; a failed transfer gives an empty
// Response.
class CurlTransport : public HttpTransport
{
public:
    explicit CurlTransport(HttpOptions options = {}) : options_(options) {}
    Response send(const HttpRequest &request) override;

private:
    HttpOptions options_;
};

// The threads of the microblog's network calls. A pool of its own: a call that hangs until its
// time-out must not hold back the others, as it would among the few threads of the global pool.
// Whatever still runs when the program ends has had its transfer cancelled; nothing waits for it.
QThreadPool &microblogThreads();

// Runs work to its end. On the GUI thread it runs on a microblog thread while a local event loop
// keeps the windows painted; elsewhere it simply runs. When the program leaves its event loop
// meanwhile, cancel (the flag of the work's transfers) is set so that the end comes at once.
void runKeepingEventsFlowing(const std::function<void()> &work, const std::shared_ptr<std::atomic<bool>> &cancel = {});

// A page of more than nine characters from the well-known address means the network is there.
bool connectivityTest(const MicroblogConfig &config);

// Reads the notice page (GBK) and takes the post tails and the default share ID from it; an
// unreadable page gives the built-in values.
NoticePageData loadNoticePage(const MicroblogConfig &config, const QString &userShareId);

// The bound accounts (copies of parameters 15 to 18), the two OAuth clients and the token
// exchanges that fill them.
class MicroblogAccounts
{
public:
    MicroblogAccounts(Database &database, Notifier &notifier, MicroblogConfig config);

    const MicroblogConfig &config() const { return config_; }
    void setConfig(const MicroblogConfig &config) { config_ = config; }

    // Parameters 15 to 18 into memory, trimmed (a single space reads as unbound).
    void loadStored();

    // Key and secret of the service into its client; Tencent takes its token as a parameter,
    // never in a header.
    void setApplication(Service service);
    // The in-memory token of the service into its client (an empty one is ignored).
    void applyToken(Service service);
    bool isBound(Service service) const;

    // Exchange an authorization code for the token; true when the account is bound now. The
    // PKCE verifier of the authorization goes with the code when there is one.
    bool exchangeSina(const QString &code, HttpTransport &transport, const QString &codeVerifier = {});
    bool exchangeTencent(const QString &code, HttpTransport &transport, const QString &codeVerifier = {});

    // Flag 1 (Sina) or 3 (Tencent) of the send list.
    void switchService(Service service, bool on);

    OAuthClient sina;
    OAuthClient tencent;
    QString sinaToken;
    QString sinaUid;
    QString tencentToken;
    QString tencentOpenId;

private:
    Database &database_;
    Notifier &notifier_;
    MicroblogConfig config_;
};
