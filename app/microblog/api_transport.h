#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

// What a call to a microblog service's API is made of and how it goes out: the request
// parameters, their form and multipart encodings, the request as sent and the transport that
// sends it. Nothing here parses the services' replies; callers look for their markers in the
// response text.

struct ParameterItem {
    QString name;        // spaces included
    QByteArray fileData; // empty for a plain parameter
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
    QList<QPair<QByteArray, QByteArray>> headers; // in the order they are set
    QByteArray body;
};

struct Response {
    QByteArray body;
    QString text;
    // The client had no application key and secret: nothing was sent.
    bool noApplication = false;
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
