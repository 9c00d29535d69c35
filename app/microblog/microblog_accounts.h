#pragma once

#include "common/http.h"
#include "microblog/api_transport.h"
#include "microblog/composition.h"
#include "microblog/oauth_client.h"
#include "microblog/replies.h"

#include <QString>
#include <functional>

class Database;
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

// A page of more than nine characters from the well-known address means the network is there.
// On the GUI thread the windows stay alive while it waits.
bool connectivityTest(const MicroblogConfig &config);

// Reads the notice page (GBK), waiting for it on the calling thread, and takes the post tails and
// the default share ID from it; an unreadable page gives the built-in values.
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
    // The call goes out with the configuration's HTTP options; the windows stay alive meanwhile.
    bool exchangeSina(const QString &code, const QString &codeVerifier = {});
    bool exchangeTencent(const QString &code, const QString &codeVerifier = {});

    // Flag 1 (Sina) or 3 (Tencent) of the send list.
    void switchService(Service service, bool on);

    OAuthClient sina;
    OAuthClient tencent;
    QString sinaToken;
    QString sinaUid;
    QString tencentToken;
    QString tencentOpenId;

private:
    bool exchange(Service service, const QString &code, const QString &codeVerifier);

    Database &database_;
    Notifier &notifier_;
    MicroblogConfig config_;
};
