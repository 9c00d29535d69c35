#pragma once

#include "store/store_result.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class Connection;

// This device's standing in a sync folder, beside the merge bookkeeping of SyncStore: which
// folder it syncs with (known by its key file), what it has sent there (size and hash of every
// segment, and the bytes, so that a segment the server lost or cut off is sent again), and the
// two ways to start over: afresh on another folder, or as a new device when this database turns
// out to be a copy or an older backup of one that syncs. Each call is one transaction.
class SyncMembership
{
public:
    explicit SyncMembership(Connection &connection) : connection_(connection) {}

    // Adds its table when missing. Call after SyncStore::open().
    StoreStatus open();

    // A folder other than the one this database synced with so far (another key file: another
    // address or passphrase): this device starts there as a new one (see rejoin()), so that its
    // numbering never meets what it left in a folder it may come back to. Pending segments are
    // dropped and every row and deletion packed again under the new folder's key from sequence 1;
    // nothing of the data changes.
    // Returns whether it started afresh (false: the same folder, or the first one).
    StoreResult<bool> enterFolder(const QByteArray &keyFile);

    struct Sent {
        qint64 sequence = 0;
        qint64 size = 0;
        QByteArray hash; // SHA-256 of the sealed bytes
    };
    // The server took segment `sequence` with these bytes.
    StoreStatus recordSent(qint64 sequence, const QByteArray &sealed);
    // What was sent since this bookkeeping began (older segments are not checked).
    StoreResult<QVector<Sent>> sent();
    StoreResult<QByteArray> sentBytes(qint64 sequence);
    // The sequence the next segment gets, and the first sequence this bookkeeping knows of.
    StoreResult<qint64> nextSequence();
    StoreResult<qint64> checkedFrom();

    // Starts over as a new device: a new device id, nothing applied from anyone (everything is
    // pulled again, the old id's segments included), nothing sent; the next round pulls first
    // and then sends every row under the new id. Changes made here and not sent yet are kept.
    StoreStatus rejoin();
    // The whole of it on a connection of the caller's: the sync's tables opened, then rejoin().
    static StoreStatus rejoinOn(Connection &connection);
    // Whether the round should pull before it sends (after rejoin()).
    StoreResult<bool> pullsFirst();
    StoreStatus pulled();

    // A round found this database is not the one that sent this device's segments; the options
    // page offers a rejoin while this is set, with the reason.
    StoreStatus setRejoinNeeded(const QString &why);
    StoreResult<QString> rejoinNeeded();

    static QByteArray hashOf(const QByteArray &bytes);

private:
    StoreStatus restart(bool newDevice);

    Connection &connection_;
};
