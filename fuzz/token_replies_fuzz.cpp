// What the services send back during authorization: the code on the redirect page and the
// token replies of Sina (JSON-like) and Tencent (form-like), on any Unicode.
// Fields: a reply text, then a token, a user id and an open id to build well-formed replies from.
#include "fuzz/fuzz_input.h"
#include "microblog/replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput input(data, size);
    const QString text = input.text(0);
    const QString marker = QStringLiteral("copy_code('");

    // Any page: the code is there exactly when the marker is, and never runs past its quote.
    bool found = false;
    const QString code = authorizationCodeOf(text, &found);
    FUZZ_CHECK(found == text.contains(marker));
    FUZZ_CHECK(!code.contains(QLatin1Char('\'')));
    if (found)
        FUZZ_CHECK(text.contains(marker + code));
    else
        FUZZ_CHECK(code.isEmpty());

    // Any reply: what is taken never reaches past the field's end.
    const SinaTokenReply sina = parseSinaTokenReply(text);
    FUZZ_CHECK(!sina.token.contains(QStringLiteral("\",\"")));
    FUZZ_CHECK(!sina.uid.contains(QLatin1Char('"')));
    if (!text.contains(QStringLiteral("{\"access_token\":\"")))
        FUZZ_CHECK(sina.token.isEmpty());
    const TencentTokenReply tencent = parseTencentTokenReply(text);
    FUZZ_CHECK(!tencent.token.contains(QLatin1Char('&')));
    FUZZ_CHECK(!tencent.openId.contains(QLatin1Char('&')));

    // Well-formed replies give back exactly the values they carry (values free of the
    // separators and of spaces at their ends, as the services send them).
    const QString token = input.text(1);
    const QString uid = input.text(2);
    const QString openId = input.text(3);
    const auto plain = [](const QString &value, const QString &forbidden) {
        for (const QChar c : forbidden) {
            if (value.contains(c))
                return false;
        }
        return !value.startsWith(QLatin1Char(' ')) && !value.endsWith(QLatin1Char(' '));
    };
    if (plain(token, QStringLiteral("\"&=")) && plain(uid, QStringLiteral("\"&="))) {
        const SinaTokenReply built =
            parseSinaTokenReply(QStringLiteral("{\"access_token\":\"") + token +
                                QStringLiteral("\",\"remind_in\":\"157679999\",\"expires_in\":157679999,\"uid\":\"") +
                                uid + QStringLiteral("\"}"));
        FUZZ_CHECK(built.token == token);
        FUZZ_CHECK(built.uid == uid);
    }
    if (plain(token, QStringLiteral("\"&=")) && plain(openId, QStringLiteral("\"&="))) {
        const TencentTokenReply built = parseTencentTokenReply(
            QStringLiteral("access_token=") + token + QStringLiteral("&expires_in=8035200&refresh_token=r&openid=") +
            openId + QStringLiteral("&name=n&nick=m"));
        FUZZ_CHECK(built.token == token);
        FUZZ_CHECK(built.openId == openId);
    }
    return 0;
}
