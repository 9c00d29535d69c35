#pragma once

#include "microblog/api_transport.h"

#include <QString>

class Notifier;

// The OAuth2 client of one service: the application's key and secret and the user's access
// token, and the API calls made with them.
class OAuthClient
{
public:
    // 1 when both are non-empty and stored, else 0 and nothing changes.
    int setApplication(const QString &key, const QString &secret);
    int setAccessToken(const QString &token);
    QString accessToken() const { return token_; }
    // 1 gives the secret, any other selector the key.
    QString keyOrSecret(int selector) const { return selector == 1 ? secret_ : key_; }
    void reset();
    // Sets the flag when set is true; returns the current value.
    int bearerFlag(int value = 0, bool set = false);

    // Mode 1: a plain request (POST when no method is given) without authorization or multipart.
    // Mode 2: with "OAuth2 <token>" as the authorization. Without an application the call shows
    // "您未创建Oauth" and sends nothing; another mode sends nothing either.
    Response callApi(const QString &url, int mode, const QString &method, const ParameterList &list, bool multipart,
                     HttpTransport &transport, Notifier &notifier) const;
    // The same call for any thread: a missing application comes back in the response
    // (noApplication) instead of being shown.
    Response call(const QString &url, int mode, const QString &method, const ParameterList &list, bool multipart,
                  HttpTransport &transport) const;
    // What a call without an application shows, under its own title.
    static QString noApplicationText();
    static QString noApplicationTitle();

private:
    QString key_;
    QString secret_;
    QString token_;
    int bearer_ = 1;
};
