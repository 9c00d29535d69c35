/*
 * Builds the random values for one authorization, tells whether a browser address is the redirect
 * coming back from it, and reads codes and tokens out of what the two services return.
 * AuthorizationRequest::create draws a state and a PKCE verifier from the system random source and
 * derives the challenge from the verifier with pkceChallenge. isRedirectBack compares an address
 * with the redirect URI part by part and checks that it carries the expected state exactly once.
 * The remaining functions cut values out of reply text between fixed markers.
 */
#include "microblog/replies.h"

#include "common/text_util.h"
#include "microblog/composition.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Each byte is drawn from 0 to 255 and written as two hex digits, so 16 bytes become 32
// characters.
QString randomHex(int bytes)
{
    // Leaving the bytes uninitialized is harmless because the loop overwrites every one of them.
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator *random = QRandomGenerator::system();
    for (char &byte : data)
        byte = static_cast<char>(random->bounded(256));
    return QString::fromLatin1(data.toHex());
}

int portOf(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

} // namespace

AuthorizationRequest AuthorizationRequest::create()
{
    AuthorizationRequest request;
    // Hex keeps both within the characters that every encoding passes unchanged; 32 bytes give
    // a 64-character verifier (RFC 7636 asks for 43 to 128).
    request.state = randomHex(16);
    request.codeVerifier = randomHex(32);
    // The challenge depends on the verifier, so it has to be computed after the verifier is drawn.
    request.codeChallenge = pkceChallenge(request.codeVerifier);
    return request;
}

QString pkceChallenge(const QString &codeVerifier)
{
    const QByteArray digest = QCryptographicHash::hash(codeVerifier.toLatin1(), QCryptographicHash::Sha256);
    // SHA-256 gives 32 bytes, which come out as 43 base64url characters once the trailing "=" is
    // dropped.
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool isRedirectBack(const QString &address, const QString &redirectUri, const QString &state)
{
    const QUrl url(address, QUrl::StrictMode);
    const QUrl redirect(redirectUri, QUrl::StrictMode);
    // An empty expected state is rejected here, so a redirect carrying "state=" with no value can
    // never match.
    if (!url.isValid() || !redirect.isValid() || state.isEmpty())
        return false;
    // Scheme and host are compared case-insensitively and the path in its encoded form; query
    // items other than the state are not compared.
    if (url.scheme().compare(redirect.scheme(), Qt::CaseInsensitive) != 0 ||
        url.host().compare(redirect.host(), Qt::CaseInsensitive) != 0 || portOf(url) != portOf(redirect) ||
        url.path(QUrl::FullyEncoded) != redirect.path(QUrl::FullyEncoded))
        return false;
    const QUrlQuery query(url);
    // A state given twice is no answer to this request.
    const QStringList states = query.allQueryItemValues(QStringLiteral("state"), QUrl::FullyDecoded);
    return states.size() == 1 && states.first() == state;
}

QString codeInQuery(const QString &address)
{
    return QUrlQuery(QUrl(address)).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
}

QString authorizationCodeOf(const QString &html, bool *found)
{
    const QString marker = QStringLiteral("copy_code('");
    const bool present = html.contains(marker);
    if (found)
        *found = present;
    // found is set whether or not the code itself turns out empty.
    return present ? extractBetween(html, marker, QStringLiteral("'")).text : QString();
}

SinaTokenReply parseSinaTokenReply(const QString &text)
{
    SinaTokenReply reply;
    // The token is only read when "access_token" is the first key and is followed by another key,
    // and the uid only when it is sent as a quoted string.
    reply.token =
        trimSpaces(extractBetween(text, QStringLiteral("{\"access_token\":\""), QStringLiteral("\",\"")).text);
    reply.uid = trimSpaces(extractBetween(text, QStringLiteral("\"uid\":\""), QStringLiteral("\"")).text);
    return reply;
}

TencentTokenReply parseTencentTokenReply(const QString &text)
{
    TencentTokenReply reply;
    // The reply is read as form-encoded text, each value ending at the next "&".
    reply.openId = trimSpaces(extractBetween(text, QStringLiteral("openid="), QStringLiteral("&")).text);
    reply.token = trimSpaces(extractBetween(text, QStringLiteral("access_token="), QStringLiteral("&")).text);
    return reply;
}
