/*
 * Turns the day's diary items into microblog posts. composePost picks the content-list positions
 * that are switched on and not yet sent for the service, and joins each one's heading and item
 * text while updating the per-position sent states. splitPost then cuts that text, measured in GBK
 * bytes, into numbered pieces with a day header, continuation marks and tails that parseNoticePage
 * took from the notice page. extractBetween is the marker search behind that parsing. The position
 * table maps content-list positions to diary item numbers and back.
 */
#include "microblog/composition.h"

#include "common/text_util.h"
#include "common/textcodec.h"

#include <QRegularExpression>

namespace {

// Two full-width spaces and a line break end each section, so splitPost can cut between sections.
const QString kPieceEnd = QStringLiteral("　　\r\n");

struct PositionInfo {
    int item;
    QString heading;
};

// Positions 1 (habits) and 8 (sleep) gather several items; their entries here name the first.
const PositionInfo kPositions[11] = {
    {11, QStringLiteral("★#习惯培养#:\r\n")},          {1, QStringLiteral("★#成功#三事:\r\n")},
    {14, QStringLiteral("★#梦想#人生:\r\n")},          {5, QStringLiteral("★#今日计划#:\r\n")},
    {13, QStringLiteral("★#工作#事业:\r\n")},          {2, QStringLiteral("★值得#改善#:\r\n")},
    {16, QStringLiteral("★人际关系|家庭#生活#:\r\n")}, {10, QStringLiteral("★睡觉时间:\r\n")},
    {15, QStringLiteral("★成长#阅读#:\r\n")},          {3, QStringLiteral("★#健康#饮食|运动:\r\n")},
    {4, QStringLiteral("★投资#理财#:\r\n")},
};

// Length of the GB18030 character starting at bytes[at]: 1, 2 or 4; 0 when it is cut off by the
// end of the bytes.
int characterLength(const QByteArray &bytes, qsizetype at)
{
    // Bytes below 0x81 are single-byte characters; 0xFF is taken as one byte too.
    const auto lead = static_cast<unsigned char>(bytes.at(at));
    if (lead < 0x81 || lead == 0xFF)
        return 1;
    // A lead byte at the very end is cut off, so 0 tells the caller to stop before it.
    if (at + 1 >= bytes.size())
        return 0;
    const auto second = static_cast<unsigned char>(bytes.at(at + 1));
    // A second byte of 0x30–0x39 marks a four-byte character, which needs three bytes after the
    // lead: in 8 bytes, at=4 gives 7<8, so 4; at=5 gives 8<8 false, so 0.
    if (second >= 0x30 && second <= 0x39)
        return at + 3 < bytes.size() ? 4 : 0;
    return 2;
}

} // namespace

MarkerMatch extractBetween(const QString &text, const QString &startMarker, const QString &endMarker, int startPosition)
{
    MarkerMatch match;
    // startPosition counts from 1; 0 or a negative value searches from the start.
    const qsizetype start = text.indexOf(startMarker, qMax(0, startPosition - 1), Qt::CaseSensitive);
    // An empty start marker is found at once by indexOf, but it is still rejected here.
    if (start < 0 || startMarker.isEmpty())
        return match;
    const qsizetype from = start + startMarker.size();
    qsizetype end = text.size();
    if (!endMarker.isEmpty()) {
        end = text.indexOf(endMarker, from, Qt::CaseSensitive);
        if (end < 0)
            return match;
    }
    match.text = text.mid(from, end - from);
    // Positions count from 1: in "ab[x]" with markers "[" and "]", from is 3, so position is 4,
    // length is 1 and text is "x".
    match.position = static_cast<int>(from + 1);
    match.length = static_cast<int>(end - from);
    return match;
}

