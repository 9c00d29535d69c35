#include "replies.h"

#include "composition.h"
#include "text_util.h"

QString authorizationCodeOf(const QString &html, bool *found)
{
    const QString marker = QStringLiteral("copy_code('");
    const bool present = html.contains(marker);
    if (found)
        *found = present;
    return present ? extractBetween(html, marker, QStringLiteral("'")).text : QString();
}

SinaTokenReply parseSinaTokenReply(const QString &text)
{
    SinaTokenReply reply;
    reply.token = trimSpaces(extractBetween(text, QStringLiteral("{\"access_token\":\""), QStringLiteral("\",\"")).text);
    reply.uid = trimSpaces(extractBetween(text, QStringLiteral("\"uid\":\""), QStringLiteral("\"")).text);
    return reply;
}

TencentTokenReply parseTencentTokenReply(const QString &text)
{
    TencentTokenReply reply;
    reply.openId = trimSpaces(extractBetween(text, QStringLiteral("openid="), QStringLiteral("&")).text);
    reply.token = trimSpaces(extractBetween(text, QStringLiteral("access_token="), QStringLiteral("&")).text);
    return reply;
}
