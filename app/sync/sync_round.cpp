#include "sync/sync_round.h"

#include "common/clock.h"
#include "store/connection.h"
#include "sync/segment_crypto.h"
#include "sync/sync_log.h"
#include "sync/sync_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {

const QString kKeyFile = QStringLiteral("vintrel-sync.key");

SyncOutcome failedWith(const QString &error)
{
    SyncOutcome outcome;
    outcome.error = error;
    qCInfo(lcSync) << "round failed:" << error;
    return outcome;
}

// The key of the folder: from its key file, or a new key file when the folder has none yet.
bool folderKey(WebDavClient &dav, const QString &passphrase, QByteArray &key, QString &error)
{
    WebDavClient::Reply reply = dav.get(kKeyFile, SyncCrypto::kMaxKeyFileBytes);
    if (reply.status == 404) {
        // The folder itself may be missing too; an error here shows at the upload.
        QStringList names;
        if (dav.list(QString(), names).status == 404)
            dav.makeFolder(QString());
        const QByteArray file = SyncCrypto::newKeyFile(passphrase, key);
        if (file.isEmpty()) {
            error = QStringLiteral("同步密钥生成失败");
            return false;
        }
        const WebDavClient::Reply put = dav.put(kKeyFile, file);
        if (!put.ok) {
            error = put.error;
            return false;
        }
        // Another device may have made one at the same moment: the file on the server counts.
        reply = dav.get(kKeyFile, SyncCrypto::kMaxKeyFileBytes);
    }
    if (!reply.ok) {
        error = reply.error;
        return false;
    }
    switch (SyncCrypto::openKeyFile(reply.body, passphrase, key)) {
    case SyncCrypto::KeyFileCheck::Opened:
        return true;
    case SyncCrypto::KeyFileCheck::WrongPassphrase:
        error = QStringLiteral("同步口令不对，本机数据没有改动");
        return false;
    case SyncCrypto::KeyFileCheck::Damaged:
        break;
    }
    error = QStringLiteral("服务器上的同步密钥文件已损坏");
    return false;
}

// What applying an opened segment changes, read from its records: the diary days, the plans
// (habits among them), the reminders and the parameters. Renumbered plans count as plans.
DataChanges changesOfSegment(const QByteArray &payload)
{
    DataChanges changes;
    const QJsonArray records = QJsonDocument::fromJson(payload).object().value(QStringLiteral("records")).toArray();
    for (const QJsonValue &value : records) {
        const QJsonObject record = value.toObject();
        const QString table = record.value(QStringLiteral("t")).toString();
        if (table == QStringLiteral("cjrj")) {
            const QDate day = QDate::fromString(
                record.value(QStringLiteral("k")).toString().section(QLatin1Char('|'), 0, 0), Qt::ISODate);
            if (day.isValid())
                changes.diaryDays.insert(day);
        } else if (table == QStringLiteral("plan")) {
            changes.plans = true;
        } else if (table == QStringLiteral("warn")) {
            changes.reminders = true;
        } else if (table == QStringLiteral("sys")) {
            changes.parameters = true;
        }
    }
    return changes;
}

} // namespace

