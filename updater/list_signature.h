#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// The update list is signed by its publisher: an Ed25519 signature of the list page's exact bytes,
// kept beside the page at the list address followed by ".sig". Whoever serves or intercepts the
// page cannot make a list that passes without the publisher's secret key.
//
// The signature also covers the time of signing and, when the publisher gives one, an expiry:
// an old list, signed once and kept by a server or a mirror, cannot be served again to take
// installs back to older programs or to hold them there.
//
// Key files are text: the raw bytes in base64 on one line. A signature file is the stamp lines
// ("signed: 2024-05-01T08:00:00Z", optionally "expires: ..."; UTC) followed by the signature in
// base64 on one line. The signed bytes are a fixed first line, the stamp lines and the page. A
// file of the signature line alone is an older tool's: it signs the page alone and has no stamp.

enum class ListSignature {
    Valid,
    Missing, // no signature was found beside the list
    Invalid, // a signature is there and does not fit the page and the key
};

// Checks signatureText (the ".sig" file as fetched; empty when there was none) against page and
// the publisher's public key (base64 of the 32 raw bytes). A key that cannot be read makes every
// list invalid: a broken setting must not open the door.
ListSignature checkListSignature(const QByteArray &page, const QByteArray &signatureText,
                                 const QString &publicKeyBase64);

struct ListStamp {
    QDateTime signedAt;  // UTC; invalid when the signature carries no time
    QDateTime expiresAt; // UTC; invalid when the list does not expire
};

struct StampedSignature {
    ListSignature result = ListSignature::Invalid;
    ListStamp stamp; // only from a valid signature
};

// checkListSignature, with the stamp the signature covers.
StampedSignature checkStampedListSignature(const QByteArray &page, const QByteArray &signatureText,
                                           const QString &publicKeyBase64);

enum class ListFreshness {
    Fresh,
    Older,     // signed before the newest list this install has taken
    Expired,   // past its expiry
    Unstamped, // without a signing time, after a list with one was taken
};

// Whether a validly signed list may be taken, given the signing time of the newest list taken
// so far (none: never a stamped one). The same list again is fresh: the list page stays the same
// between releases.
ListFreshness judgeListStamp(const ListStamp &stamp, const std::optional<QDateTime> &newestTaken, const QDateTime &now);

// The time as a stamp line writes it ("2024-05-01T08:00:00Z"), and back (invalid when the text
// is not one).
QString stampTimeText(const QDateTime &time);
QDateTime stampTimeFrom(const QString &text);

struct SigningKeys {
    QByteArray secretKeyText; // base64 of the 32-byte private key, with a line end
    QString publicKeyBase64;  // base64 of the 32-byte public key
    QString error;            // empty when the pair was made
};

// A new key pair from the system's random source.
SigningKeys makeSigningKeys();

// The public key that belongs to a secret key file's text; empty when the text is no key.
QString publicKeyOf(const QByteArray &secretKeyText);

// The ".sig" file text for page: the stamp lines, then the signature in base64 with a line end.
// Without a signing time, the signature line alone (as an older tool wrote it). Empty when the
// key text is no key.
QByteArray signListPage(const QByteArray &page, const QByteArray &secretKeyText, const ListStamp &stamp = {});
