#pragma once

#include "common/http.h"
#include "store/change_feed.h"
#include "store/database_key.h"
#include "sync/sync_settings.h"
#include "sync/webdav_client.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class Clock;

struct SyncRoundOptions {
    HttpOptions http;
    WebDavClient::FaultHook faultHook; // tests only
    int recordsPerSegment = 5000;
    // Called on the round's thread with a line such as "已发送 3/16 段" while segments move.
    std::function<void(const QString &line)> progress;
};

// What a round did, or the one line that says why it stopped.
struct SyncOutcome {
    bool ok = false;
    QString error;
    int uploaded = 0; // segments
    int applied = 0;  // segments
    int records = 0;  // records applied
    int conflicts = 0;
    int resent = 0; // segments of this device that the server had lost or cut off, sent again
    // This database is not the one that sent this device's segments (a copy, or restored from a
    // backup): the round stopped; SyncMembership::rejoin() is the way on.
    bool rejoinNeeded = false;
    // Segments of other devices that could not be applied (missing on the server, cut off, or
    // refused), one line each naming the device and the segment; the round went on without them.
    QStringList problems;
    QDateTime finished;
    // What the applied segments changed here, also when the round stopped later on: the pages
    // showing it must reload.
    DataChanges changes;
};

class Connection;
class SyncMembership;
class SyncStore;

// One sync round on the database at databasePath, on a connection of its own (run it on a
// worker thread): seal the local changes into segments and upload them as
// <device>/<sequence>.seg, then download the other devices' new segments and apply them in
// order. Whatever fails, the database stays consistent and the next round picks up where this
// one stopped: a segment is marked sent only once the server has it, and applied together with
// the record of having applied it. A segment of another device that is missing or does not open
// holds back only that device's later segments; the round goes on and reports it (not ok). Every
// round also checks this device's own folder and sends again what the server lost. Never throws.
class SyncRound
{
public:
    SyncRound(QString databasePath, DatabaseKey key, SyncSettings settings, const Clock &clock,
              SyncRoundOptions options = {});
    ~SyncRound();
    SyncRound(const SyncRound &) = delete;
    SyncRound &operator=(const SyncRound &) = delete;

    // The whole round: start(), upload() unless this database first takes the folder's history,
    // pullFrom() every other device, upload() again (merging may have renumbered a plan made
    // here) and the mending of this device's own folder.
    SyncOutcome run();

    // The steps, for a caller that wants them one by one. Each returns false when the round
    // must stop; outcome() then holds why (also what the steps before it did).
    // Opens the database and the folder: nothing is read or written locally before the
    // passphrase has proved right.
    bool start();
    // Seals what changed here and sends every segment that waits.
    bool upload();
    // Applies the new segments of another device in order (listing its folder first unless
    // pullAll() already did); a segment missing or refused holds back only that device's later
    // ones and goes into the outcome's problems.
    bool pullFrom(const QString &device);
    // Every other device's segments, listed first so that the progress can name the whole.
    bool pullAll();
    const SyncOutcome &outcome() const { return outcome_; }

private:
    bool stop(const QString &why);
    bool foreign(qint64 sequence);
    bool cancelled() const;
    void report(const QString &line) const;
    bool send();
    bool plan(const QString &device);
    bool mend();
    bool finish();

    QString databasePath_;
    DatabaseKey databaseKey_;
    SyncSettings settings_;
    const Clock &clock_;
    SyncRoundOptions options_;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<SyncStore> store_;
    std::unique_ptr<SyncMembership> membership_;
    std::unique_ptr<WebDavClient> dav_;
    QByteArray key_;
    QByteArray keyFile_;
    QString me_;
    QStringList members_;
    bool haveFolder_ = false;
    bool pullFirst_ = false;
    SyncOutcome outcome_;
    // The segments each device has for this round, in order, and their sum.
    QHash<QString, QVector<qint64>> incoming_;
    qsizetype total_ = 0;
    int received_ = 0;
};

// The shortest passphrase a new sync folder takes.
constexpr int kMinPassphraseChars = 10;

// A word on how hard the passphrase is to guess, for the options page: empty when it is fine.
QString passphraseHint(const QString &passphrase);
