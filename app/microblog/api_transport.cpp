/*
 * Builds the HTTP request for one microblog API call. addParameter collects plain values or file
 * parts into a ParameterList. formEncode or multipartBody turns that list into a body, and
 * buildRequest adds the method, a URL with a scheme and the headers for an HttpTransport to send.
 * Each encoder filters the items again, so a list built by hand still loses its nameless entries.
 */
#include "microblog/api_transport.h"

namespace {

// Takes its argument by value, so the caller's string keeps its spaces; only U+0020 is removed,
// not tabs.
QString withoutSpaces(QString text)
{
    return text.remove(QLatin1Char(' '));
}

bool isAsciiAlphanumeric(char c)
{
    // Plain range checks: the bytes of a multi-byte UTF-8 character are negative as char, so they
    // never pass and are always percent-encoded.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

void addParameter(ParameterList &list, const QString &name, const QString &value, const QByteArray &fileData,
                  const QString &fileName, const QString &contentType)
{
    // The name is tested without its spaces but stored with them; formEncode strips them when it
    // writes the name.
    if (withoutSpaces(name).isEmpty())
        return;
    ParameterItem item;
    item.name = name;
    // File data takes precedence over value: a file item keeps an empty value, so formEncode
    // leaves it out and only multipartBody sends it.
    if (!fileData.isEmpty()) {
        item.fileData = fileData;
        item.fileName = fileName.isEmpty() ? QStringLiteral("upload.jpg") : fileName;
        item.contentType = contentType.isEmpty() ? QStringLiteral("image/jpg") : contentType;
    } else if (value.isEmpty()) {
        return;
    } else {
        item.value = value;
    }
    list.append(item);
}

QByteArray urlEncode(const QString &value)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = value.toUtf8();
    QByteArray encoded;
    // Three output bytes per input byte is the worst case, when every byte becomes %XX.
    encoded.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (isAsciiAlphanumeric(c)) {
            encoded.append(c);
        } else if (c == ' ') {
            encoded.append('+');
        } else {
            // Unsigned, so high bytes shift right correctly: 0xE4 gives hex[14] 'E' and hex[4]
            // '4', hence "%E4"; "a-b c" becomes "a%2Db+c".
            const auto byte = static_cast<unsigned char>(c);
            encoded.append('%');
            encoded.append(hex[byte >> 4]);
            encoded.append(hex[byte & 0x0F]);
        }
    }
    return encoded;
}

QByteArray formEncode(const ParameterList &list)
{
    QByteArray body;
    for (const ParameterItem &item : list) {
        // The name is written as raw UTF-8 after its spaces go, with no percent-encoding: "user
        // id" is sent as "userid".
        const QString name = withoutSpaces(item.name);
        if (name.isEmpty() || item.value.isEmpty())
            continue;
        // '&' goes only between written pairs, so skipped items leave no empty separators.
        if (!body.isEmpty())
            body.append('&');
        body.append(name.toUtf8());
        body.append('=');
        body.append(urlEncode(item.value));
    }
    return body;
}

QByteArray multipartBody(const ParameterList &list)
{
    // The body's delimiter lines carry two extra dashes in front of the boundary; the Content-Type
    // header in buildRequest names the bare boundary.
    const QByteArray delimiter = QByteArray("--") + kMultipartBoundary;
    QByteArray body;
    for (const ParameterItem &item : list) {
        // Unlike formEncode, the name keeps its spaces and a plain item with an empty value still
        // becomes a part.
        if (item.name.isEmpty())
            continue;
        body.append(delimiter + "\r\n");
        body.append("Content-Disposition: form-data; name=\"" + item.name.toUtf8() + '"');
        if (!item.fileData.isEmpty()) {
            // Same defaults as addParameter, for items appended to the list directly.
            const QString fileName = item.fileName.isEmpty() ? QStringLiteral("upload.jpg") : item.fileName;
            const QString type = item.contentType.isEmpty() ? QStringLiteral("image/jpg") : item.contentType;
            body.append("; filename=\"" + fileName.toUtf8() + "\"\r\nContent-Type: " + type.toUtf8() + "\r\n\r\n");
            body.append(item.fileData);
        } else {
            body.append("\r\n\r\n" + item.value.toUtf8());
        }
        body.append("\r\n");
    }
    // The closing delimiter is written only after at least one part, so an empty list gives an
    // empty body.
    if (!body.isEmpty())
        body.append(delimiter + "--\r\n");
    return body;
}

QString withHttpScheme(const QString &url)
{
    if (url.toLower().startsWith(QLatin1String("http")))
        return url;
    return QStringLiteral("http://") + url;
}

HttpRequest buildRequest(const QString &url, const QString &method, const QString &authorization, bool bearer,
                         const ParameterList &list, bool multipart)
{
    HttpRequest request;
    // A non-empty method is passed on as given, without changing its case.
    request.method = method.isEmpty() ? QByteArray("GET") : method.toUtf8();
    request.url = withHttpScheme(url);
    request.headers.append(qMakePair(QByteArray("User-Agent"), QByteArray("Brivox SDK v2")));
    // The value is sent as it stands; callers pass the complete scheme and token, such as "OAuth2
    // <token>".
    if (bearer)
        request.headers.append(qMakePair(QByteArray("Authorization"), authorization.toUtf8()));
    // Spaces and case are ignored here, so " post" also gets a body; every other method leaves the
    // body empty whatever the list holds.
    if (withoutSpaces(method).toUpper() == QLatin1String("POST"))
        request.body = multipart ? multipartBody(list) : formEncode(list);
    request.headers.append(qMakePair(QByteArray("Content-Type"),
                                     multipart ? QByteArray("multipart/form-data; boundary=") + kMultipartBoundary
                                               : QByteArray("application/x-www-form-urlencoded")));
    return request;
}