NoticePageData parseNoticePage(const QString &pageText, const QString &userShareId, const QString &downloadUrl)
{
    NoticePageData data;
    // Without a page, the built-in share ID and one built-in tail holding the download address are
    // used.
    if (pageText.isEmpty()) {
        data.defaultShareId = kBuiltInShareId;
        data.tails = {QStringLiteral("点击") + downloadUrl + QStringLiteral("免费下载Vintrel系统")};
        return data;
    }
    QString shareId =
        extractBetween(pageText, QStringLiteral("#默认分享id开始"), QStringLiteral("#默认分享id结束")).text;
    // Missing markers leave shareId empty, and the default share ID is then empty as well.
    shareId.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    shareId.replace(QStringLiteral("#换行符"), QStringLiteral("\r\n"), Qt::CaseInsensitive);
    shareId.remove(QStringLiteral("<br />"), Qt::CaseInsensitive);
    data.defaultShareId = shareId;

    QString tails = extractBetween(pageText, QStringLiteral("#微博尾部开始"), QStringLiteral("#微博尾部结束")).text;
    tails.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    tails.replace(QStringLiteral("http :"), QStringLiteral("http:"), Qt::CaseInsensitive);
    tails.replace(QStringLiteral("#换行符"), QStringLiteral("\r\n"), Qt::CaseInsensitive);
    tails.remove(QStringLiteral("<br />"), Qt::CaseInsensitive);
    const QString ownId = trimSpaces(userShareId);
    // The user's trimmed ID wins; without one the page's default ID goes into each tail.
    tails.replace(QStringLiteral("#分享ID"), ownId.isEmpty() ? data.defaultShareId : ownId, Qt::CaseInsensitive);
    // Without tail markers, tails stays an empty list and splitPost adds no tail.
    if (!tails.isEmpty())
        data.tails = tails.split(QLatin1Char('|'));
    return data;
}

int contentPositionOfItem(int item)
{
    // Returns the position counting from 1: item 13 is entry 4, so position 5. Items 9, 12 and 19
    // to 22 are not in the table and give -1.
    for (int p = 0; p < 11; ++p) {
        if (kPositions[p].item == item)
            return p + 1;
    }
    return -1;
}

int itemOfContentPosition(int position)
{
    return position >= 1 && position <= 11 ? kPositions[position - 1].item : -1;
}

QString composePost(Service service, const QString &contentList, QStringList &sentStates,
                    const std::function<QString(int)> &itemText)
{
    // Padding makes indexing by position possible when the caller passes a shorter list.
    while (sentStates.size() < 11)
        sentStates.append(QStringLiteral("0"));
    const QStringList flags = contentList.split(QLatin1Char('|'));
    QString text;
    for (int p = 1; p <= qMin<qsizetype>(11, flags.size()); ++p) {
        QString &state = sentStates[p - 1];
        // An unchecked position resets to "0", and a checked "0" becomes "1"; other states stay. A
        // state of "2" is then skipped for Sina but composed for Tencent, which skips "3" instead;
        // "4" is skipped for both.
        if (flags.at(p - 1) != QLatin1String("1"))
            state = QStringLiteral("0");
        else if (state == QLatin1String("0"))
            state = QStringLiteral("1");
        const QString done = service == Service::Sina ? QStringLiteral("2") : QStringLiteral("3");
        if (state == QLatin1String("0") || state == done || state == QLatin1String("4"))
            continue;

        if (p == 1) {
            const int habitSlots[3][2] = {{11, 12}, {19, 20}, {21, 22}};
            bool first = true;
            for (const auto &slot : habitSlots) {
                const QString name = trimSpaces(itemText(slot[0]));
                if (name.isEmpty())
                    continue;
                // Position 1 is composed first, so text holds only habit entries here; the heading
                // is added only when item 11 itself has a name.
                if (first && slot[0] == 11)
                    text += kPositions[0].heading;
                first = false;
                text += name + QStringLiteral("(") + itemText(slot[1]) + QStringLiteral(")；");
            }
            // An empty text here means no habit had a name, so the position is not counted as
            // sending anything.
            if (!text.isEmpty())
                text += kPieceEnd;
            else
                state = QStringLiteral("0");
        } else if (p == 8) {
            // Only the wake-up time ends with kPieceEnd, so a sleep time on its own leaves a line
            // with no line break.
            const QString sleep = trimSpaces(itemText(10));
            const QString wake = trimSpaces(itemText(9));
            if (!sleep.isEmpty())
                text += kPositions[7].heading + sleep + QStringLiteral(",");
            if (!wake.isEmpty())
                text += QStringLiteral("起床时间:") + wake + kPieceEnd;
            if (sleep.isEmpty() && wake.isEmpty())
                state = QStringLiteral("0");
        } else {
            const QString body = trimSpaces(itemText(kPositions[p - 1].item));
            if (body.isEmpty())
                state = QStringLiteral("0");
            else
                text += kPositions[p - 1].heading + body + kPieceEnd;
        }
    }
    // Each pass halves the runs of line breaks, so two passes turn runs of up to four into one.
    for (int pass = 0; pass < 2; ++pass)
        text.replace(QStringLiteral("\r\n\r\n"), QStringLiteral("\r\n"));
    return trimSpaces(text);
}

