/*
 * A WebDAV client on top of httpSend, which does the libcurl transfers. The base address is
 * normalised once, and Basic credentials are prepared once. Every operation goes through send:
 * folder listing (PROPFIND), MKCOL, PUT, GET, MOVE and DELETE. send percent-encodes the path, runs
 * the optional hook before and after the transfer, and retries a 423 answer. It also turns
 * transfer and HTTP failures into messages the user can act on. Listings are capped both in body
 * bytes and in member count: list hands parsing to SyncRules, while listSizes parses sizes itself
 * through memberSizes.
 */
#include "sync/webdav_client.h"

#include "sync/sync_log.h"
#include "sync/sync_rules.h"

#include <QThread>
#include <QUrl>
#include <QXmlStreamReader>
#include <curl/curl.h>

#include <algorithm>
#include <optional>

namespace {

// The largest PROPFIND answer accepted, passed to httpSend as maxBodyBytes.
constexpr qint64 kMaxListingBytes = 8 * 1024 * 1024;

// The folder's address as curl needs it: a scheme (https when none is given), every letter of
// the path percent-encoded once (what is encoded already stays so), a slash at the end.
QString normalisedBase(const QString &url)
{
    QString base = url.trimmed();
    if (!base.contains(QStringLiteral("://")))
        base.prepend(QStringLiteral("https://"));
    if (!base.endsWith(QLatin1Char('/')))
        base.append(QLatin1Char('/'));
    const QUrl parsed(base, QUrl::TolerantMode);
    // If Qt cannot parse the address, the trimmed text with its scheme and slash added is used as
    // it is.
    return parsed.isValid() ? parsed.toString(QUrl::FullyEncoded) : base;
}

} // namespace

namespace {

// A message for each answer the user can act on, by HTTP status or by libcurl's code.
struct Message {
    long code;
    const char16_t *text;
};

// Looked up by exact status. A status missing from this table falls through to statusText's
// generic texts.
const Message kStatusMessages[] = {
    {401, u"服务器拒绝登录，请检查用户名和密码"},
    {403, u"服务器不允许这个用户写这个文件夹（服务器回答 403），请检查用户的权限"},
    {404, u"服务器上没有这个文件夹，请检查同步地址的路径"},
    {405, u"这个地址不是 WebDAV 文件夹（服务器回答 405），请检查同步地址"},
    {409, u"服务器上没有同步地址的上一级文件夹，请先在服务器上建好它"},
    {412, u"服务器上的文件已被另一台电脑写入，下次同步会再试"},
    {413, u"服务器不接受这么大的文件（服务器回答 413）"},
    {507, u"服务器空间已满，请在服务器上腾出空间"},
};

// Each after "连不上同步服务器：".
const Message kTransferMessages[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, u"同步地址写得不对，应当像 https://服务器/文件夹 这样"},
    {CURLE_URL_MALFORMAT, u"同步地址写得不对，应当像 https://服务器/文件夹 这样"},
    {CURLE_COULDNT_RESOLVE_HOST, u"找不到这个服务器名，请检查同步地址和网络"},
    {CURLE_COULDNT_CONNECT, u"服务器没有应答，请检查地址和端口，或服务器是否在运行"},
    {CURLE_OPERATION_TIMEDOUT, u"等待服务器超时，请检查网络"},
    {CURLE_SSL_CONNECT_ERROR, u"没能建立加密连接；服务器若只用 http，请在地址前写 http://"},
    {CURLE_PEER_FAILED_VERIFICATION, u"服务器的证书不被信任；自己签发的证书请在 vintrel.ini 的 [sync] 里用 "
                                     u"ca_file= 指定签发它的 CA 证书"},
    {CURLE_SSL_CACERT_BADFILE, u"ca_file 指定的 CA 证书文件读不出来"},
    {CURLE_GOT_NOTHING, u"连接中断，下次同步会再试"},
    {CURLE_SEND_ERROR, u"连接中断，下次同步会再试"},
    {CURLE_RECV_ERROR, u"连接中断，下次同步会再试"},
    {CURLE_WEIRD_SERVER_REPLY, u"服务器的回答不是 HTTP；若这是 https 服务器，请在地址前写 https://"},
    {CURLE_FILESIZE_EXCEEDED, u"服务器上的文件太大"},
};

