/*
 * Signs and checks update-list pages with Ed25519 keys through OpenSSL; keys and signatures travel
 * as base64 text of exactly 32 and 64 raw bytes. A signature file is a few non-blank lines: an
 * optional "signed: " line, an optional "expires: " line after it, then the base64 signature. With
 * a stamp the signed message is the context line, the stamp lines and the page; without one it is
 * the page alone. signListPage writes the layout that checkStampedListSignature parses, and
 * judgeListStamp then weighs a verified stamp against the clock and the newest stamp accepted
 * before. makeSigningKeys and publicKeyOf produce the key texts the other functions read.
 */
#include "updater/list_signature.h"

#include <QList>

#include <openssl/evp.h>

#include <memory>

namespace {

constexpr int kKeyBytes = 32;
constexpr int kSignatureBytes = 64;

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Strict base64 of exactly size bytes: anything else is not a key or signature of ours.
QByteArray decodeExact(const QByteArray &text, int size)
{
    // trimmed() accepts a trailing newline from a file; decoding errors or any length other than
    // size give an empty array, which callers treat as "no key" or "no signature".
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size)
        return {};
    return decoded.decoded;
}

KeyPointer secretKeyFrom(const QByteArray &secretKeyText)
{
    const QByteArray raw = decodeExact(secretKeyText, kKeyBytes);
    // An unusable secret key text yields a pointer holding null, which every caller tests.
    if (raw.isEmpty())
        return {nullptr, EVP_PKEY_free};
    return {EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char *>(raw.constData()), raw.size()),
            EVP_PKEY_free};
}

QString publicKeyText(EVP_PKEY *key)
{
    unsigned char raw[kKeyBytes];
    size_t size = sizeof raw;
    // Anything other than exactly 32 raw bytes gives an empty string.
    if (EVP_PKEY_get_raw_public_key(key, raw, &size) != 1 || size != sizeof raw)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), kKeyBytes).toBase64());
}

// The first line of what a stamped signature covers, which keeps it apart from the bytes of a
// page signed alone.
const QByteArray kStampedContext = "vintrel update list\n";
const QByteArray kSignedPrefix = "signed: ";
const QByteArray kExpiresPrefix = "expires: ";

QByteArray stampLines(const ListStamp &stamp)
{
    // Without a valid signing time there is no stamp at all; an expiry time on its own is dropped.
    if (!stamp.signedAt.isValid())
        return {};
    // Each line is prefix, time and '\n', e.g. "signed: yyyy-MM-ddTHH:mm:ssZ" followed by a
    // newline.
    QByteArray lines = kSignedPrefix + stampTimeText(stamp.signedAt).toLatin1() + '\n';
    if (stamp.expiresAt.isValid())
        lines += kExpiresPrefix + stampTimeText(stamp.expiresAt).toLatin1() + '\n';
    return lines;
}

// What the signature covers: the page alone without a stamp.
QByteArray signedBytes(const QByteArray &page, const QByteArray &stampText)
{
    // With no stamp the message is the bare page, so an unstamped signature still verifies over
    // the page bytes.
    return stampText.isEmpty() ? page : kStampedContext + stampText + page;
}

ListSignature verify(const QByteArray &message, const QByteArray &signatureLine, const QString &publicKeyBase64)
{
    const QByteArray signature = decodeExact(signatureLine, kSignatureBytes);
    const QByteArray publicKey = decodeExact(publicKeyBase64.toLatin1(), kKeyBytes);
    // A signature or key that does not decode counts as Invalid, not Missing.
    if (signature.isEmpty() || publicKey.isEmpty())
        return ListSignature::Invalid;
    const KeyPointer key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                     reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                                     publicKey.size()),
                         EVP_PKEY_free);
    const DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, hence the null digest argument, and is checked in one
    // EVP_DigestVerify call.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return ListSignature::Invalid;
    const int verified = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                          signature.size(),
                                          reinterpret_cast<const unsigned char *>(message.constData()), message.size());
    // Only a return of 1 is a match; 0 and negative errors both become Invalid.
    return verified == 1 ? ListSignature::Valid : ListSignature::Invalid;
}

} // namespace

