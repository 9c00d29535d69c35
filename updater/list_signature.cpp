#include "updater/list_signature.h"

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
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size)
        return {};
    return decoded.decoded;
}

KeyPointer secretKeyFrom(const QByteArray &secretKeyText)
{
    const QByteArray raw = decodeExact(secretKeyText, kKeyBytes);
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
    if (EVP_PKEY_get_raw_public_key(key, raw, &size) != 1 || size != sizeof raw)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), kKeyBytes).toBase64());
}

} // namespace

ListSignature checkListSignature(const QByteArray &page, const QByteArray &signatureText,
                                 const QString &publicKeyBase64)
{
    if (signatureText.trimmed().isEmpty())
        return ListSignature::Missing;
    const QByteArray signature = decodeExact(signatureText, kSignatureBytes);
    const QByteArray publicKey = decodeExact(publicKeyBase64.toLatin1(), kKeyBytes);
    if (signature.isEmpty() || publicKey.isEmpty())
        return ListSignature::Invalid;
    const KeyPointer key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                     reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                                     publicKey.size()),
                         EVP_PKEY_free);
    const DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return ListSignature::Invalid;
    const int verified =
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                         signature.size(), reinterpret_cast<const unsigned char *>(page.constData()), page.size());
    return verified == 1 ? ListSignature::Valid : ListSignature::Invalid;
}

SigningKeys makeSigningKeys()
{
    SigningKeys keys;
    EVP_PKEY *made = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        EVP_PKEY_CTX_free);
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
    keys.secretKeyText = QByteArray(reinterpret_cast<const char *>(raw), kKeyBytes).toBase64() + '\n';
    keys.publicKeyBase64 = publicKeyText(key.get());
    return keys;
}

QString publicKeyOf(const QByteArray &secretKeyText)
{
    const KeyPointer key = secretKeyFrom(secretKeyText);
    return key ? publicKeyText(key.get()) : QString();
}

QByteArray signListPage(const QByteArray &page, const QByteArray &secretKeyText)
{
    const KeyPointer key = secretKeyFrom(secretKeyText);
    const DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return {};
    unsigned char signature[kSignatureBytes];
    size_t size = sizeof signature;
    if (EVP_DigestSign(context.get(), signature, &size, reinterpret_cast<const unsigned char *>(page.constData()),
                       page.size()) != 1 ||
        size != sizeof signature)
        return {};
    return QByteArray(reinterpret_cast<const char *>(signature), kSignatureBytes).toBase64() + '\n';
}
