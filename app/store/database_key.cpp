#include "database_key.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <openssl/evp.h>

namespace {

// SQLCipher 3 defaults: PBKDF2-HMAC-SHA1, 64000 rounds, 256-bit key, salt in the first 16 bytes.
constexpr int kSaltSize = 16;
constexpr int kKdfRounds = 64000;
constexpr int kKeySize = 32;

QByteArray plainHeader() { return QByteArray("SQLite format 3\0", 16); }

} // namespace

QByteArray DatabaseKey::keyFor(const QString &path) const
{
    const QByteArray passphrase = passphrase_.toUtf8();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return passphrase;
    const QByteArray salt = file.read(kSaltSize);
    if (salt.size() != kSaltSize || salt == plainHeader())
        return passphrase;

    static QMutex mutex;
    static QHash<QByteArray, QByteArray> derived;
    const QByteArray cacheKey = passphrase + '\0' + salt;
    QMutexLocker lock(&mutex);
    auto found = derived.constFind(cacheKey);
    if (found != derived.constEnd())
        return found.value();

    unsigned char key[kKeySize];
    if (PKCS5_PBKDF2_HMAC_SHA1(passphrase.constData(), static_cast<int>(passphrase.size()),
                               reinterpret_cast<const unsigned char *>(salt.constData()), kSaltSize, kKdfRounds,
                               kKeySize, key) != 1)
        return passphrase;
    const QByteArray raw = "x'" + QByteArray(reinterpret_cast<const char *>(key), kKeySize).toHex() + "'";
    derived.insert(cacheKey, raw);
    return raw;
}
