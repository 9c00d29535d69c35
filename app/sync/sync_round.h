#pragma once

#include "common/http.h"
#include "store/change_feed.h"
#include "store/database_key.h"
#include "sync/sync_settings.h"
#include "sync/webdav_client.h"

#include <QDateTime>
#include <QString>

class Clock;

struct SyncRoundOptions {
    HttpOptions http;
    WebDavClient::FaultHook faultHook; // tests only
    int recordsPerSegment = 5000;
};

// What a round did, or the one line that says why it stopped.
struct SyncOutcome {
    bool ok = false;
    QString error;
    int uploaded = 0; // segments
    int applied = 0;  // segments
    int records = 0;  // records applied
    int conflicts = 0;
    QDateTime finished;
    // What the applied segments changed here, also when the round stopped later on: the pages
    // showing it must reload.
    DataChanges changes;
};

// One sync round on the database at databasePath, on a connection of its own (run it on a
// worker thread): seal the local changes into segments and upload them as
// <device>/<sequence>.seg, then download the other devices' new segments and apply them in
// order. Whatever fails, the database stays consistent and the next round picks up where this
// one stopped: a segment is marked sent only once the server has it, and applied together with
// the record of having applied it. Never throws.
SyncOutcome runSyncRound(const QString &databasePath, const DatabaseKey &key, const SyncSettings &settings,
                         const Clock &clock, const SyncRoundOptions &options = {});
