#include "sync/sync_round.h"

#include "common/clock.h"
#include "store/connection.h"
#include "sync/segment_crypto.h"
#include "sync/sync_log.h"
#include "sync/sync_membership.h"
#include "sync/sync_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>
#include <algorithm>

namespace {

const QString kKeyFile = QStringLiteral("vintrel-sync.key");

// Makes a folder unless it is there; two devices making it at once both go on (Apache answers the
// later one 403 instead of 405).
bool ensureFolder(WebDavClient &dav, const QString &folder, QString &error)
{
    const WebDavClient::Reply made = dav.makeFolder(folder);
    if (made.ok || made.status == 405)
        return true;
    QStringList names;
    if (made.status != 0 && dav.list(folder, names).ok)
        return true;
    error = made.error;
    return false;
}

// The key of the folder, from its key file (also returned in `file`); a new key file when the
// folder has none yet. Two devices making the first round at once must end up with one key: the
// new file goes up under a name of its own and is then renamed onto the key file's name without
// overwriting (both rclone and Apache refuse that with 412, while rclone ignores If-None-Match);
// whoever loses takes the winner's file. Either way the key comes from the file as the server
// holds it, read back after writing, so nothing is sealed under a key the folder does not have.
bool folderKey(WebDavClient &dav, const QString &passphrase, QByteArray &key, QByteArray &file, QString &error)
{
    WebDavClient::Reply reply = dav.get(kKeyFile, SyncCrypto::kMaxKeyFileBytes);
    if (reply.status == 404) {
        if (passphrase.size() < kMinPassphraseChars) {
            error = QStringLiteral("同步口令至少要%1个字，请在 选项→同步 里换一个更长的").arg(kMinPassphraseChars);
            return false;
        }
        // The folder itself may be missing too; an error here shows at the upload.
        QStringList names;
        if (dav.list(QString(), names).status == 404 && !ensureFolder(dav, QString(), error))
            return false;
        QByteArray made;
        const QByteArray created = SyncCrypto::newKeyFile(passphrase, made);
        if (created.isEmpty()) {
            error = QStringLiteral("同步密钥生成失败");
            return false;
        }
        QByteArray tag(8, '\0');
        for (char &c : tag)
            c = static_cast<char>(QRandomGenerator::system()->bounded(256));
        const QString draft = kKeyFile + QLatin1Char('.') + QString::fromLatin1(tag.toHex()) + QStringLiteral(".new");
        const WebDavClient::Reply put = dav.put(draft, created, true);
        if (!put.ok) {
            error = put.error;
            return false;
        }
        const WebDavClient::Reply moved = dav.move(draft, kKeyFile, false);
        if (!moved.ok) {
            dav.remove(draft);
            // 412: another device made the key file first, and its file counts (Apache may also
            // answer 423 while that device's rename holds the name). No answer: try again later.
            if (moved.status == 0) {
                error = moved.error;
                return false;
            }
        }
        // A server may take a moment to show a file just renamed (rclone's folder cache).
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (attempt > 0)
                QThread::msleep(250);
            reply = dav.get(kKeyFile, SyncCrypto::kMaxKeyFileBytes);
            if (reply.status != 404)
                break;
        }
        if (reply.status == 404 && !moved.ok) {
            error = moved.error;
            return false;
        }
    }
    if (!reply.ok) {
        error = reply.error;
        return false;
    }
    file = reply.body;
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

QString segmentName(qint64 sequence)
{
    return QString::number(sequence) + QStringLiteral(".seg");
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

QString passphraseHint(const QString &passphrase)
{
    if (passphrase.isEmpty())
        return QStringLiteral("同步口令用来加密服务器上的数据，每台电脑都填同一个；忘了它，服务器上的数据就无法读出");
    if (passphrase.size() < kMinPassphraseChars)
        return QStringLiteral("太短：至少要%1个字").arg(kMinPassphraseChars);
    QSet<QChar::Category> kinds;
    QSet<QChar> letters;
    for (const QChar c : passphrase) {
        kinds.insert(c.isLetter() && c.unicode() < 128
                         ? (c.isUpper() ? QChar::Letter_Uppercase : QChar::Letter_Lowercase)
                         : c.category());
        letters.insert(c);
    }
    if (letters.size() < 6)
        return QStringLiteral("较弱：重复的字太多");
    if (passphrase.size() < 14 && kinds.size() < 3)
        return QStringLiteral("一般：再长一些，或混用字母、数字和符号会更安全");
    return QStringLiteral("强度不错");
}

SyncRound::SyncRound(QString databasePath, DatabaseKey key, SyncSettings settings, const Clock &clock,
                     SyncRoundOptions options)
    : databasePath_(std::move(databasePath)), databaseKey_(std::move(key)), settings_(std::move(settings)),
      clock_(clock), options_(std::move(options))
{
}

SyncRound::~SyncRound() = default;

SyncOutcome SyncRound::run()
{
    if (start() && (pullFirst_ || upload()) && pullAll())
        finish();
    return outcome_;
}

// The round ends here. What it applied so far is still told (the pages showing it must reload);
// what it sent is not.
bool SyncRound::stop(const QString &why)
{
    outcome_.ok = false;
    outcome_.error = why;
    outcome_.uploaded = 0;
    qCInfo(lcSync) << "round failed:" << why;
    return false;
}

// A segment of this device on the server that this database never sent.
bool SyncRound::foreign(qint64 sequence)
{
    const QString text =
        QStringLiteral("服务器上已有本机的第%1段，本机数据库是复制来的或从备份恢复的，同步已停止；请在 选项→同步 "
                       "里点“重新加入同步”（命令行：--sync --rejoin）")
            .arg(sequence);
    outcome_.rejoinNeeded = true;
    static_cast<void>(membership_->setRejoinNeeded(text));
    return stop(text);
}

// The end of the program stops a round between its steps as well as inside a request: the
// program's end waits for the step under way, never for the rest of the round.
bool SyncRound::cancelled() const
{
    return options_.http.cancel && options_.http.cancel->load();
}

void SyncRound::report(const QString &line) const
{
    if (options_.progress)
        options_.progress(line);
}

bool SyncRound::start()
{
    if (!settings_.isSet())
        return stop(QStringLiteral("还没有设置同步服务器：请在 选项→同步 里填写WebDAV地址"));
    if (settings_.passphrase.isEmpty())
        return stop(QStringLiteral("还没有设置同步口令：请在 选项→同步 里填写"));
    connection_ = std::make_unique<Connection>(QStringLiteral("同步"));
    if (!connection_->connect(databasePath_, databaseKey_))
        return stop(QStringLiteral("数据库打不开：") + connection_->errorText());
    store_ = std::make_unique<SyncStore>(*connection_);
    if (const StoreStatus opened = store_->open(); !opened)
        return stop(opened.failure().text());
    membership_ = std::make_unique<SyncMembership>(*connection_);
    if (const StoreStatus opened = membership_->open(); !opened)
        return stop(opened.failure().text());

    HttpOptions http = options_.http;
    if (!settings_.caFile.isEmpty())
        http.caFile = settings_.caFile;
    dav_ = std::make_unique<WebDavClient>(settings_.url, settings_.user, settings_.password, http);
    dav_->setFaultHook(options_.faultHook);
    // Nothing is read or written locally before the passphrase has proved right.
    if (QString error; !folderKey(*dav_, settings_.passphrase, key_, keyFile_, error))
        return stop(error);
    if (cancelled())
        return stop(QStringLiteral("cancelled"));
    if (const StoreResult<bool> entered = membership_->enterFolder(keyFile_); !entered)
        return stop(entered.failure().text());
    else if (*entered)
        qCInfo(lcSync) << "another sync folder: starting afresh there";
    // A database that rejoined (or the same one after store.open() read the old id) starts again.
    if (const StoreStatus reopened = store_->open(); !reopened)
        return stop(reopened.failure().text());
    const StoreResult<bool> pullFirst = membership_->pullsFirst();
    if (!pullFirst)
        return stop(pullFirst.failure().text());
    pullFirst_ = *pullFirst;

    const WebDavClient::Reply listing = dav_->list(QString(), members_);
    if (!listing.ok)
        return stop(listing.error);
    me_ = store_->deviceId();
    haveFolder_ = members_.contains(me_);
    return true;
}

bool SyncRound::upload()
{
    if (const StoreStatus prepared = store_->prepare(clock_, key_, std::max(1, options_.recordsPerSegment)); !prepared)
        return stop(prepared.failure().text());
    return send();
}

// Sends what waits; false when the server did not take it all.
bool SyncRound::send()
{
    StoreResult<QVector<SyncStore::Pending>> pending = store_->pending();
    if (!pending)
        return stop(pending.failure().text());
    if (pending->isEmpty())
        return true;
    if (!haveFolder_) {
        if (QString error; !ensureFolder(*dav_, me_, error))
            return stop(error);
        haveFolder_ = true;
    }
    // What this device already has on the server: a segment there that was never sent from here
    // means this database is older than its own history (a restored copy); sending would
    // overwrite what the others may have applied.
    QHash<QString, qint64> mine;
    const WebDavClient::Reply own = dav_->listSizes(me_, mine);
    if (!own.ok)
        return stop(own.error);
    int done = 0;
    for (const SyncStore::Pending &segment : *pending) {
        if (cancelled())
            return stop(QStringLiteral("cancelled"));
        const QString name = segmentName(segment.sequence);
        if (!segment.tried && mine.contains(name))
            return foreign(segment.sequence);
        if (!segment.tried) {
            if (const StoreStatus tried = store_->markTried(segment.sequence); !tried)
                return stop(tried.failure().text());
        }
        // A retry sends the very bytes of the first try, so a segment is never rewritten with
        // other content even when the server had it and only its answer was lost.
        const WebDavClient::Reply put = dav_->put(me_ + QLatin1Char('/') + name, segment.data, !segment.tried);
        if (!put.ok) {
            if (put.status == 412)
                return foreign(segment.sequence);
            return stop(put.error);
        }
        if (const StoreStatus recorded = membership_->recordSent(segment.sequence, segment.data); !recorded)
            return stop(recorded.failure().text());
        if (const StoreStatus sent = store_->markSent(segment.sequence); !sent)
            return stop(sent.failure().text());
        ++outcome_.uploaded;
        report(QStringLiteral("已发送 %1/%2 段").arg(++done).arg(pending->size()));
    }
    return true;
}

// This device's folder as the server holds it against what was sent: a segment the server lost
// or cut off goes again; one that opens but is not what was sent, or one past what this database
// ever sent, was written by another copy of this database.
bool SyncRound::mend()
{
    if (!haveFolder_)
        return true;
    const StoreResult<QVector<SyncMembership::Sent>> sent = membership_->sent();
    const StoreResult<qint64> next = membership_->nextSequence();
    const StoreResult<qint64> from = membership_->checkedFrom();
    StoreResult<QVector<SyncStore::Pending>> pending = store_->pending();
    if (!sent || !next || !from || !pending)
        return stop(QStringLiteral("同步,读取已发送的段失败"));
    QHash<QString, qint64> mine;
    const WebDavClient::Reply own = dav_->listSizes(me_, mine);
    if (!own.ok)
        return stop(own.error);
    QSet<qint64> known;
    for (const SyncMembership::Sent &segment : *sent)
        known.insert(segment.sequence);
    for (const SyncStore::Pending &segment : *pending)
        known.insert(segment.sequence);
    for (auto it = mine.cbegin(); it != mine.cend(); ++it) {
        qint64 sequence = 0;
        if (SyncStore::segmentSequence(it.key(), sequence) && sequence >= *from && !known.contains(sequence))
            return foreign(sequence);
    }
    for (const SyncMembership::Sent &segment : *sent) {
        if (cancelled())
            return stop(QStringLiteral("cancelled"));
        const QString path = me_ + QLatin1Char('/') + segmentName(segment.sequence);
        const auto there = mine.constFind(segmentName(segment.sequence));
        if (there != mine.cend() && *there == segment.size)
            continue;
        if (there != mine.cend()) {
            const WebDavClient::Reply got = dav_->get(path, WebDavClient::kMaxFileBytes);
            if (!got.ok)
                return stop(got.error);
            if (SyncMembership::hashOf(got.body) == segment.hash)
                continue;
            if (SyncCrypto::openSegment(key_, me_, segment.sequence, got.body))
                return foreign(segment.sequence);
            // Does not open: cut off on its way, or damaged on the server.
        }
        const StoreResult<QByteArray> bytes = membership_->sentBytes(segment.sequence);
        if (!bytes)
            return stop(bytes.failure().text());
        qCInfo(lcSync) << "sending again" << path << (there == mine.cend() ? "(lost)" : "(cut off)");
        const WebDavClient::Reply put = dav_->put(path, *bytes);
        if (!put.ok)
            return stop(put.error);
        ++outcome_.resent;
    }
    return true;
}

// The device's new segments on the server, as far as they follow on from the last one applied.
bool SyncRound::plan(const QString &device)
{
    QVector<qint64> &sequences = incoming_[device];
    const StoreResult<qint64> last = store_->lastApplied(device);
    if (!last)
        return stop(last.failure().text());
    QStringList files;
    const WebDavClient::Reply folder = dav_->list(device, files);
    if (!folder.ok)
        return stop(folder.error);
    for (const QString &file : std::as_const(files)) {
        qint64 sequence = 0;
        if (SyncStore::segmentSequence(file, sequence) && sequence > *last)
            sequences.append(sequence);
    }
    std::sort(sequences.begin(), sequences.end());
    if (sequences.isEmpty())
        return true;
    // Segments apply in order. The owner uploads them in order too, so a later one on the server
    // means an earlier one was lost there: the owner sends it again at its next round.
    const auto lost = [&](qint64 sequence) {
        outcome_.problems.append(QStringLiteral("设备 %1 的第%2段不在服务器上（已丢失），等那台电脑下次同步时补发")
                                     .arg(device)
                                     .arg(sequence));
    };
    if (sequences.first() != *last + 1) {
        lost(*last + 1);
        sequences.clear();
        return true;
    }
    qsizetype run = 1;
    while (run < sequences.size() && sequences.at(run) == sequences.at(run - 1) + 1)
        ++run;
    if (run < sequences.size())
        lost(sequences.at(run - 1) + 1);
    sequences.resize(run);
    total_ += sequences.size();
    return true;
}

bool SyncRound::pullAll()
{
    QStringList devices;
    for (const QString &member : std::as_const(members_))
        if (member != me_ && SyncStore::isDeviceName(member))
            devices.append(member);
    std::sort(devices.begin(), devices.end());
    for (const QString &device : std::as_const(devices))
        if (!plan(device))
            return false;
    for (const QString &device : std::as_const(devices))
        if (!pullFrom(device))
            return false;
    return true;
}

bool SyncRound::pullFrom(const QString &device)
{
    if (!incoming_.contains(device) && !plan(device))
        return false;
    const QVector<qint64> sequences = incoming_.take(device);
    for (const qint64 sequence : sequences) {
        if (cancelled())
            return stop(QStringLiteral("cancelled"));
        const QString path = device + QLatin1Char('/') + segmentName(sequence);
        const WebDavClient::Reply got = dav_->get(path, WebDavClient::kMaxFileBytes);
        if (!got.ok) {
            if (got.status == 404) {
                outcome_.problems.append(
                    QStringLiteral("设备 %1 的第%2段不在服务器上（已丢失），等那台电脑下次同步时补发")
                        .arg(device)
                        .arg(sequence));
                return true;
            }
            return stop(got.error);
        }
        const std::optional<QByteArray> payload = SyncCrypto::openSegment(key_, device, sequence, got.body);
        if (!payload) {
            // Cut off on its way up, damaged, or not sealed with this folder's key: this device's
            // later segments wait for it; its owner sends it again.
            outcome_.problems.append(QStringLiteral("同步数据无法解密：设备 %1 的第%2段（上传不完整或已损坏），"
                                                    "等那台电脑下次同步时重发")
                                         .arg(device)
                                         .arg(sequence));
            return true;
        }
        ApplyCounts counts;
        if (const StoreStatus applied = store_->apply(device, sequence, *payload, clock_, counts); !applied) {
            const QString why = applied.failure().text();
            if (why.startsWith(QStringLiteral("同步数据有误"))) {
                outcome_.problems.append(
                    why + QStringLiteral("（设备 %1 的第%2段，它之后的段暂不应用）").arg(device).arg(sequence));
                return true;
            }
            return stop(why);
        }
        ++outcome_.applied;
        outcome_.changes.add(changesOfSegment(*payload));
        outcome_.changes.conflicts += counts.conflicts;
        outcome_.records += counts.records;
        outcome_.conflicts += counts.conflicts;
        report(QStringLiteral("已接收 %1/%2 段").arg(++received_).arg(total_));
    }
    return true;
}

bool SyncRound::finish()
{
    // The pull is done only when nothing was held back: a device's segment that is missing now
    // may hold what the tables here must not be sent over.
    if (pullFirst_ && outcome_.problems.isEmpty()) {
        if (const StoreStatus pulled = membership_->pulled(); !pulled)
            return stop(pulled.failure().text());
    }
    // Merging may have renumbered a plan made here: the others hear of it in this round.
    if (!upload() || !mend())
        return false;
    if (!outcome_.problems.isEmpty())
        return stop(outcome_.problems.join(QStringLiteral("；")));
    if (const StoreStatus cleared = membership_->setRejoinNeeded(QString()); !cleared)
        return stop(cleared.failure().text());
    outcome_.ok = true;
    outcome_.finished = clock_.now();
    qCInfo(lcSync) << "round done:" << outcome_.uploaded << "sent," << outcome_.applied << "applied,"
                   << outcome_.conflicts << "conflicts," << outcome_.resent << "sent again";
    return true;
}
