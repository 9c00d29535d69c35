#include "store/database_key.h"

#include <QHash>
#include <QMutex>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <memory>

namespace {

// SQLCipher 3 defaults: PBKDF2-HMAC-SHA1, 64000 rounds, 256-bit key, salt in the first 16 bytes.
constexpr int kSaltSize = 16;
constexpr int kKdfRounds = 64000;
constexpr int kKeySize = 32;

QByteArray plainHeader()
{
    return QByteArray("SQLite format 3\0", 16);
}

} // namespace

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

QByteArray DatabaseKey::keyFor(const QString &path) const
{
    const QByteArray passphrase = passphrase_.toUtf8();
    const QByteArray salt = readDatabaseHeader(path, kSaltSize);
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
    // The raw key carries the file's salt with it, so a new file keyed with it (a backup copy)
    // gets the same salt and opens with the passphrase like the original.
    const QByteArray raw =
        "x'" + QByteArray(reinterpret_cast<const char *>(key), kKeySize).toHex() + salt.toHex() + "'";
    derived.insert(cacheKey, raw);
    return raw;
}
