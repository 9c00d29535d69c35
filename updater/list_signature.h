#pragma once

#include <QByteArray>
#include <QString>

// The update list is signed by its publisher: an Ed25519 signature of the list page's exact bytes,
// kept beside the page at the list address followed by ".sig". Whoever serves or intercepts the
// page cannot make a list that passes without the publisher's secret key.
//
// Key and signature files are text: the raw bytes in base64 on one line.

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

struct SigningKeys {
    QByteArray secretKeyText; // base64 of the 32-byte private key, with a line end
    QString publicKeyBase64;  // base64 of the 32-byte public key
    QString error;            // empty when the pair was made
};

// A new key pair from the system's random source.
SigningKeys makeSigningKeys();

// The public key that belongs to a secret key file's text; empty when the text is no key.
QString publicKeyOf(const QByteArray &secretKeyText);

// The ".sig" file text for page (base64 with a line end); empty when the key text is no key.
QByteArray signListPage(const QByteArray &page, const QByteArray &secretKeyText);
