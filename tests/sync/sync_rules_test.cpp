// The pure parts of the sync: the clock, the seal, the listing.
#include "sync/hlc.h"
#include "sync/segment_crypto.h"
#include "sync/sync_store.h"
#include "sync/webdav_client.h"

#include <gtest/gtest.h>

namespace {

TEST(Hlc, TicksStayAheadOfEverythingSeen)
{
    // Each case holds a starting clock, the wall reading passed to tick, and the stamp tick must
    // return.
    struct Case {
        Hlc clock;
        qint64 wall;
        Hlc expected;
    };
    // A tick takes the larger of the wall time and the clock's millisecond. If that equals the
    // clock's own millisecond, it raises the counter instead. In the last case the counter is at
    // 999999, and the tick moves on to {5001, 0}.
    const Case cases[] = {
        {{1000, 0}, 2000, {2000, 0}}, // the wall moved on
        {{1000, 4}, 1000, {1000, 5}}, // same millisecond
        {{5000, 0}, 1000, {5000, 1}}, // the wall is behind a peer's stamp seen earlier
        {{5000, 999999}, 1000, {5001, 0}},
    };
    for (const Case &c : cases) {
        const Hlc next = c.clock.tick(c.wall);
        EXPECT_EQ(next, c.expected) << c.clock.text().toStdString();
        EXPECT_LT(c.clock.text(), next.text()); // the text sorts as the clock
    }
    const Hlc local{1000, 3};
    // Seeing an older stamp changes nothing. Seeing one with the same millisecond and a larger
    // counter adopts it. A tick after that, even with wall 0, is strictly later.
    EXPECT_EQ(local.seen({900, 9}), local);
    EXPECT_EQ(local.seen({1000, 9}), (Hlc{1000, 9}));
    EXPECT_TRUE(local.seen({1000, 9}) < local.seen({1000, 9}).tick(0));
}

TEST(Hlc, ParsesOnlyItsOwnText)
{
    Hlc parsed;
    // Text made by text() parses back to the same stamp.
    EXPECT_TRUE(Hlc::parse(Hlc{1765600000123, 42}.text(), parsed));
    EXPECT_EQ(parsed, (Hlc{1765600000123, 42}));
    // The rejected texts are empty, too short, a trailing letter, a leading minus and one digit
    // too many.
    for (const char *bad : {"", "123", "176560000012300004x", "-76560000012300004", "17656000001230000420"})
        EXPECT_FALSE(Hlc::parse(QString::fromLatin1(bad), parsed)) << bad;
}

TEST(Hlc, EqualStampsAreDecidedByTheDeviceId)
{
    const QString stamp = Hlc{1000, 1}.text();
    // With equal stamps the larger device id wins, so both devices decide a tie the same way.
    EXPECT_TRUE(versionWins(stamp, QStringLiteral("bbbbbbbbbbbbbbbb"), stamp, QStringLiteral("aaaaaaaaaaaaaaaa")));
    EXPECT_FALSE(versionWins(stamp, QStringLiteral("aaaaaaaaaaaaaaaa"), stamp, QStringLiteral("bbbbbbbbbbbbbbbb")));
    // A later stamp wins whatever the device ids are.
    EXPECT_TRUE(versionWins(Hlc{1000, 2}.text(), QStringLiteral("aaaaaaaaaaaaaaaa"), stamp,
                            QStringLiteral("bbbbbbbbbbbbbbbb")));
}

TEST(SegmentSeal, OpensOnlyUnderItsOwnNameAndKey)
{
    QByteArray key;
    // newKeyFile returns the file to store and fills key with the 32-byte key the file protects.
    const QByteArray keyFile = SyncCrypto::newKeyFile(QStringLiteral("口令 one"), key);
    ASSERT_FALSE(keyFile.isEmpty());
    ASSERT_EQ(key.size(), 32);
    const QString device = QStringLiteral("0123456789abcdef");
    const QByteArray payload = QStringLiteral("晨间日记的内容").toUtf8();
    // The seal is bound to the device id and the sequence 7, as well as to the key.
    const QByteArray sealed = SyncCrypto::sealSegment(key, device, 7, payload);
    EXPECT_FALSE(sealed.contains(payload));
    EXPECT_EQ(SyncCrypto::openSegment(key, device, 7, sealed), payload);

    // Moved to another sequence or device, flipped anywhere, cut short: nothing comes out.
    EXPECT_FALSE(SyncCrypto::openSegment(key, device, 8, sealed));
    EXPECT_FALSE(SyncCrypto::openSegment(key, QStringLiteral("fedcba9876543210"), 7, sealed));
    // Each sealed copy has one bit flipped: at the start, near the start, and at the last byte.
    for (const qsizetype at : {qsizetype(0), qsizetype(4), qsizetype(10), sealed.size() - 1}) {
        QByteArray flipped = sealed;
        flipped[at] = static_cast<char>(flipped.at(at) ^ 0x01);
        EXPECT_FALSE(SyncCrypto::openSegment(key, device, 7, flipped)) << at;
    }
    // Twenty bytes is cut short, and opening it must yield nothing.
    EXPECT_FALSE(SyncCrypto::openSegment(key, device, 7, sealed.left(20)));

    QByteArray again;
    EXPECT_EQ(SyncCrypto::openKeyFile(keyFile, QStringLiteral("口令 one"), again), SyncCrypto::KeyFileCheck::Opened);
    EXPECT_EQ(again, key);
    EXPECT_EQ(SyncCrypto::openKeyFile(keyFile, QStringLiteral("口令 two"), again),
              SyncCrypto::KeyFileCheck::WrongPassphrase);
    // A wrong passphrase leaves the output key empty, not partly filled.
    EXPECT_TRUE(again.isEmpty());
}

TEST(SegmentSeal, AKeyFileThatAsksTooMuchIsRefusedBeforeAnyDerivation)
{
    QByteArray key;
    const QByteArray keyFile = SyncCrypto::newKeyFile(QStringLiteral("x"), key);
    QByteArray greedy = keyFile;
    greedy[9] = '\x7f'; // the memory in MiB, high byte first: about 2 TiB
    QByteArray out;
    // Damaged, not WrongPassphrase, shows the file was refused before any key derivation ran.
    EXPECT_EQ(SyncCrypto::openKeyFile(greedy, QStringLiteral("x"), out), SyncCrypto::KeyFileCheck::Damaged);
    // A four-byte file and a 5000-byte run of one letter are both reported as damaged.
    EXPECT_EQ(SyncCrypto::openKeyFile(QByteArray("VKEY"), QStringLiteral("x"), out), SyncCrypto::KeyFileCheck::Damaged);
    EXPECT_EQ(SyncCrypto::openKeyFile(QByteArray(5000, 'V'), QStringLiteral("x"), out),
              SyncCrypto::KeyFileCheck::Damaged);
}

TEST(WebDavListing, NamesTheMembersButNotTheFolder)
{
    // The reply lists the folder itself, a subfolder with a trailing slash, a member given as an
    // absolute URL, and a percent-encoded name.
    const QByteArray reply = R"(<?xml version="1.0" encoding="UTF-8"?>
<D:multistatus xmlns:D="DAV:">
 <D:response><D:href>/dav/vintrel/</D:href></D:response>
 <D:response><D:href>/dav/vintrel/0123456789abcdef/</D:href></D:response>
 <D:response><D:href>http://host:8080/dav/vintrel/vintrel-sync.key</D:href></D:response>
 <D:response><D:href>/dav/vintrel/%E6%97%A5%E8%AE%B0.txt</D:href></D:response>
</D:multistatus>)";
    // The result drops the listed folder and the host part, strips the trailing slash, and decodes
    // the percent-encoding. What is left is the bare member names, in reply order.
    EXPECT_EQ(WebDavClient::memberNames(reply, QStringLiteral("/dav/vintrel/")),
              (QStringList{QStringLiteral("0123456789abcdef"), QStringLiteral("vintrel-sync.key"),
                           QStringLiteral("日记.txt")}));
    // A truncated reply yields no names.
    EXPECT_TRUE(WebDavClient::memberNames("<D:multistatus xmlns:D=\"DAV:\"><D:href>", QStringLiteral("/x/")).isEmpty());
}

TEST(WebDavListing, OnlyOwnNamesCount)
{
    struct Case {
        const char *name;
        bool device;
        qint64 sequence; // 0: not a segment
    };
    // Device names need exactly sixteen lower-case hex characters. Segment names need a positive
    // number without leading zeros followed by .seg. A fourteen-digit number is refused.
    const Case cases[] = {
        {"0123456789abcdef", true, 0}, {"0123456789ABCDEF", false, 0},
        {"0123456789abcde", false, 0}, {"../../etc", false, 0},
        {"1.seg", false, 1},           {"42.seg", false, 42},
        {"042.seg", false, 0},         {"0.seg", false, 0},
        {"1.seg.tmp", false, 0},       {"99999999999999.seg", false, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SyncStore::isDeviceName(QString::fromLatin1(c.name)), c.device) << c.name;
        qint64 sequence = 0;
        // The return value alone tells whether the name is a segment. The sequence is checked only
        // for names that are segments.
        EXPECT_EQ(SyncStore::segmentSequence(QString::fromLatin1(c.name), sequence), c.sequence != 0) << c.name;
        if (c.sequence != 0) {
            EXPECT_EQ(sequence, c.sequence) << c.name;
        }
    }
}

} // namespace
