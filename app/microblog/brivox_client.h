#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

class Notifier;

// The microblog client: request parameters, their form and multipart encodings, and the OAuth2
// client that holds an application's key and secret and a user's access token. It never parses
// the services' replies; callers look for their markers in the response text.

struct ParameterItem {
    QString name;         // spaces included
    QByteArray fileData;  // empty for a plain parameter
    QString fileName;
    QString contentType;
    QString value;
};
using ParameterList = QVector<ParameterItem>;

// Appends a parameter. A name that is only spaces, or a plain parameter with an empty value,
// adds nothing. A file part without a file name or content type gets "upload.jpg" / "image/jpg".
void addParameter(ParameterList &list, const QString &name, const QString &value, const QByteArray &fileData = {},
                  const QString &fileName = {}, const QString &contentType = {});

// Letters and digits stay, a space becomes "+", every other UTF-8 byte becomes %XX (upper case).
QByteArray urlEncode(const QString &value);
// name=encoded value pairs joined by "&"; names lose their spaces, items with an empty name or
// value (file parts included) are left out.
QByteArray formEncode(const ParameterList &list);

inline constexpr char kMultipartBoundary[] = "----------------------------fef99292ee00";
QByteArray multipartBody(const ParameterList &list);

// "http://" in front of an address whose lower-cased text does not start with "http".
QString withHttpScheme(const QString &url);

struct HttpRequest {
    QByteArray method;
    QString url;
    QList<QPair<QByteArray, QByteArray>> headers;  // in the order they are set
    QByteArray body;
};

struct Response {
    QByteArray body;
    QString text;
    bool isEmpty() const { return body.isEmpty() && text.isEmpty(); }
};

// The request the client sends: method (GET when empty), User-Agent, the Authorization header
// when the bearer flag is on (even with an empty value), a body only for POST, Content-Type
// always (form encoding also for GET).
HttpRequest buildRequest(const QString &url, const QString &method, const QString &authorization, bool bearer,
                         const ParameterList &list, bool multipart);

// Sends one request synchronously with time-outs; a failed transfer gives an empty Response.
class HttpTransport
{
public:
    virtual ~HttpTransport() = default;
    virtual Response send(const HttpRequest &request) = 0;
};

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

private:
    QString key_;
    QString secret_;
    QString token_;
    int bearer_ = 1;
};
