#pragma once

#include <QByteArray>
#include <QString>

// The database key and what SQLCipher is handed for it. Deriving the cipher key from the
// passphrase costs tens of milliseconds, so it is done once per process and file salt; every
// later open of the same file passes the derived key in SQLCipher's raw-key form.
class DatabaseKey
{
public:
    explicit DatabaseKey(QString passphrase = {}) : passphrase_(std::move(passphrase)) {}

    const QString &passphrase() const { return passphrase_; }

    // The key bytes to give sqlite3_key() for the file at path: the raw derived key with the
    // file's salt when the file already carries one, else the passphrase itself.
    // For the key built into the program (public, like what follows from it), the derived key of
    // the program's database (not of its copies) is taken from a private file beside it when one
    // was kept for the file's salt; a passphrase the user chose is never written anywhere.
    QByteArray keyFor(const QString &path) const;
    // Once raw (what keyFor() gave) has opened the program's database: keeps it beside the file
    // (built-in key only), so that later processes skip the derivation.
    void keepDerivation(const QString &path, const QByteArray &raw) const;
    // A kept derivation that did not open the file is thrown away (and forgotten in memory):
    // true when there was one, so that the caller may try again with a fresh derivation.
    bool forgetKeptDerivation(const QString &path) const;

private:
    QString passphrase_;
};

// PBKDF2 with HMAC-SHA1: size bytes derived from password and salt in the given number of rounds.
QByteArray pbkdf2HmacSha1(const QByteArray &password, const QByteArray &salt, int rounds, int size);

// The first size bytes of a database file, read without a file descriptor of our own (empty when
// the file cannot be read).
QByteArray readDatabaseHeader(const QString &path, int size);
