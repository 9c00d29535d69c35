// The key derivation runs on SHA-1's own block functions: the EVP interface copies and frees a
// digest context per round, which made the derivation take two to four times as long.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "store/database_key.h"

#include "common/private_file.h"
#include "common/settings.h"
#include "store/vector_state.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// SQLCipher 3 defaults: PBKDF2-HMAC-SHA1, 64000 rounds, 256-bit key, salt in the first 16 bytes.
constexpr int kSaltSize = 16;
constexpr int kKdfRounds = 64000;
constexpr int kKeySize = 32;

// The derived built-in key of a file, kept beside it so that later starts skip the derivation.
// Only the key built into the program is kept: it is public, and so is what follows from it. A
// passphrase the user chose is derived in memory and never written.
QString derivationCachePath(const QString &path)
{
    return path + QStringLiteral(".kdf");
}

bool isBuiltInPassphrase(const QString &passphrase)
{
    return passphrase == Settings::defaultValue(QStringLiteral("database/key"));
}

// Only the database itself: its copies (backups, checked and safety copies) are opened now and
// then, and a kept file beside each would only lie about.
bool keepsDerivation(const QString &passphrase, const QString &path)
{
    return isBuiltInPassphrase(passphrase) && QFileInfo(path).fileName() == QStringLiteral("morvex.db");
}

