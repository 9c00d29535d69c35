// Post composition and splitting on any Unicode, any tails.
// Fields: content list, sent states ("|"-separated), service and day count, tails
// ("|"-separated), then the texts of diary items 1 to 22.
#include "common/text_util.h"
#include "common/textcodec.h"
#include "fuzz/fuzz_input.h"
#include "microblog/composition.h"

namespace {

const QString kContinued = QStringLiteral("\r\n(未完待续)");

QString header(int dayCount)
{
    return QStringLiteral("第%1天使用#Vintrel-时间管理软件系统#　　　　\r\n").arg(dayCount + 1);
}

// What survives the trip through the GBK bytes of a post, less the bytes the split drops.
QString postable(const QString &text)
{
    QString expected = fromGbk(toGbk(text));
    expected.remove(QChar(0));
    expected.remove(QChar(0x7F));
    return expected;
}

// Without tails, the pieces stripped of their header and marks give back the whole text: no
// character lost, doubled or cut in half.
void checkNothingLost(const QString &text, int dayCount)
{
    const QStringList pieces = splitPost(text, dayCount, {});
    FUZZ_CHECK(!pieces.isEmpty());
    QString joined;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QString piece = pieces.at(i);
        const QString front = i == 0 ? header(dayCount) : QStringLiteral("(续%1)\r\n").arg(i);
        FUZZ_CHECK(piece.startsWith(front));
        piece.remove(0, front.size());
        if (i + 1 < pieces.size()) {
            FUZZ_CHECK(piece.endsWith(kContinued));
            piece.chop(kContinued.size());
            FUZZ_CHECK(!piece.isEmpty());
        }
        FUZZ_CHECK(gbkLength(piece) + gbkLength(i == 0 ? header(dayCount) : QString()) <= 278 - 16);
        joined += piece;
    }
    FUZZ_CHECK(joined == postable(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput input(data, size);
    const Service service = input.number(2, 0, 1) == 0 ? Service::Sina : Service::Tencent;
    const int dayCount = input.number(2, 0, 100000);
    const QStringList tails = input.count() > 3 ? input.text(3).split(QLatin1Char('|')) : QStringList();

    QStringList sentStates = input.text(1).split(QLatin1Char('|'));
    const QString composed = composePost(service, input.text(0), sentStates, [&](int item) {
        return item >= 1 && item <= 22 ? input.text(3 + item) : QString();
    });
    FUZZ_CHECK(sentStates.size() >= 11);
    FUZZ_CHECK(composed == trimSpaces(composed));

    for (const QString &text : {composed, input.text(4)}) {
        const QStringList pieces = splitPost(text, dayCount, tails);
        FUZZ_CHECK(!pieces.isEmpty());
        FUZZ_CHECK(pieces.size() <= gbkLength(text) + 1);
        checkNothingLost(text, dayCount);
    }
    return 0;
}
