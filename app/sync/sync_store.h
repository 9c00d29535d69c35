#pragma once

#include "store/store_result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

class Clock;
class Connection;

// One entry of the conflict list: a text that lost to a later version of the same item, kept
// so that the user can copy it back.
struct SyncConflict {
    qint64 id = 0;
    QString table; // "cjrj", "plan" or "sys"
    QString rowKey;
    QString lost;
    QString kept;
    QString seen; // when it was found, YYYY-MM-DD HH:MM:SS
};

// What applying a segment did.
struct ApplyCounts {
    int records = 0;
    int conflicts = 0;
};

// The database side of the sync, on a connection of its caller's: packing the journal into
// sealed segments, applying other devices' segments with the merge rules, and the bookkeeping
// in between. Every change happens in one transaction per call, so a failure leaves the
// database as it was.
class SyncStore
{
public:
    explicit SyncStore(Connection &connection) : connection_(connection) {}

    // Adds the sync tables when missing and reads the device id.
    StoreStatus open();
    const QString &deviceId() const { return device_; }

    // Packs every journalled change into sealed segments that wait for upload, at most
    // `recordsPerSegment` records each. The first call also journals the rows that existed
    // before the sync was set up.
    StoreStatus prepare(const Clock &clock, const QByteArray &key, int recordsPerSegment);

    struct Pending {
        qint64 sequence = 0;
        QByteArray data;
        bool tried = false; // sent before, its answer lost
    };
    StoreResult<QVector<Pending>> pending();
    // Segment `sequence` is about to be sent for the first time.
    StoreStatus markTried(qint64 sequence);
    // The server has segment `sequence`.
    StoreStatus markSent(qint64 sequence);

    // The last segment applied from another device, 0 before the first.
    StoreResult<qint64> lastApplied(const QString &device);

    // Applies an opened segment of another device; counts go to `counts`. A payload that is not
    // a well-formed segment of that device and sequence changes nothing and fails.
    StoreStatus apply(const QString &device, qint64 sequence, const QByteArray &payload, const Clock &clock,
                      ApplyCounts &counts);

    StoreResult<QVector<SyncConflict>> conflicts();

    // Whether a text names a device folder or a segment file that this program writes.
    static bool isDeviceName(const QString &name);
    static bool segmentSequence(const QString &fileName, qint64 &sequence);

private:
    Connection &connection_;
    QString device_;
};