QString tooManyMembersText()
{
    return QStringLiteral("服务器上的同步文件夹有%1个以上的条目，不是本程序建的，同步已停止")
        .arg(SyncRules::kMaxListingMembers);
}

// Linear search, so the first entry with the code wins. nullopt lets each caller choose its own
// fallback text.
template <size_t N> std::optional<QString> messageOf(const Message (&messages)[N], long code)
{
    for (const Message &message : messages)
        if (message.code == code)
            return QString::fromUtf16(message.text);
    return std::nullopt;
}

} // namespace

QString WebDavClient::statusText(long status)
{
    if (std::optional<QString> text = messageOf(kStatusMessages, status))
        return *text;
    // Any unlisted status of 500 or above gets the generic server-error text with the number;
    // anything else gets only "服务器回答" and the number.
    if (status >= 500)
        return QStringLiteral("同步服务器出错（服务器回答 %1），请稍后再试").arg(status);
    return QStringLiteral("服务器回答 %1").arg(status);
}

QString WebDavClient::transferFailureText(int curlCode, const QString &detail)
{
    // An abort from the progress callback is reported with the same "cancelled" marker that list
    // uses for a cancelled parse.
    if (curlCode == CURLE_ABORTED_BY_CALLBACK)
        return QStringLiteral("cancelled");
    const QString prefix = QStringLiteral("连不上同步服务器：");
    if (std::optional<QString> text = messageOf(kTransferMessages, curlCode))
        return prefix + *text;
    // Whatever libcurl says, shortened to its first line.
    QString line = detail.section(QLatin1Char('\n'), 0, 0).trimmed();
    // At most 80 characters of libcurl's first line are kept. If that line is empty, the numeric
    // curl code is shown instead.
    if (line.size() > 80)
        line = line.left(80) + QStringLiteral("…");
    return prefix + QStringLiteral("网络错误（%1）").arg(line.isEmpty() ? QString::number(curlCode) : line);
}

WebDavClient::WebDavClient(const QString &url, const QString &user, const QString &password, HttpOptions options)
    : base_(normalisedBase(url)), options_(std::move(options))
{
    // With no user name, no Authorization header is sent. Otherwise the header holds the Base64 of
    // UTF-8 "user:password".
    if (!user.isEmpty())
        authorization_ = "Basic " + QByteArray(user.toUtf8() + ':' + password.toUtf8()).toBase64();
}