// The kept raw key, when it is there, well formed and made for this salt.
QByteArray cachedDerivation(const QString &path, const QByteArray &salt)
{
    QFile file(derivationCachePath(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray raw = file.read(256);
    // x'<64 hex digits of key><32 of salt>'
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    if (raw.size() != 2 + 96 + 1 || !raw.startsWith("x'") || !raw.endsWith('\'') ||
        !std::all_of(raw.begin() + 2, raw.end() - 1, isHex) || raw.mid(2 + 64, 32) != salt.toHex())
        return {};
    return raw;
}

void writeDerivation(const QString &path, const QByteArray &raw)
{
    const QString target = derivationCachePath(path);
    const QString temporary = target + QStringLiteral(".new");
    QFile::remove(temporary);
    if (!writeNewPrivateFile(temporary, raw) || !replaceFile(temporary, target))
        QFile::remove(temporary);
}

QByteArray plainHeader()
{
    return QByteArray("SQLite format 3\0", 16);
}

// HMAC-SHA1's inner and outer states after the padded key: the same in every round, so they are
// hashed once and copied, and a round costs two SHA-1 blocks.
struct HmacStates {
    SHA_CTX inner;
    SHA_CTX outer;

    explicit HmacStates(const QByteArray &password)
    {
        unsigned char key[SHA_CBLOCK] = {};
        if (password.size() > SHA_CBLOCK)
            SHA1(reinterpret_cast<const unsigned char *>(password.constData()), static_cast<size_t>(password.size()),
                 key);
        else
            std::memcpy(key, password.constData(), static_cast<size_t>(password.size()));
        unsigned char pad[SHA_CBLOCK];
        for (int i = 0; i < SHA_CBLOCK; ++i)
            pad[i] = key[i] ^ 0x36;
        SHA1_Init(&inner);
        SHA1_Update(&inner, pad, SHA_CBLOCK);
        for (int i = 0; i < SHA_CBLOCK; ++i)
            pad[i] = key[i] ^ 0x5c;
        SHA1_Init(&outer);
        SHA1_Update(&outer, pad, SHA_CBLOCK);
        OPENSSL_cleanse(key, sizeof key);
        OPENSSL_cleanse(pad, sizeof pad);
    }
    ~HmacStates()
    {
        OPENSSL_cleanse(&inner, sizeof inner);
        OPENSSL_cleanse(&outer, sizeof outer);
    }
};

// One 20-byte block of the derived key (blocks count from 1).
void derivedBlock(const HmacStates &states, const QByteArray &salt, int rounds, quint32 block,
                  std::array<unsigned char, SHA_DIGEST_LENGTH> &t)
{
    // SHA-1's block function is SSE code: with the upper vector halves left in use (a thread
    // inherits them from its parent) it runs at a third of its speed.
    clearUpperVectorState();
    const unsigned char index[4] = {static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
                                    static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
    unsigned char u[SHA_DIGEST_LENGTH];
    SHA_CTX context = states.inner;
    SHA1_Update(&context, salt.constData(), static_cast<size_t>(salt.size()));
    SHA1_Update(&context, index, sizeof index);
    SHA1_Final(u, &context);
    context = states.outer;
    SHA1_Update(&context, u, sizeof u);
    SHA1_Final(u, &context);
    std::memcpy(t.data(), u, t.size());
    for (int round = 1; round < rounds; ++round) {
        context = states.inner;
        SHA1_Update(&context, u, sizeof u);
        SHA1_Final(u, &context);
        context = states.outer;
        SHA1_Update(&context, u, sizeof u);
        SHA1_Final(u, &context);
        for (int i = 0; i < SHA_DIGEST_LENGTH; ++i)
            t[i] ^= u[i];
    }
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(&context, sizeof context);
}

} // namespace

QByteArray pbkdf2HmacSha1(const QByteArray &password, const QByteArray &salt, int rounds, int size)
{
    if (size <= 0)
        return {};
    const HmacStates states(password);
    // The blocks do not depend on each other: all but the first are derived on threads of their
    // own while this one derives the first (the database key's two blocks take half the time).
    const int blocks = (size + SHA_DIGEST_LENGTH - 1) / SHA_DIGEST_LENGTH;
    std::vector<std::array<unsigned char, SHA_DIGEST_LENGTH>> derived(static_cast<size_t>(blocks));
    std::vector<std::thread> helpers;
    for (int block = 2; block <= blocks; ++block) {
        helpers.emplace_back([&states, &salt, rounds, block, &out = derived[static_cast<size_t>(block - 1)]] {
            derivedBlock(states, salt, rounds, static_cast<quint32>(block), out);
        });
    }
    derivedBlock(states, salt, rounds, 1, derived[0]);
    for (std::thread &helper : helpers)
        helper.join();
    QByteArray key;
    key.reserve(size);
    for (const auto &block : derived)
        key.append(reinterpret_cast<const char *>(block.data()),
                   std::min<qsizetype>(SHA_DIGEST_LENGTH, size - key.size()));
    for (auto &block : derived)
        OPENSSL_cleanse(block.data(), block.size());
    return key;
}

QByteArray readDatabaseHeader(const QString &path, int size)
{
    // Through SQLite's own file layer, never a descriptor of our own: closing any descriptor of
    // the file drops every POSIX lock this process holds on it, and another program then takes
    // the database for unused and deletes its write-ahead log under our open connections. SQLite
    // keeps such a descriptor open until its locks are gone.
    sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
    if (!vfs || size <= 0)
        return {};
    // The name must stay valid while the file is open and end in two NULs (SQLite reads URI
    // parameters past the first).
    QByteArray name = path.toUtf8();
    name.append(QByteArray(4, '\0'));
    std::unique_ptr<char[]> storage(new char[static_cast<size_t>(vfs->szOsFile)]());
    auto *file = reinterpret_cast<sqlite3_file *>(storage.get());
    int flags = 0;
    if (vfs->xOpen(vfs, name.constData(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &flags) != SQLITE_OK) {
        if (file->pMethods)
            file->pMethods->xClose(file);
        return {};
    }
    QByteArray header(size, '\0');
    const int rc = file->pMethods->xRead(file, header.data(), size, 0);
    file->pMethods->xClose(file);
    // A short read fills the rest with zeros and says so.
    return rc == SQLITE_OK ? header : QByteArray();
}

namespace {

QMutex &derivedMutex()
{
    static QMutex mutex;
    return mutex;
}

// Derived keys by passphrase and salt, for the life of the process.
QHash<QByteArray, QByteArray> &derivedKeys()
{
    static QHash<QByteArray, QByteArray> derived;
    return derived;
}

} // namespace

QByteArray DatabaseKey::keyFor(const QString &path) const
{
    const QByteArray passphrase = passphrase_.toUtf8();
    const QByteArray salt = readDatabaseHeader(path, kSaltSize);
    if (salt.size() != kSaltSize || salt == plainHeader())
        return passphrase;

    QHash<QByteArray, QByteArray> &derived = derivedKeys();
    const QByteArray cacheKey = passphrase + '\0' + salt;
    QMutexLocker lock(&derivedMutex());
    auto found = derived.constFind(cacheKey);
    if (found != derived.constEnd())
        return found.value();

    const bool builtIn = keepsDerivation(passphrase_, path);
    if (builtIn) {
        if (const QByteArray kept = cachedDerivation(path, salt); !kept.isEmpty()) {
            derived.insert(cacheKey, kept);
            return kept;
        }
    }
    const QByteArray key = pbkdf2HmacSha1(passphrase, salt, kKdfRounds, kKeySize);
    // The raw key carries the file's salt with it, so a new file keyed with it (a backup copy)
    // gets the same salt and opens with the passphrase like the original.
    const QByteArray raw = "x'" + key.toHex() + salt.toHex() + "'";
    derived.insert(cacheKey, raw);
    return raw;
}

void DatabaseKey::keepDerivation(const QString &path, const QByteArray &raw) const
{
    // Only a raw key (x'<key><salt>') is a derivation; a file without a salt took the passphrase.
    if (!keepsDerivation(passphrase_, path) || !raw.startsWith("x'") || raw.size() != 2 + 96 + 1)
        return;
    {
        // Looked at once per process, file and key: connections are opened often.
        static QSet<QByteArray> checked;
        QMutexLocker lock(&derivedMutex());
        const QByteArray seen = QFile::encodeName(path) + '\0' + raw;
        if (checked.contains(seen))
            return;
        checked.insert(seen);
    }
    if (cachedDerivation(path, QByteArray::fromHex(raw.mid(2 + 64, 32))) != raw)
        writeDerivation(path, raw);
}

bool DatabaseKey::forgetKeptDerivation(const QString &path) const
{
    if (!keepsDerivation(passphrase_, path) || !QFile::exists(derivationCachePath(path)))
        return false;
    QFile::remove(derivationCachePath(path));
    const QByteArray salt = readDatabaseHeader(path, kSaltSize);
    QMutexLocker lock(&derivedMutex());
    derivedKeys().remove(passphrase_.toUtf8() + '\0' + salt);
    return true;
}