QString stampTimeText(const QDateTime &time)
{
    // Always UTC with second precision, 20 characters, the form that stampTimeFrom accepts back.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QDateTime stampTimeFrom(const QString &text)
{
    // Requires exactly 20 characters, 'T' at index 10 and a final 'Z'; anything else is an invalid
    // QDateTime.
    if (text.size() != 20 || text.at(10) != QLatin1Char('T') || !text.endsWith(QLatin1Char('Z')))
        return {};
    // Read as UTC from the start: a local reading would lose the hours a clock change skips.
    const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    // mid(11, 8) takes the HH:mm:ss between the 'T' and the 'Z'.
    const QTime time = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
    if (!day.isValid() || !time.isValid())
        return {};
    return QDateTime(day, time, Qt::UTC);
}

StampedSignature checkStampedListSignature(const QByteArray &page, const QByteArray &signatureText,
                                           const QString &publicKeyBase64)
{
    StampedSignature checked;
    QList<QByteArray> lines;
    // Each line is trimmed and blank ones are dropped, so CRLF endings and trailing empty lines do
    // not count.
    for (const QByteArray &line : signatureText.split('\n')) {
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed());
    }
    // A signature text with no non-blank line is reported as Missing rather than Invalid.
    if (lines.isEmpty()) {
        checked.result = ListSignature::Missing;
        return checked;
    }
    // Stamp lines in their one order: "signed", then "expires" if any; nothing else.
    ListStamp stamp;
    // The last line is the signature; e.g. three lines give two stamp lines, and more than three
    // are rejected.
    const qsizetype stampCount = lines.size() - 1;
    // Rejected lines return checked before any verification is attempted.
    if (stampCount > 2)
        return checked;
    if (stampCount >= 1) {
        if (!lines.at(0).startsWith(kSignedPrefix))
            return checked;
        stamp.signedAt = stampTimeFrom(QString::fromLatin1(lines.at(0).mid(kSignedPrefix.size())));
        if (!stamp.signedAt.isValid())
            return checked;
    }
    if (stampCount == 2) {
        if (!lines.at(1).startsWith(kExpiresPrefix))
            return checked;
        stamp.expiresAt = stampTimeFrom(QString::fromLatin1(lines.at(1).mid(kExpiresPrefix.size())));
        if (!stamp.expiresAt.isValid())
            return checked;
    }
    QByteArray stampText;
    // Rebuilt from the trimmed lines with '\n' endings, matching what stampLines wrote, so the
    // verified message is byte for byte the signed one.
    for (qsizetype i = 0; i < stampCount; ++i)
        stampText += lines.at(i) + '\n';
    checked.result = verify(signedBytes(page, stampText), lines.last(), publicKeyBase64);
    // The stamp is reported only for a signature that verified.
    if (checked.result == ListSignature::Valid)
        checked.stamp = stamp;
    return checked;
}

ListSignature checkListSignature(const QByteArray &page, const QByteArray &signatureText,
                                 const QString &publicKeyBase64)
{
    return checkStampedListSignature(page, signatureText, publicKeyBase64).result;
}

ListFreshness judgeListStamp(const ListStamp &stamp, const std::optional<QDateTime> &newestTaken, const QDateTime &now)
{
    // An unstamped list is Fresh only if no stamped list has been accepted before.
    if (!stamp.signedAt.isValid())
        return newestTaken ? ListFreshness::Unstamped : ListFreshness::Fresh;
    // Expired only strictly after expiresAt; a list checked at the exact expiry moment still
    // counts.
    if (stamp.expiresAt.isValid() && now > stamp.expiresAt)
        return ListFreshness::Expired;
    // A list signed before the newest one already taken is Older; an equal signing time passes as
    // Fresh.
    if (newestTaken && stamp.signedAt < *newestTaken)
        return ListFreshness::Older;
    return ListFreshness::Fresh;
}

SigningKeys makeSigningKeys()
{
    SigningKeys keys;
    EVP_PKEY *made = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        EVP_PKEY_CTX_free);
    // Any failing step of key generation ends with error set and both key texts left empty.
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1) {
        keys.error = QStringLiteral("the key pair could not be made");
        return keys;
    }
    const KeyPointer key(made, EVP_PKEY_free);
    unsigned char raw[kKeyBytes];
    size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_private_key(key.get(), raw, &size) != 1 || size != sizeof raw) {
        keys.error = QStringLiteral("the secret key could not be read");
        return keys;
    }
    // The secret key text ends in a newline, which decodeExact trims away when it is read back.
    keys.secretKeyText = QByteArray(reinterpret_cast<const char *>(raw), kKeyBytes).toBase64() + '\n';
    keys.publicKeyBase64 = publicKeyText(key.get());
    return keys;
}

QString publicKeyOf(const QByteArray &secretKeyText)
{
    const KeyPointer key = secretKeyFrom(secretKeyText);
    // An unreadable secret key gives an empty public key.
    return key ? publicKeyText(key.get()) : QString();
}

QByteArray signListPage(const QByteArray &page, const QByteArray &secretKeyText, const ListStamp &stamp)
{
    const QByteArray stampText = stampLines(stamp);
    const QByteArray message = signedBytes(page, stampText);
    const KeyPointer key = secretKeyFrom(secretKeyText);
    const DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Any OpenSSL failure returns an empty array instead of a signature text.
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return {};
    unsigned char signature[kSignatureBytes];
    size_t size = sizeof signature;
    if (EVP_DigestSign(context.get(), signature, &size, reinterpret_cast<const unsigned char *>(message.constData()),
                       message.size()) != 1 ||
        size != sizeof signature)
        return {};
    // Stamp lines, then the base64 signature and a newline: the layout checkStampedListSignature
    // expects.
    return stampText + QByteArray(reinterpret_cast<const char *>(signature), kSignatureBytes).toBase64() + '\n';
}
