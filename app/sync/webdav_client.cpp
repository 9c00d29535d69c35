#include "sync/webdav_client.h"

#include "sync/sync_rules.h"

#include <QUrl>

#include <algorithm>

namespace {

constexpr qint64 kMaxListingBytes = 8 * 1024 * 1024;

QString normalisedBase(const QString &url)
{
    QString base = url.trimmed();
    if (!base.contains(QStringLiteral("://")))
        base.prepend(QStringLiteral("https://"));
    if (!base.endsWith(QLatin1Char('/')))
        base.append(QLatin1Char('/'));
    return base;
}

QString statusText(long status)
{
    switch (status) {
    case 401:
    case 403:
        return QStringLiteral("服务器拒绝登录，请检查用户名和密码");
    case 404:
        return QStringLiteral("服务器上没有这个文件夹");
    case 507:
        return QStringLiteral("服务器空间已满");
    default:
        return QStringLiteral("服务器回答 %1").arg(status);
    }
}

} // namespace

WebDavClient::WebDavClient(const QString &url, const QString &user, const QString &password, HttpOptions options)
    : base_(normalisedBase(url)), options_(std::move(options))
{
    if (!user.isEmpty())
        authorization_ = "Basic " + QByteArray(user.toUtf8() + ':' + password.toUtf8()).toBase64();
}

WebDavClient::Reply WebDavClient::send(const QByteArray &method, const QString &path, HttpHeaders headers,
                                       const QByteArray &body, qint64 maxBytes)
{
    Reply reply;
    if (hook_ && !hook_("before", method, path)) {
        reply.error = QStringLiteral("连接中断");
        return reply;
    }
    if (!authorization_.isEmpty())
        headers.append({QByteArrayLiteral("Authorization"), authorization_});
    HttpOptions options = options_;
    options.maxBodyBytes = maxBytes;
    const QString url = base_ + QString::fromUtf8(QUrl::toPercentEncoding(path, "/"));
    const HttpResponse response = httpSend(method, url, headers, body, options);
    if (!response.ok) {
        reply.error = QStringLiteral("连不上同步服务器：") + response.error;
        return reply;
    }
    if (hook_ && !hook_("after", method, path)) {
        reply.error = QStringLiteral("连接中断");
        return reply;
    }
    reply.status = response.status;
    reply.body = response.body;
    reply.ok = response.status >= 200 && response.status < 300;
    if (!reply.ok)
        reply.error = statusText(response.status);
    return reply;
}

WebDavClient::Reply WebDavClient::list(const QString &folder, QStringList &names)
{
    names.clear();
    static const QByteArray query =
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/></d:prop></d:propfind>");
    QString path = folder;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    Reply reply = send("PROPFIND", path,
                       {{QByteArrayLiteral("Depth"), QByteArrayLiteral("1")},
                        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/xml; charset=utf-8")}},
                       query, kMaxListingBytes);
    if (!reply.ok)
        return reply;
    SyncRules::Listing listing =
        SyncRules::readWebDavListing(reply.body, QUrl(base_ + path).path(), options_.cancel.get());
    switch (listing.outcome) {
    case SyncRules::Listing::Outcome::Read:
    case SyncRules::Listing::Outcome::NotXml:
        names = std::move(listing.names);
        break;
    case SyncRules::Listing::Outcome::TooMany:
        reply.ok = false;
        reply.error = QStringLiteral("服务器上的同步文件夹有%1个以上的条目，不是本程序建的，同步已停止")
                          .arg(SyncRules::kMaxListingMembers);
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
    return send("MKCOL", folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'), {}, {}, 64 * 1024);
}

WebDavClient::Reply WebDavClient::put(const QString &path, const QByteArray &bytes)
{
    return send("PUT", path, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/octet-stream")}},
                bytes, 64 * 1024);
}

WebDavClient::Reply WebDavClient::get(const QString &path, qint64 maxBytes)
{
    return send("GET", path, {}, {}, std::min(maxBytes, kMaxFileBytes));
}

QStringList WebDavClient::memberNames(const QByteArray &multistatus, const QString &folderUrlPath)
{
    return SyncRules::webDavMemberNames(multistatus, folderUrlPath);
}
