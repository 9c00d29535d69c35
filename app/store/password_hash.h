#pragma once

#include <QString>

// The user password is kept only as a salted, slow hash: "pbkdf2-sha256$<rounds>$<salt>$<hash>"
// (salt and hash in base64). A stored value that begins like the scheme (its family "pbkdf2", or
// the scheme's name cut short) but does not parse is damaged; any other value is an old plain
// password.
enum class PasswordForm {
    CurrentHash, // the scheme with today's round count
    OldHash,     // the scheme with fewer rounds: still verifies, re-hashed at the next login
    Plain,       // an old plain password: compared exactly, re-hashed at the next login
    Damaged,     // empty, cut, or with a round count past the cap: matches nothing
};
PasswordForm passwordForm(const QString &stored);

// A new hash at today's round count; empty when no random salt could be had.
QString hashPassword(const QString &password);
bool isPasswordHash(const QString &stored);
// Exact comparison (letter case and spaces count) against a hash or an old plain password. A
// damaged value matches nothing.
bool passwordMatches(const QString &stored, const QString &entered);
// Whether a value that matched should be stored again as a new hash.
bool needsRehash(const QString &stored);
