// The update list's signature: the publisher's tool and the check the updater makes.
#include "updater/list_signature.h"
#include "updater/updater_support.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The keygen command prints the public key as base64 text that decodes to 32 bytes, and writes the
// secret key to the named file. Throughout these tests, a null result from runSignTool is the sign
// of a failed run.
TEST(SignTool, KeygenWritesAPrivateKeyFileAndPrintsThePublicKey)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("publisher.key"));
    const QByteArray printed = runSignTool({QStringLiteral("keygen"), secret});
    ASSERT_FALSE(printed.isNull());
    const auto publicKey = QByteArray::fromBase64Encoding(printed.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(publicKey);
    EXPECT_EQ(publicKey.decoded.size(), 32);
#ifndef Q_OS_WIN
    // ReadUser and WriteUser describe the user running the test and are masked off first. What
    // remains must be exactly owner read and write, with no group or other bits.
    EXPECT_EQ(QFileInfo(secret).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        << "the secret key is readable by its owner only";
#endif
    // The key derived from the stored secret must equal the printed text, so the file and the
    // printed key belong together.
    EXPECT_EQ(publicKeyOf(readFileBytes(secret)), QString::fromLatin1(printed.trimmed()));
    // An existing key is never overwritten, and a call without its arguments does nothing.
    const QByteArray before = readFileBytes(secret);
    // A second keygen on an existing path must fail and leave its bytes unchanged. The sign
    // command given only the key, without a list, must fail too.
    EXPECT_TRUE(runSignTool({QStringLiteral("keygen"), secret}).isNull());
    EXPECT_EQ(readFileBytes(secret), before);
    EXPECT_TRUE(runSignTool({QStringLiteral("sign"), secret}).isNull());
}

TEST(ListSignatureCheck, OnlyThePublishersSignatureOfTheExactBytesPasses)
{
    ListSigner publisher;
    ListSigner stranger;
    const QByteArray page = listPage({listRecord(QStringLiteral("a.dat"), QStringLiteral("http://h/a"), "a")});
    const QByteArray signature = publisher.signature(page);
    ASSERT_FALSE(signature.isEmpty());
    QByteArray oneByteMore = page;
    oneByteMore.append(' ');
    QByteArray flipped = signature;
    // Swapping the fourth character between 'A' and 'B' changes it whatever it was, and the
    // signature stays decodable base64.
    flipped[3] = flipped[3] == 'A' ? 'B' : 'A';
    struct Case {
        const char *what;
        QByteArray page;
        QByteArray signature;
        QString key;
        ListSignature expected;
    };
    // Missing covers only an empty or whitespace-only signature; a trailing line end alone is
    // tolerated. Every other failure is Invalid: a key setting that is no key, undecodable text, a
    // short signature or a stranger's signature.
    const Case cases[] = {
        {"the publisher's", page, signature, publisher.publicKey(), ListSignature::Valid},
        {"without its line end", page, signature.trimmed(), publisher.publicKey(), ListSignature::Valid},
        {"no signature", page, QByteArray(), publisher.publicKey(), ListSignature::Missing},
        {"white space only", page, QByteArray(" \r\n"), publisher.publicKey(), ListSignature::Missing},
        {"one byte added to the page", oneByteMore, signature, publisher.publicKey(), ListSignature::Invalid},
        {"a changed signature", page, flipped, publisher.publicKey(), ListSignature::Invalid},
        {"another key's signature", page, stranger.signature(page), publisher.publicKey(), ListSignature::Invalid},
        {"a signature cut short", page, signature.left(40), publisher.publicKey(), ListSignature::Invalid},
        {"not base64", page, QByteArray("!!!!"), publisher.publicKey(), ListSignature::Invalid},
        {"a key setting that is no key", page, signature, QStringLiteral("not a key"), ListSignature::Invalid},
    };
    for (const Case &c : cases)
        EXPECT_EQ(checkListSignature(c.page, c.signature, c.key), c.expected) << c.what;
}

} // namespace