SyncOutcome runSyncRound(const QString &databasePath, const DatabaseKey &databaseKey, const SyncSettings &settings,
                         const Clock &clock, const SyncRoundOptions &options)
{
    if (!settings.isSet())
        return failedWith(QStringLiteral("还没有设置同步服务器"));
    if (settings.passphrase.isEmpty())
        return failedWith(QStringLiteral("还没有设置同步口令"));
    Connection connection(QStringLiteral("同步"));
    if (!connection.connect(databasePath, databaseKey))
        return failedWith(QStringLiteral("数据库打不开：") + connection.errorText());
    SyncStore store(connection);
    if (const StoreStatus opened = store.open(); !opened)
        return failedWith(opened.failure().text());

    WebDavClient dav(settings.url, settings.user, settings.password, options.http);
    dav.setFaultHook(options.faultHook);
    SyncOutcome outcome;
    // A round that stops after applying segments still tells what they changed.
    const auto stopped = [&outcome](const QString &why) {
        SyncOutcome ended = failedWith(why);
        ended.applied = outcome.applied;
        ended.records = outcome.records;
        ended.conflicts = outcome.conflicts;
        ended.changes = outcome.changes;
        return ended;
    };
    QByteArray key;
    QString error;
    // The end of the program stops a round between its steps as well as inside a request: the
    // program's end waits for the step under way, never for the rest of the round.
    const auto cancelled = [&options] { return options.http.cancel && options.http.cancel->load(); };
    // Nothing is read or written locally before the passphrase has proved right.
    if (!folderKey(dav, settings.passphrase, key, error))
        return stopped(error);
    if (cancelled())
        return stopped(QStringLiteral("cancelled"));

    if (const StoreStatus prepared = store.prepare(clock, key, std::max(1, options.recordsPerSegment)); !prepared)
        return stopped(prepared.failure().text());

    QStringList members;
    const WebDavClient::Reply listing = dav.list(QString(), members);
    if (!listing.ok)
        return stopped(listing.error);
    const QString me = store.deviceId();
    bool haveFolder = members.contains(me);
    // Sends what waits; false (with error set) when the server did not take it all.
    const auto upload = [&]() -> bool {
        StoreResult<QVector<SyncStore::Pending>> pending = store.pending();
        if (!pending) {
            error = pending.failure().text();
            return false;
        }
        if (!pending->isEmpty() && !haveFolder) {
            const WebDavClient::Reply made = dav.makeFolder(me);
            if (!made.ok && made.status != 405) { // 405: it is there already
                error = made.error;
                return false;
            }
            haveFolder = true;
        }
        // What this device already has on the server: a segment there that was never sent from
        // here means this database is older than its own history (a restored copy); sending
        // would overwrite what the others may have applied.
        QStringList mine;
        if (!pending->isEmpty() && haveFolder) {
            const WebDavClient::Reply own = dav.list(me, mine);
            if (!own.ok) {
                error = own.error;
                return false;
            }
        }
        for (const SyncStore::Pending &segment : *pending) {
            if (cancelled()) {
                error = QStringLiteral("cancelled");
                return false;
            }
            const QString name = QString::number(segment.sequence) + QStringLiteral(".seg");
            if (!segment.tried && mine.contains(name)) {
                error = QStringLiteral("服务器上已有本机的第%1段，本机数据库可能是从备份恢复的，同步已停止")
                            .arg(segment.sequence);
                return false;
            }
            if (!segment.tried) {
                if (const StoreStatus tried = store.markTried(segment.sequence); !tried) {
                    error = tried.failure().text();
                    return false;
                }
            }
            // A retry sends the very bytes of the first try, so a segment is never rewritten
            // with other content even when the server had it and only its answer was lost.
            const WebDavClient::Reply put = dav.put(
                me + QLatin1Char('/') + QString::number(segment.sequence) + QStringLiteral(".seg"), segment.data);
            if (!put.ok) {
                error = put.error;
                return false;
            }
            if (const StoreStatus sent = store.markSent(segment.sequence); !sent) {
                error = sent.failure().text();
                return false;
            }
            ++outcome.uploaded;
        }
        return true;
    };
    if (!upload())
        return stopped(error);

    QStringList devices;
    for (const QString &member : std::as_const(members))
        if (member != me && SyncStore::isDeviceName(member))
            devices.append(member);
    std::sort(devices.begin(), devices.end());
    for (const QString &device : std::as_const(devices)) {
        const StoreResult<qint64> last = store.lastApplied(device);
        if (!last)
            return stopped(last.failure().text());
        QStringList files;
        const WebDavClient::Reply folder = dav.list(device, files);
        if (!folder.ok)
            return stopped(folder.error);
        QVector<qint64> sequences;
        for (const QString &file : std::as_const(files)) {
            qint64 sequence = 0;
            if (SyncStore::segmentSequence(file, sequence) && sequence > *last)
                sequences.append(sequence);
        }
        std::sort(sequences.begin(), sequences.end());
        qint64 expected = *last + 1;
        for (const qint64 sequence : std::as_const(sequences)) {
            // Segments apply in order; a gap waits for the next round.
            if (sequence != expected)
                break;
            if (cancelled())
                return stopped(QStringLiteral("cancelled"));
            const QString path = device + QLatin1Char('/') + QString::number(sequence) + QStringLiteral(".seg");
            const WebDavClient::Reply got = dav.get(path, WebDavClient::kMaxFileBytes);
            if (!got.ok)
                return stopped(got.error);
            const std::optional<QByteArray> payload = SyncCrypto::openSegment(key, device, sequence, got.body);
            if (!payload)
                return stopped(QStringLiteral("同步数据无法解密：") + path);
            ApplyCounts counts;
            if (const StoreStatus applied = store.apply(device, sequence, *payload, clock, counts); !applied)
                return stopped(applied.failure().text());
            ++outcome.applied;
            outcome.changes.add(changesOfSegment(*payload));
            outcome.changes.conflicts += counts.conflicts;
            outcome.records += counts.records;
            outcome.conflicts += counts.conflicts;
            ++expected;
        }
    }
    // Merging may have renumbered a plan made here: the others hear of it in this round.
    if (const StoreStatus prepared = store.prepare(clock, key, std::max(1, options.recordsPerSegment)); !prepared)
        return stopped(prepared.failure().text());
    if (!upload())
        return stopped(error);
    outcome.ok = true;
    outcome.finished = clock.now();
    qCInfo(lcSync) << "round done:" << outcome.uploaded << "sent," << outcome.applied << "applied," << outcome.conflicts
                   << "conflicts";
    return outcome;
}