WebDavClient::Reply WebDavClient::send(const QByteArray &method, const QString &path, HttpHeaders headers,
                                       const QByteArray &body, qint64 maxBytes)
{
    Reply reply;
    // The hook can stop a request before anything is sent; the reply then fails with the
    // connection-broken text.
    if (hook_ && !hook_("before", method, path)) {
        reply.error = QStringLiteral("连接中断");
        return reply;
    }
    if (!authorization_.isEmpty())
        headers.append({QByteArrayLiteral("Authorization"), authorization_});
    // The options are copied so that this call's body limit does not change the client's own
    // options.
    HttpOptions options = options_;
    options.maxBodyBytes = maxBytes;
    // The path is percent-encoded with '/' kept, so folder separators survive; base_ is already
    // encoded.
    const QString url = base_ + QString::fromUtf8(QUrl::toPercentEncoding(path, "/"));
    HttpResponse response = httpSend(method, url, headers, body, options);
    // 423: another request holds the name for a moment (two computers renaming onto the same
    // file at once); asked again shortly, the server answers for what is there then.
    for (int attempt = 0; attempt < 3 && response.ok && response.status == 423; ++attempt) {
        // At most three retries 200 ms apart, so up to four requests. Retries happen only while
        // the transfer itself succeeded and the answer stays 423.
        QThread::msleep(200);
        response = httpSend(method, url, headers, body, options);
    }
    // On a transfer failure no HTTP status is stored in the reply; only the error text is set.
    if (!response.ok) {
        reply.error = transferFailureText(response.curlCode, response.error);
        return reply;
    }
    // The after-hook runs only when a transfer completed, whatever its status. If it refuses, the
    // server's answer is dropped.
    if (hook_ && !hook_("after", method, path)) {
        reply.error = QStringLiteral("连接中断");
        return reply;
    }
    reply.status = response.status;
    reply.body = response.body;
    // Only 2xx counts as success, so PROPFIND's 207 Multi-Status succeeds.
    reply.ok = response.status >= 200 && response.status < 300;
    if (!reply.ok) {
        reply.error = statusText(response.status);
        qCDebug(lcSync) << method << path << "answered" << response.status;
    }
    return reply;
}

