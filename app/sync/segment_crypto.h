#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The sealing of everything that goes to the server. The key comes from the sync passphrase
// through Argon2id with a salt kept on the server in the key file; the key file also carries a
// sealed check text, so a wrong passphrase is known before any segment is read. Segments are
// sealed with XChaCha20-Poly1305, their device and sequence bound into the seal, so a segment
// copied under another name does not open.
namespace SyncCrypto {

constexpr qint64 kMaxKeyFileBytes = 4096;

enum class KeyFileCheck { Opened, WrongPassphrase, Damaged };

// What deriving the key from the passphrase costs: Argon2id passes and memory. The key file
// keeps them, so a file made at another level opens with its own.
struct KeyCost {
    quint32 ops = 0;
    quint32 memMiB = 0;
};
// The level new key files are made at: libsodium's moderate one.
KeyCost moderateCost();

// A fresh key file for the passphrase and the key it stands for. The key stays in this
// process's memory; neither it nor the passphrase is written anywhere.
QByteArray newKeyFile(const QString &passphrase, QByteArray &key, KeyCost cost = moderateCost());
// The key of a key file for the passphrase. Derivations are kept for the life of the process,
// so a round after the first costs no derivation.
KeyFileCheck openKeyFile(const QByteArray &file, const QString &passphrase, QByteArray &key);

// A segment: magic "VSEG", format version 1, a random nonce, then the sealed payload.
QByteArray sealSegment(const QByteArray &key, const QString &device, qint64 sequence, const QByteArray &payload);
// The payload, or nothing when the bytes were not sealed by this key for this name.
std::optional<QByteArray> openSegment(const QByteArray &key, const QString &device, qint64 sequence,
                                      const QByteArray &sealed);

} // namespace SyncCrypto