QStringList splitPost(const QString &text, int dayCount, const QStringList &tails)
{
    constexpr qsizetype kBudget = 278;
    constexpr qsizetype kMarksReserve = 16; // "(续  )\r\n\r\n(待续)"
    constexpr qsizetype kSmallestChunk = 4; // room for one character of any width
    // NUL and DEL bytes cannot be posted: they leave before the split, so that they take no room
    // (a long run of them once made a piece with no text at all). Neither is ever the second
    // byte of a GBK character.
    QByteArray all = toGbk(text);
    all.removeIf([](char byte) { return byte == '\0' || byte == '\x7F'; });
    const qsizetype total = all.size();
    QStringList pieces;
    qsizetype consumed = 0;
    int number = 1;
    do {
        // The tail index starts at 1: with three tails the pieces use 1, 2, 0, 1 and so on; with
        // one tail every piece uses it.
        QByteArray tail = tails.isEmpty() ? QByteArray() : toGbk(tails.at(number % tails.size()));
        const QByteArray header =
            consumed == 0 ? toGbk(QStringLiteral("第%1天使用#Vintrel-时间管理软件系统#　　　　\r\n").arg(dayCount + 1))
                          : QByteArray();
        // For example, a 40-byte header and a 60-byte tail leave 278-40-60-16 = 162 bytes for
        // text.
        qsizetype room = kBudget - header.size() - tail.size() - kMarksReserve;
        // A tail too long to leave room for text is left out of this piece rather than stalling.
        if (room < kSmallestChunk) {
            tail.clear();
            room = kBudget - header.size() - kMarksReserve;
        }
        QByteArray chunk = all.mid(consumed, room);
        // Cut after the last line break, the last chunk too: a last line without its own line
        // break (the sleep time without a wake-up time) goes out as a piece of its own.
        const qsizetype lineEnd = chunk.lastIndexOf("\r\n");
        // Without any line break in the window, the whole window is kept.
        if (lineEnd >= 0)
            chunk.truncate(lineEnd + 2);
        // Never split a character: leave a cut-off one for the next piece.
        qsizetype whole = 0;
        while (whole < chunk.size()) {
            const int length = characterLength(chunk, whole);
            if (length == 0)
                break;
            whole += length;
        }
        chunk.truncate(whole);
        // At most four topic marks a piece.
        qsizetype hashes = 0;
        for (qsizetype at = 0; at < chunk.size(); ++at) {
            // The header and most headings carry two marks each, so a fifth mark usually starts a
            // new section; the cut goes back to the line break before it.
            if (chunk.at(at) == '#' && ++hashes == 5) {
                chunk.truncate(at);
                const qsizetype lineEnd = chunk.lastIndexOf("\r\n");
                if (lineEnd >= 0)
                    chunk.truncate(lineEnd + 2);
                break;
            }
        }
        // Makes sure each piece moves forward: when the cuts leave nothing, it takes one whole
        // character, or one byte when even that is cut off.
        if (chunk.isEmpty() && consumed < total)
            chunk = all.mid(consumed, qMax<qsizetype>(1, characterLength(all, consumed)));
        consumed += chunk.size();

        QString piece;
        if (number > 1)
            piece = QStringLiteral("(续%1)\r\n").arg(number - 1);
        piece += fromGbk(header + chunk);
        // Every piece but the last gets the "to be continued" mark.
        if (consumed < total)
            piece += QStringLiteral("\r\n(未完待续)");
        piece += fromGbk(tail);
        pieces.append(piece);
        ++number;
    } while (consumed < total);
    // The do-while always gives at least one piece: empty text yields a single piece with only the
    // header and tail.
    return pieces;
}