WebDavClient::Reply WebDavClient::propfind(const QString &folder, const QByteArray &properties, QString &folderUrlPath)
{
    QString path = folder;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    // folderUrlPath is the encoded URL path of the folder; member hrefs are matched against it to
    // strip the folder prefix.
    folderUrlPath = QUrl(base_ + path).path();
    // Depth 1 asks for the folder and its direct members only.
    return send("PROPFIND", path,
                {{QByteArrayLiteral("Depth"), QByteArrayLiteral("1")},
                 {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/xml; charset=utf-8")}},
                QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:prop>") +
                    properties + QByteArrayLiteral("</d:prop></d:propfind>"),
                kMaxListingBytes);
}

WebDavClient::Reply WebDavClient::list(const QString &folder, QStringList &names)
{
    names.clear();
    QString folderUrlPath;
    Reply reply = propfind(folder, QByteArrayLiteral("<d:resourcetype/>"), folderUrlPath);
    if (!reply.ok)
        return reply;
    SyncRules::Listing listing = SyncRules::readWebDavListing(reply.body, folderUrlPath, options_.cancel.get());
    switch (listing.outcome) {
    case SyncRules::Listing::Outcome::Read:
    // A body that is not XML is not treated as an error here; names gets whatever the listing
    // holds.
    case SyncRules::Listing::Outcome::NotXml:
        names = std::move(listing.names);
        break;
    case SyncRules::Listing::Outcome::TooMany:
        reply.ok = false;
        reply.error = tooManyMembersText();
        break;
    case SyncRules::Listing::Outcome::Cancelled:
        reply.ok = false;
        reply.error = QStringLiteral("cancelled");
        break;
    }
    return reply;
}

WebDavClient::Reply WebDavClient::makeFolder(const QString &folder)
{
    // MKCOL is sent with a trailing slash. Its answer is held to 64 KiB.
    return send("MKCOL", folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'), {}, {}, 64 * 1024);
}

WebDavClient::Reply WebDavClient::put(const QString &path, const QByteArray &bytes, bool createOnly)
{
    HttpHeaders headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/octet-stream")}};
    // "If-None-Match: *" makes the server refuse the PUT when the file already exists; the 412
    // answer maps to its listed message.
    if (createOnly)
        headers.append({QByteArrayLiteral("If-None-Match"), QByteArrayLiteral("*")});
    return send("PUT", path, headers, bytes, 64 * 1024);
}

WebDavClient::Reply WebDavClient::get(const QString &path, qint64 maxBytes)
{
    // Whatever the caller asks for, a download is never allowed beyond kMaxFileBytes.
    return send("GET", path, {}, {}, std::min(maxBytes, kMaxFileBytes));
}

WebDavClient::Reply WebDavClient::move(const QString &from, const QString &to, bool overwrite)
{
    // Destination must be a full URL, so it is built the same way send builds the request URL.
    const QByteArray target = (base_ + QString::fromUtf8(QUrl::toPercentEncoding(to, "/"))).toUtf8();
    return send("MOVE", from,
                {{QByteArrayLiteral("Destination"), target},
                 {QByteArrayLiteral("Overwrite"), overwrite ? QByteArrayLiteral("T") : QByteArrayLiteral("F")}},
                {}, 64 * 1024);
}

WebDavClient::Reply WebDavClient::remove(const QString &path)
{
    return send("DELETE", path, {}, {}, 64 * 1024);
}

WebDavClient::Reply WebDavClient::listSizes(const QString &folder, QHash<QString, qint64> &sizes)
{
    sizes.clear();
    QString folderUrlPath;
    Reply reply = propfind(folder, QByteArrayLiteral("<d:resourcetype/><d:getcontentlength/>"), folderUrlPath);
    if (!reply.ok)
        return reply;
    sizes = memberSizes(reply.body, folderUrlPath);
    // memberSizes stops reading one entry past the limit, so a count above the limit means the
    // folder is too large. The partial map is then cleared.
    if (sizes.size() > SyncRules::kMaxListingMembers) {
        sizes.clear();
        reply.ok = false;
        reply.error = tooManyMembersText();
    }
    return reply;
}

QStringList WebDavClient::memberNames(const QByteArray &multistatus, const QString &folderUrlPath)
{
    return SyncRules::webDavMemberNames(multistatus, folderUrlPath);
}

QHash<QString, qint64> WebDavClient::memberSizes(const QByteArray &multistatus, const QString &folderUrlPath)
{
    QHash<QString, qint64> sizes;
    // hrefs are compared after decoding, so the folder path is decoded as well.
    QString folder = QUrl::fromPercentEncoding(folderUrlPath.toUtf8());
    if (!folder.endsWith(QLatin1Char('/')))
        folder.append(QLatin1Char('/'));
    QXmlStreamReader xml(multistatus);
    QString href;
    qint64 length = -1;
    bool collection = false;
    // The loop stops once the map holds one more than the limit, which is enough for listSizes to
    // detect the overflow.
    while (!xml.atEnd() && sizes.size() <= SyncRules::kMaxListingMembers) {
        xml.readNext();
        // Only elements in the DAV: namespace are considered; properties in any other namespace
        // are skipped.
        if (xml.namespaceUri() != QLatin1String("DAV:"))
            continue;
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("response")) {
                href.clear();
                length = -1;
                collection = false;
            } else if (xml.name() == QLatin1String("href")) {
                href = QUrl::fromPercentEncoding(xml.readElementText().trimmed().toUtf8());
                if (href.contains(QStringLiteral("://")))
                    href = QUrl(href).path();
            } else if (xml.name() == QLatin1String("getcontentlength")) {
                bool number = false;
                const qint64 value = xml.readElementText().trimmed().toLongLong(&number);
                // A missing, non-numeric or negative length is stored as -1, and the entry is then
                // skipped.
                length = number && value >= 0 ? value : -1;
            } else if (xml.name() == QLatin1String("collection")) {
                collection = true;
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("response")) {
            // Collections, hrefs ending in '/' (the folder's own entry among them), entries of
            // unknown length and hrefs outside the folder are all left out.
            if (collection || href.endsWith(QLatin1Char('/')) || length < 0 || !href.startsWith(folder))
                continue;
            const QString name = href.mid(folder.size());
            // Only direct members are kept; a remainder that still contains '/' is nested deeper.
            if (!name.isEmpty() && !name.contains(QLatin1Char('/')))
                sizes.insert(name, length);
        }
    }
    // An XML error discards the whole map, so a partly read listing is never returned.
    if (xml.hasError())
        sizes.clear();
    return sizes;
}
