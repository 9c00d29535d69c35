/*
 * Checks how parameters become request bytes and how OAuthClient sends them. urlEncode, formEncode
 * and multipartBody turn a ParameterList into a body. buildRequest adds the method, scheme and
 * headers to form an HttpRequest, and callApi hands that request to an HttpTransport.
 * RecordingTransport keeps each request instead of sending it, so the test reads exactly what
 * callApi built, while RecordingNotifier collects what callApi shows.
 */
#include "microblog/api_transport.h"
#include "microblog/oauth_client.h"
#include "support/recording_notifier.h"

#include <gtest/gtest.h>

namespace {

// Goes through addParameter, so its rule of dropping empty values and blank names applies to every
// list built here.
ParameterList params(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    ParameterList list;
    for (const auto &[name, value] : pairs)
        addParameter(list, QString::fromUtf8(name), QString::fromUtf8(value));
    return list;
}

TEST(UrlEncode, OnlyLettersAndDigitsStayAndSpacesBecomePlus)
{
    struct Case {
        const char *value;
        const char *encoded;
    };
    // Only ASCII letters and digits pass unchanged. A space becomes "+", and every other byte of
    // the UTF-8 form, "-_.~" included, becomes "%" followed by upper-case hex.
    const Case cases[] = {
        {"abcXYZ019", "abcXYZ019"},
        {"a b", "a+b"},
        {"a&b=c", "a%26b%3Dc"},
        {"-_.~", "%2D%5F%2E%7E"},
        {"晨", "%E6%99%A8"},
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(urlEncode(QString::fromUtf8(c.value)), QByteArray(c.encoded)) << c.value;
}

TEST(FormEncode, PairsInOrderWithEmptyValuesAndBlankNamesLeftOut)
{
    ParameterList list = params({{"client_id", "3029476185"}, {"empty", ""}, {"   ", "x"}, {" grant type ", "a b&c"}});
    // A file part with data but no text value is kept by addParameter, which makes the count 3,
    // yet formEncode leaves it out of the body.
    addParameter(list, QStringLiteral("pic"), QString(), QByteArray("\x89PNG", 4));
    EXPECT_EQ(list.size(), 3) << "the empty value and the blank name are never added";
    EXPECT_EQ(list.at(1).name, QStringLiteral(" grant type ")) << "the item keeps its spaces";
    // Names lose all their spaces, so " grant type " becomes "granttype", while values are
    // url-encoded.
    EXPECT_EQ(formEncode(list), QByteArray("client_id=3029476185&granttype=a+b%26c"));
    EXPECT_EQ(formEncode({}), QByteArray());
}

TEST(MultipartBody, PlainAndFilePartsByteForByte)
{
    ParameterList list = params({{"status", "晨间 日记"}});
    addParameter(list, QStringLiteral("pic"), QString(), QByteArray("\x00\x01\xFF", 3));
    addParameter(list, QStringLiteral("doc"), QString(), QByteArray("x"), QStringLiteral("a.txt"),
                 QStringLiteral("text/plain"));
    // The boundary as each delimiter line writes it, two dashes longer than in the Content-Type
    // header; the closing line adds "--" after it.
    const QByteArray d = "------------------------------fef99292ee00";
    // A text part carries its raw UTF-8. A file part without a file name or type gets upload.jpg
    // and image/jpg, and parts keep the list's order.
    const QByteArray expected = d + "\r\n" + "Content-Disposition: form-data; name=\"status\"\r\n\r\n" +
                                QStringLiteral("晨间 日记").toUtf8() + "\r\n" + d + "\r\n" +
                                "Content-Disposition: form-data; name=\"pic\"; filename=\"upload.jpg\"\r\n"
                                "Content-Type: image/jpg\r\n\r\n" +
                                QByteArray("\x00\x01\xFF", 3) + "\r\n" + d + "\r\n" +
                                "Content-Disposition: form-data; name=\"doc\"; filename=\"a.txt\"\r\n"
                                "Content-Type: text/plain\r\n\r\nx\r\n" +
                                d + "--\r\n";
    EXPECT_EQ(multipartBody(list), expected);

    ParameterList unnamed;
    // Appended directly so the unnamed item gets past addParameter; with no named part, the body
    // is empty.
    unnamed.append(ParameterItem{QString(), {}, {}, {}, QStringLiteral("v")});
    EXPECT_TRUE(multipartBody(unnamed).isEmpty());
}

TEST(BuildRequest, HeadersBodyAndSchemeForEachKindOfRequest)
{
    const ParameterList list = params({{"status", "hi there"}});
    const HttpRequest get = buildRequest(QStringLiteral("api.example/x?a=1"), QString(), QString(), true, list, false);
    EXPECT_EQ(get.method, QByteArray("GET"));
    EXPECT_EQ(get.url, QStringLiteral("http://api.example/x?a=1"));
    EXPECT_TRUE(get.body.isEmpty()) << "only POST carries a body";
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    // The header order is fixed, and the form Content-Type is sent even on a GET.
    EXPECT_EQ(get.headers, Headers({{"User-Agent", "Brivox SDK v2"},
                                    {"Authorization", ""},
                                    {"Content-Type", "application/x-www-form-urlencoded"}}));

    // The method is trimmed and read in any case, so " post " still gets the body. With the bearer
    // flag off, no Authorization is sent even with a token, and an existing scheme is kept as
    // written.
    const HttpRequest post = buildRequest(QStringLiteral("HTTPS://api.example/p"), QStringLiteral(" post "),
                                          QStringLiteral("OAuth2 t"), false, list, true);
    EXPECT_EQ(post.url, QStringLiteral("HTTPS://api.example/p"));
    EXPECT_EQ(post.body, multipartBody(list));
    EXPECT_EQ(post.headers,
              Headers({{"User-Agent", "Brivox SDK v2"},
                       {"Content-Type", "multipart/form-data; boundary=----------------------------fef99292ee00"}}));
}

class RecordingTransport : public HttpTransport
{
public:
    Response send(const HttpRequest &request) override
    {
        sent.append(request);
        // The same reply for every request, so callApi's result can be told apart from an empty
        // one.
        return {QByteArray("body"), QStringLiteral("text")};
    }
    QList<HttpRequest> sent;
};

TEST(OAuthClient, CallApiModesAndTheMissingApplication)
{
    OAuthClient client;
    RecordingTransport transport;
    RecordingNotifier notifier;
    const ParameterList list = params({{"code", "abc"}});

    // Without an application, callApi returns an empty response, shows one error under its title
    // and sends nothing.
    EXPECT_TRUE(client.callApi(QStringLiteral("http://h/t"), 1, QString(), list, false, transport, notifier).isEmpty());
    EXPECT_EQ(notifier.messages, QStringList(QStringLiteral("您未创建Oauth")));
    EXPECT_EQ(notifier.messageTitles, QStringList(QStringLiteral("Brivox")));
    EXPECT_EQ(notifier.icons, QList<Notifier::Icon>{Notifier::Icon::Error});
    EXPECT_TRUE(transport.sent.isEmpty());

    // setApplication reports 0 while the secret is empty and 1 once both are given.
    EXPECT_EQ(client.setApplication(QStringLiteral("key"), QString()), 0);
    EXPECT_EQ(client.setApplication(QStringLiteral("key"), QStringLiteral("secret")), 1);
    EXPECT_EQ(client.keyOrSecret(1), QStringLiteral("secret"));
    EXPECT_EQ(client.keyOrSecret(0), QStringLiteral("key"));

    // Mode 1 with an empty method posts form-encoded, even though multipart is asked for.
    const Response reply = client.callApi(QStringLiteral("http://h/t"), 1, QString(), list, true, transport, notifier);
    EXPECT_EQ(reply.text, QStringLiteral("text"));
    ASSERT_EQ(transport.sent.size(), 1);
    EXPECT_EQ(transport.sent[0].method, QByteArray("POST"));
    EXPECT_EQ(transport.sent[0].body, QByteArray("code=abc")) << "mode 1 never sends multipart";

    // setAccessToken reports 0 for an empty token and 1 for a real one.
    EXPECT_EQ(client.setAccessToken(QString()), 0);
    EXPECT_EQ(client.setAccessToken(QStringLiteral("tok")), 1);
    // In mode 2, the stored token goes into an "OAuth2" Authorization header.
    client.callApi(QStringLiteral("http://h/u"), 2, QStringLiteral("POST"), list, false, transport, notifier);
    ASSERT_EQ(transport.sent.size(), 2);
    EXPECT_TRUE(transport.sent[1].headers.contains(qMakePair(QByteArray("Authorization"), QByteArray("OAuth2 tok"))));

    // Turning the bearer flag off drops that header from the next request.
    client.bearerFlag(0, true);
    client.callApi(QStringLiteral("http://h/u"), 2, QStringLiteral("POST"), list, false, transport, notifier);
    for (const auto &header : transport.sent[2].headers)
        EXPECT_NE(header.first, QByteArray("Authorization"));

    // Mode 3 returns an empty response, and the sent count stays at 3.
    EXPECT_TRUE(client.callApi(QStringLiteral("http://h/u"), 3, QString(), list, false, transport, notifier).isEmpty());
    EXPECT_EQ(transport.sent.size(), 3);

    // reset turns the bearer flag back on and clears the token and the application.
    client.reset();
    EXPECT_EQ(client.bearerFlag(), 1);
    EXPECT_TRUE(client.accessToken().isEmpty());
    EXPECT_TRUE(client.keyOrSecret(0).isEmpty());
}

} // namespace
