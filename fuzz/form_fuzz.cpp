// The microblog client's request parameters and their form and multipart encodings.
// Fields, five a parameter: name, value, file data, file name, content type; the last field
// (when the count is not a multiple of five) is the address of a request built from them.
#include "fuzz/fuzz_input.h"
#include "microblog/api_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput input(data, size);
    ParameterList list;
    qsizetype field = 0;
    for (; field + 5 <= input.count() && list.size() < 64; field += 5)
        addParameter(list, input.text(field), input.text(field + 1), input.bytes(field + 2), input.text(field + 3),
                     input.text(field + 4));

    for (const ParameterItem &item : list) {
        FUZZ_CHECK(!QString(item.name).remove(QLatin1Char(' ')).isEmpty());
        const QByteArray encoded = urlEncode(item.value);
        for (const char c : encoded)
            FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '+' ||
                       c == '%');
        // Decoding gives back the value's UTF-8 bytes exactly.
        QByteArray spaced = encoded;
        spaced.replace('+', ' ');
        FUZZ_CHECK(QByteArray::fromPercentEncoding(spaced) == item.value.toUtf8());
    }

    const QByteArray form = formEncode(list);
    // Names are the client's own (never encoded); with names free of "&" the pairs stay apart.
    bool plainNames = true;
    for (const ParameterItem &item : list)
        plainNames = plainNames && !item.name.contains(QLatin1Char('&'));
    if (plainNames)
        FUZZ_CHECK(!form.startsWith('&') && !form.endsWith('&') && !form.contains("&&"));
    const QByteArray multipart = multipartBody(list);
    if (!multipart.isEmpty())
        FUZZ_CHECK(multipart.endsWith(QByteArray(QByteArray("--") + kMultipartBoundary + "--\r\n")));

    const QString url = input.text(field);
    for (const bool asMultipart : {false, true}) {
        const HttpRequest request = buildRequest(url, input.text(0), input.text(1), asMultipart, list, asMultipart);
        FUZZ_CHECK(!request.method.isEmpty());
        FUZZ_CHECK(request.url.startsWith(QStringLiteral("http"), Qt::CaseInsensitive));
    }
    return 0;
}
