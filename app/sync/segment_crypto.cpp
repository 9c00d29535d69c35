/*
 * Derives a key from the passphrase with Argon2id and seals data with XChaCha20-Poly1305. A key
 * file holds the derivation header followed by a sealed check text, so opening it both recovers
 * the key and proves the passphrase. Segments are then sealed under that key, with the writing
 * device and the sequence number bound in as additional data. Derived keys are cached for the life
 * of the process, keyed by a hash of header and passphrase, so opening the same key file again
 * skips the slow derivation.
 */
#include "sync/segment_crypto.h"

#include <QHash>
#include <QMutex>
#include <QtEndian>
#include <sodium.h>

namespace SyncCrypto {

namespace {

constexpr char kKeyMagic[] = "VKEY";
constexpr char kSegmentMagic[] = "VSEG";
constexpr char kVersion = 1;
constexpr int kMagicBytes = 4;
constexpr int kSaltBytes = crypto_pwhash_SALTBYTES;
constexpr int kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr int kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr int kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
// Bounds on what a key file may ask of this computer: a damaged or hostile file must not make
// the derivation take minutes or the memory of the whole machine.
constexpr quint32 kMaxOps = 10;
constexpr quint32 kMinMemMiB = 8;
constexpr quint32 kMaxMemMiB = 256;
const QByteArray kCheckText = QByteArrayLiteral("Vintrel sync key check, format 1");

bool sodiumReady()
{
    // A function-local static runs sodium_init once, and each of the four public functions that
    // call into libsodium checks it first.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

struct KeyFileHeader {
    quint32 ops = 0;
    quint32 memMiB = 0;
    QByteArray salt;
};

// magic, version, ops (4 bytes), memory in MiB (4 bytes), salt
constexpr int kHeaderBytes = kMagicBytes + 1 + 4 + 4 + kSaltBytes;

// Byte layout, with big-endian numbers: magic at 0, version at 4, ops at 5, MiB at 9, salt at 13.
// With the 16-byte Argon2 salt this gives kHeaderBytes = 29, and openKeyFile reads back from these
// same offsets.
QByteArray headerBytes(const KeyFileHeader &header)
{
    QByteArray bytes(kKeyMagic, kMagicBytes);
    bytes.append(kVersion);
    char number[4];
    qToBigEndian(header.ops, number);
    bytes.append(number, 4);
    qToBigEndian(header.memMiB, number);
    bytes.append(number, 4);
    bytes.append(header.salt);
    return bytes;
}

QMutex cacheMutex;
QHash<QByteArray, QByteArray> &derivedKeys()
{
    static QHash<QByteArray, QByteArray> keys;
    return keys;
}

std::optional<QByteArray> derive(const QString &passphrase, const KeyFileHeader &header)
{
    const QByteArray secret = passphrase.toUtf8();
    // The cache is indexed by a hash of passphrase and parameters, never by the passphrase itself.
    QByteArray index(crypto_generichash_BYTES, '\0');
    // The header goes into the hash, so the same passphrase under a new salt or cost misses the
    // cache and is derived afresh.
    const QByteArray material = headerBytes(header) + secret;
    crypto_generichash(reinterpret_cast<unsigned char *>(index.data()), index.size(),
                       reinterpret_cast<const unsigned char *>(material.constData()), material.size(), nullptr, 0);
    {
        QMutexLocker lock(&cacheMutex);
        const auto found = derivedKeys().constFind(index);
        if (found != derivedKeys().constEnd())
            return found.value();
    }
    // The slow derivation runs outside the lock. Two threads that miss together both derive the
    // same key, and the second insert replaces an equal value.
    QByteArray key(kKeyBytes, '\0');
    if (crypto_pwhash(reinterpret_cast<unsigned char *>(key.data()), key.size(), secret.constData(), secret.size(),
                      reinterpret_cast<const unsigned char *>(header.salt.constData()), header.ops,
                      static_cast<size_t>(header.memMiB) * 1024 * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return std::nullopt;
    QMutexLocker lock(&cacheMutex);
    derivedKeys().insert(index, key);
    return key;
}

QByteArray seal(const QByteArray &key, const QByteArray &additional, const QByteArray &plain)
{
    // A random 24-byte nonce is made for each call and stored in front of the ciphertext. The
    // output is nonce, ciphertext and 16-byte tag: 40 bytes more than the plain text.
    QByteArray nonce(kNonceBytes, '\0');
    randombytes_buf(nonce.data(), nonce.size());
    QByteArray sealed(plain.size() + kTagBytes, '\0');
    unsigned long long sealedLength = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char *>(sealed.data()), &sealedLength,
                                               reinterpret_cast<const unsigned char *>(plain.constData()), plain.size(),
                                               reinterpret_cast<const unsigned char *>(additional.constData()),
                                               additional.size(), nullptr,
                                               reinterpret_cast<const unsigned char *>(nonce.constData()),
                                               reinterpret_cast<const unsigned char *>(key.constData()));
    sealed.truncate(static_cast<qsizetype>(sealedLength));
    return nonce + sealed;
}

// Reads the sealed bytes where they lie: a segment is as large as the server makes it, so no
// part of it is copied before the seal is checked.
std::optional<QByteArray> unseal(const QByteArray &key, const QByteArray &additional, QByteArrayView nonceAndSealed)
{
    // Anything shorter than nonce plus tag cannot hold a sealed message, and a key of the wrong
    // size is refused before libsodium reads it.
    if (key.size() != kKeyBytes || nonceAndSealed.size() < kNonceBytes + kTagBytes)
        return std::nullopt;
    const QByteArrayView nonce = nonceAndSealed.first(kNonceBytes);
    const QByteArrayView sealed = nonceAndSealed.sliced(kNonceBytes);
    QByteArray plain(sealed.size() - kTagBytes, Qt::Uninitialized);
    unsigned long long plainLength = 0;
    // A failed tag check (wrong key, changed bytes or different additional data) returns nothing,
    // and no partial plain text comes back.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char *>(plain.data()), &plainLength, nullptr,
            reinterpret_cast<const unsigned char *>(sealed.data()), static_cast<unsigned long long>(sealed.size()),
            reinterpret_cast<const unsigned char *>(additional.constData()), additional.size(),
            reinterpret_cast<const unsigned char *>(nonce.data()),
            reinterpret_cast<const unsigned char *>(key.constData())) != 0)
        return std::nullopt;
    plain.truncate(static_cast<qsizetype>(plainLength));
    return plain;
}

QByteArray segmentAdditional(const QString &device, qint64 sequence)
{
    // Because device and sequence are bound in, a segment presented under another device or
    // sequence number fails to open.
    return QByteArray(kSegmentMagic, kMagicBytes) + kVersion + device.toUtf8() + '/' + QByteArray::number(sequence);
}

} // namespace

KeyCost moderateCost()
{
    // About a second and 256 MiB a guess at the passphrase from the key file on the server.
    return {static_cast<quint32>(crypto_pwhash_OPSLIMIT_MODERATE),
            static_cast<quint32>(crypto_pwhash_MEMLIMIT_MODERATE / (1024 * 1024))};
}

QByteArray newKeyFile(const QString &passphrase, QByteArray &key, KeyCost cost)
{
    // The key is cleared first, so on any failure the caller holds an empty key along with the
    // empty return.
    key.clear();
    if (!sodiumReady())
        return {};
    KeyFileHeader header;
    header.ops = cost.ops;
    header.memMiB = cost.memMiB;
    header.salt = QByteArray(kSaltBytes, '\0');
    randombytes_buf(header.salt.data(), header.salt.size());
    const std::optional<QByteArray> derived = derive(passphrase, header);
    if (!derived)
        return {};
    key = *derived;
    const QByteArray head = headerBytes(header);
    // With the 32-byte check text, the file is 29 + 24 + 32 + 16 = 101 bytes.
    return head + seal(key, head, kCheckText);
}

KeyFileCheck openKeyFile(const QByteArray &file, const QString &passphrase, QByteArray &key)
{
    key.clear();
    // Size, magic and version are checked before any field is read, so the reads at offsets 5, 9
    // and 13 stay inside the buffer. The upper size bound is kMaxKeyFileBytes.
    if (!sodiumReady() || file.size() > kMaxKeyFileBytes || file.size() < kHeaderBytes + kNonceBytes + kTagBytes ||
        !file.startsWith(QByteArray(kKeyMagic, kMagicBytes)) || file.at(kMagicBytes) != kVersion)
        return KeyFileCheck::Damaged;
    KeyFileHeader header;
    header.ops = qFromBigEndian<quint32>(file.constData() + kMagicBytes + 1);
    header.memMiB = qFromBigEndian<quint32>(file.constData() + kMagicBytes + 5);
    header.salt = file.mid(kMagicBytes + 9, kSaltBytes);
    // Costs outside the bounds above count as damage rather than being attempted.
    if (header.ops < crypto_pwhash_OPSLIMIT_MIN || header.ops > kMaxOps || header.memMiB < kMinMemMiB ||
        header.memMiB > kMaxMemMiB)
        return KeyFileCheck::Damaged;
    const std::optional<QByteArray> derived = derive(passphrase, header);
    // A derivation that libsodium refuses, such as one whose memory cannot be had, is reported as
    // damage rather than as a wrong passphrase.
    if (!derived)
        return KeyFileCheck::Damaged;
    const std::optional<QByteArray> check = unseal(*derived, file.left(kHeaderBytes), file.mid(kHeaderBytes));
    // The check text is sealed with the header as additional data: a changed salt or parameter
    // fails the same way as a wrong passphrase; either way nothing is read with that key.
    if (!check || *check != kCheckText)
        return KeyFileCheck::WrongPassphrase;
    key = *derived;
    return KeyFileCheck::Opened;
}

QByteArray sealSegment(const QByteArray &key, const QString &device, qint64 sequence, const QByteArray &payload)
{
    if (!sodiumReady())
        return {};
    // Only magic and version go in front of the sealed bytes. Device and sequence are not stored,
    // so they must be given again when opening.
    const QByteArray head = QByteArray(kSegmentMagic, kMagicBytes) + kVersion;
    return head + seal(key, segmentAdditional(device, sequence), payload);
}

std::optional<QByteArray> openSegment(const QByteArray &key, const QString &device, qint64 sequence,
                                      const QByteArray &sealed)
{
    if (!sodiumReady() || sealed.size() < kMagicBytes + 1 ||
        !sealed.startsWith(QByteArray(kSegmentMagic, kMagicBytes)) || sealed.at(kMagicBytes) != kVersion)
        return std::nullopt;
    // The view slices off the five-byte prefix without copying, and unseal then requires at least
    // 40 more bytes.
    return unseal(key, segmentAdditional(device, sequence), QByteArrayView(sealed).sliced(kMagicBytes + 1));
}

} // namespace SyncCrypto
