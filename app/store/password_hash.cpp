#include "password_hash.h"

#include <QByteArray>
#include <QStringList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kRounds = 120000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

QByteArray derive(const QString &password, const QByteArray &salt, int rounds)
{
    const QByteArray secret = password.toUtf8();
    QByteArray out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.constData(), static_cast<int>(secret.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), static_cast<int>(salt.size()),
                          rounds, EVP_sha256(), kHashBytes, reinterpret_cast<unsigned char *>(out.data())) != 1)
        return {};
    return out;
}

} // namespace

QString hashPassword(const QString &password)
{
    QByteArray salt(kSaltBytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes);
    return QStringList({kScheme, QString::number(kRounds), QString::fromLatin1(salt.toBase64()),
                        QString::fromLatin1(derive(password, salt, kRounds).toBase64())})
        .join(QLatin1Char('$'));
}

bool isPasswordHash(const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    return parts.size() == 4 && parts.at(0) == kScheme && parts.at(1).toInt() > 0;
}

bool passwordMatches(const QString &stored, const QString &entered)
{
    if (!isPasswordHash(stored))
        return stored == entered;
    const QStringList parts = stored.split(QLatin1Char('$'));
    const QByteArray salt = QByteArray::fromBase64(parts.at(2).toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts.at(3).toLatin1());
    const QByteArray actual = derive(entered, salt, parts.at(1).toInt());
    return !actual.isEmpty() && actual.size() == expected.size() &&
           CRYPTO_memcmp(actual.constData(), expected.constData(), static_cast<size_t>(actual.size())) == 0;
}
