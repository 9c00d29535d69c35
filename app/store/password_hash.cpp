#include "store/password_hash.h"

#include <QByteArray>
#include <QStringList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
// The rounds given to new hashes; older hashes with fewer still verify until the next login.
constexpr int kRounds = 600000;
// A count read from the database beyond this would hold the window for seconds or longer: such a
// value is taken for damaged, not worked through.
constexpr int kMaxRounds = 2000000;
constexpr int kSaltBytes = 16;
constexpr int kMinSaltBytes = 8;
constexpr int kHashBytes = 32;
// How a stored value must begin to be taken for a hash, whole or damaged: the family of the
// scheme, or at least this many letters of the scheme's own name.
const QString kSchemeFamily = QStringLiteral("pbkdf2");
constexpr qsizetype kMinSchemeCut = 4;

struct ParsedHash {
    int rounds = 0;
    QByteArray salt;
    QByteArray hash;
};

bool decode(const QString &text, QByteArray &out)
{
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    out = *result;
    return true;
}

bool parse(const QString &stored, ParsedHash &parsed)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != kScheme)
        return false;
    bool isNumber = false;
    parsed.rounds = parts.at(1).toInt(&isNumber);
    if (!isNumber || parsed.rounds <= 0 || parsed.rounds > kMaxRounds)
        return false;
    return decode(parts.at(2), parsed.salt) && parsed.salt.size() >= kMinSaltBytes &&
           decode(parts.at(3), parsed.hash) && parsed.hash.size() == kHashBytes;
}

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

PasswordForm passwordForm(const QString &stored)
{
    if (stored.isEmpty())
        return PasswordForm::Damaged;
    const QString prefix = kScheme + QLatin1Char('$');
    if (!stored.startsWith(prefix)) {
        // A value cut inside the scheme's name ("pbkdf2-sha2", "pbkdf2-sha256") is a damaged hash:
        // taken for an old plain password, the cut text itself would open the gate. No password of
        // the old program began like the scheme.
        const bool cutInsideScheme = stored.size() >= kMinSchemeCut && prefix.startsWith(stored);
        return cutInsideScheme || stored.startsWith(kSchemeFamily) ? PasswordForm::Damaged : PasswordForm::Plain;
    }
    ParsedHash parsed;
    if (!parse(stored, parsed))
        return PasswordForm::Damaged;
    return parsed.rounds < kRounds ? PasswordForm::OldHash : PasswordForm::CurrentHash;
}

QString hashPassword(const QString &password)
{
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1)
        return {};
    const QByteArray hash = derive(password, salt, kRounds);
    if (hash.isEmpty())
        return {};
    return QStringList({kScheme, QString::number(kRounds), QString::fromLatin1(salt.toBase64()),
                        QString::fromLatin1(hash.toBase64())})
        .join(QLatin1Char('$'));
}

bool isPasswordHash(const QString &stored)
{
    const PasswordForm form = passwordForm(stored);
    return form == PasswordForm::CurrentHash || form == PasswordForm::OldHash;
}

bool passwordMatches(const QString &stored, const QString &entered)
{
    switch (passwordForm(stored)) {
    case PasswordForm::Damaged:
        return false;
    case PasswordForm::Plain:
        return stored == entered;
    case PasswordForm::CurrentHash:
    case PasswordForm::OldHash:
        break;
    }
    ParsedHash parsed;
    if (!parse(stored, parsed))
        return false;
    const QByteArray actual = derive(entered, parsed.salt, parsed.rounds);
    return actual.size() == parsed.hash.size() &&
           CRYPTO_memcmp(actual.constData(), parsed.hash.constData(), static_cast<size_t>(actual.size())) == 0;
}

bool needsRehash(const QString &stored)
{
    const PasswordForm form = passwordForm(stored);
    return form == PasswordForm::Plain || form == PasswordForm::OldHash;
}
