#pragma once

#include <QString>

// The user password is kept only as a salted, slow hash: "pbkdf2-sha256$<rounds>$<salt>$<hash>"
// (salt and hash in base64). A stored value of another form is an old plain password.
QString hashPassword(const QString &password);
bool isPasswordHash(const QString &stored);
// Exact comparison (letter case and spaces count) against a hash or an old plain password.
bool passwordMatches(const QString &stored, const QString &entered);
