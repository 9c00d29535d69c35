#pragma once

#include <QString>

// What the two services send back during authorization, read without trusting any of it.

// The authorization code on the redirect page: the text after "copy_code('" up to the next "'".
// found tells whether the marker was there at all.
QString authorizationCodeOf(const QString &html, bool *found = nullptr);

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
