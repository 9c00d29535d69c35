/*
 * Holds one service's application key, secret, access token and bearer flag, and turns an API call
 * into an HttpRequest for the given transport. call() returns a Response flagged noApplication
 * without sending when the key or the secret is empty; callApi() also shows that message through
 * the notifier. The setters refuse empty values and report 1 or 0.
 */
#include "microblog/oauth_client.h"

#include "common/notifier.h"

int OAuthClient::setApplication(const QString &key, const QString &secret)
{
    if (key.isEmpty() || secret.isEmpty())
        return 0;
    key_ = key;
    secret_ = secret;
    return 1;
}

int OAuthClient::setAccessToken(const QString &token)
{
    if (token.isEmpty())
        return 0;
    token_ = token;
    return 1;
}

void OAuthClient::reset()
{
    key_.clear();
    secret_.clear();
    token_.clear();
    // The bearer flag returns to its default 1, not 0.
    bearer_ = 1;
}

int OAuthClient::bearerFlag(int value, bool set)
{
    if (set)
        bearer_ = value;
    return bearer_;
}

Response OAuthClient::callApi(const QString &url, int mode, const QString &method, const ParameterList &list,
                              bool multipart, HttpTransport &transport, Notifier &notifier) const
{
    const Response response = call(url, mode, method, list, multipart, transport);
    if (response.noApplication)
        notifier.message(noApplicationText(), Notifier::Icon::Error, noApplicationTitle());
    return response;
}

Response OAuthClient::call(const QString &url, int mode, const QString &method, const ParameterList &list,
                           bool multipart, HttpTransport &transport) const
{
    if (key_.isEmpty() || secret_.isEmpty()) {
        Response nothing;
        nothing.noApplication = true;
        return nothing;
    }
    if (mode == 1) {
        const QString post = method.isEmpty() ? QStringLiteral("POST") : method;
        // Mode 1 never sends authorization or multipart, whatever multipart says; bearer_ == 1
        // goes through to buildRequest.
        return transport.send(buildRequest(url, post, QString(), bearer_ == 1, list, false));
    }
    if (mode == 2) {
        // An empty token sends no authorization at all rather than "OAuth2 " alone.
        const QString authorization = token_.isEmpty() ? QString() : QStringLiteral("OAuth2 ") + token_;
        return transport.send(buildRequest(url, method, authorization, bearer_ == 1, list, multipart));
    }
    // Any other mode returns an empty Response without sending, which callers cannot tell apart
    // from a failed transfer.
    return {};
}

QString OAuthClient::noApplicationText()
{
    return QStringLiteral("您未创建Oauth");
}

QString OAuthClient::noApplicationTitle()
{
    return QStringLiteral("Brivox");
}
