#pragma once

#include <QString>

// What the two services send back during authorization, read without trusting any of it.

// The authorization code on the redirect page: the text after "copy_code('" up to the next "'".
// found tells whether the marker was there at all.
QString authorizationCodeOf(const QString &html, bool *found = nullptr);

// What one authorization sends and expects back: a random state that the redirect must carry,
// and the PKCE verifier with its S256 challenge (RFC 7636).
struct AuthorizationRequest {
    QString state;
    QString codeVerifier;
    QString codeChallenge;
    // New random values, from the system's random source.
    static AuthorizationRequest create();
};
// base64url (no padding) of the verifier's SHA-256.
QString pkceChallenge(const QString &codeVerifier);

// Whether address is the redirect address coming back from this authorization: the same
// scheme, host, port and path as redirectUri, and the expected state in its query. Any other
// page, whatever it holds, never yields a code.
bool isRedirectBack(const QString &address, const QString &redirectUri, const QString &state);
// The "code" value of an address's query (empty when there is none).
QString codeInQuery(const QString &address);

struct SinaTokenReply {
    QString token;
    QString uid;
};
SinaTokenReply parseSinaTokenReply(const QString &text);
struct TencentTokenReply {
    QString token;
    QString openId;
};
TencentTokenReply parseTencentTokenReply(const QString &text);
