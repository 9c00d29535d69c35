#include "sync/sync_store.h"

#include "common/clock.h"
#include "goals/goal_model.h"
#include "store/connection.h"
#include "store/plan_ids.h"
#include "store/statement.h"
#include "store/sync_schema.h"
#include "store/system_parameters.h"
#include "sync/hlc.h"
#include "sync/segment_crypto.h"
#include "sync/sync_log.h"
#include "sync/sync_rules.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <cmath>
#include <optional>
#include <utility>

namespace {

using Rows = QVector<QVector<QVariant>>;

constexpr qsizetype kMaxTextChars = kMaxSyncedTextChars;
constexpr qint64 kMaxPlanId = 2147483647;

const QString kDiary = QStringLiteral("cjrj");
const QString kPlan = QStringLiteral("plan");
const QString kReminder = QStringLiteral("warn");
const QString kParameter = QStringLiteral("sys");

// The plan columns a segment carries besides the id and the parent; path and pid are worked out
// on every device from the parent's uid.
const char *const kPlanTexts[] = {"planname", "plancontent", "startdate", "state",   "problem",
                                  "solution", "profit",      "method",    "opertime"};
const char *const kPlanIntegers[] = {"timetypeid", "targettypeid"};

bool isUid(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
    return pattern.match(text).hasMatch();
}

bool isDiaryKey(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}\\|-?\\d{1,9}$"));
    return pattern.match(text).hasMatch();
}

bool isSyncedCode(const QString &code)
{
    return QString::fromLatin1(syncedParameterCodes()).contains(QLatin1Char('\'') + code + QLatin1Char('\'')) &&
           code.size() == 2;
}

// A value as a segment holds it: text or null, a whole number, a finite number.
bool isTextValue(const QJsonValue &value)
{
    return value.isNull() || (value.isString() && value.toString().size() <= kMaxTextChars);
}
bool isWholeNumber(const QJsonValue &value, qint64 low, qint64 high)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && std::floor(number) == number && number >= static_cast<double>(low) &&
           number <= static_cast<double>(high);
}
QVariant textVariant(const QJsonValue &value)
{
    return value.isNull() ? QVariant() : QVariant(value.toString());
}
QJsonValue jsonOf(const QVariant &value)
{
    if (value.isNull())
        return QJsonValue::Null;
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QJsonValue(value.toLongLong());
    case QMetaType::Double:
        return QJsonValue(value.toDouble());
    default:
        return QJsonValue(value.toString());
    }
}

bool isVersionText(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{19}@[0-9a-f]{16}$"));
    return pattern.match(text).hasMatch();
}

// A habit's days travel with the version of each day ("ds": day index -> version). A segment of
// an older program has none: each day done there counts as done at the record's version, each
// day not done as never changed.
QStringList dayStamps(const QJsonObject &fields, const QString &recordVersion)
{
    const QString days = fields.value(QStringLiteral("method")).toString();
    QStringList stamps(days.size());
    const QJsonValue carried = fields.value(QStringLiteral("ds"));
    if (!carried.isObject()) {
        for (qsizetype i = 0; i < days.size(); ++i)
            if (days.at(i) == u'1')
                stamps[i] = recordVersion;
        return stamps;
    }
    const QJsonObject object = carried.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const qsizetype index = it.key().toLongLong();
        if (index >= 0 && index < days.size())
            stamps[index] = it.value().toString();
    }
    return stamps;
}

bool validDayStamps(const QJsonValue &value)
{
    if (value.isUndefined())
        return true;
    if (!value.isObject() || value.toObject().size() > 4096)
        return false;
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        bool number = false;
        const int index = it.key().toInt(&number);
        if (!number || index < 0 || index >= 4096 || !isVersionText(it.value().toString()))
            return false;
    }
    return true;
}

// The plans deleted together with a plan: uid -> the version the deleting device had.
bool validSubtree(const QJsonValue &value)
{
    if (value.isUndefined())
        return true;
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (!isUid(it.key()) || !it.value().isString() || it.value().toString().size() > 64)
            return false;
    return true;
}

struct HabitDays {
    QString days;
    QStringList stamps;
};

struct Record {
    QString table;
    QString key;
    QString hlc;
    QString device;
    QString prev; // hlc@device of the version the edit started from, empty for a new row
    QString origin;
    bool deleted = false;
    QJsonObject fields;

    QString version() const { return hlc + QLatin1Char('@') + device; }
};

struct RowVersion {
    bool present = false;
    QString hlc;
    QString device;
    bool deleted = false;
    QString prev; // of a deleted plan: the version the delete started from
    QString origin;
    qint64 want = -1;
    QString version() const { return hlc + QLatin1Char('@') + device; }
};

bool validRecord(const QJsonValue &value, Record &record)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    const QJsonValue fields = object.value(QStringLiteral("f"));
    record.table = object.value(QStringLiteral("t")).toString();
    record.key = object.value(QStringLiteral("k")).toString();
    record.hlc = object.value(QStringLiteral("h")).toString();
    record.device = object.value(QStringLiteral("d")).toString();
    record.prev = object.value(QStringLiteral("p")).toString();
    record.origin = object.value(QStringLiteral("o")).toString();
    record.deleted = object.value(QStringLiteral("x")).toBool();
    if (!Hlc::isValidText(record.hlc) || !SyncStore::isDeviceName(record.device) ||
        !SyncStore::isDeviceName(record.origin) || record.prev.size() > 64 || !fields.isObject())
        return false;
    record.fields = fields.toObject();
    if (record.deleted)
        return record.table == kDiary  ? isDiaryKey(record.key)
               : record.table == kPlan ? isUid(record.key) && validSubtree(record.fields.value(QStringLiteral("sub")))
               : record.table == kReminder ? isUid(record.key)
                                           : false;
    const QJsonObject &f = record.fields;
    if (record.table == kDiary)
        return isDiaryKey(record.key) && isTextValue(f.value(QStringLiteral("data"))) &&
               isTextValue(f.value(QStringLiteral("opertime"))) && isTextValue(f.value(QStringLiteral("fweibo")));
    if (record.table == kParameter)
        return isSyncedCode(record.key) && f.value(QStringLiteral("val")).isString() &&
               f.value(QStringLiteral("val")).toString().size() <= 4096;
    if (record.table == kReminder)
        return isUid(record.key) && isTextValue(f.value(QStringLiteral("oprtime")));
    if (record.table != kPlan || !isUid(record.key))
        return false;
    const QString parent = f.value(QStringLiteral("parent")).toString();
    if (!(parent == QStringLiteral("0") || isUid(parent)) || parent == record.key ||
        !isWholeNumber(f.value(QStringLiteral("planid")), 1, kMaxPlanId) ||
        !isWholeNumber(f.value(QStringLiteral("timetypeid")), 0, 8) ||
        !isWholeNumber(f.value(QStringLiteral("targettypeid")), 0, 1000))
        return false;
    const QJsonValue pace = f.value(QStringLiteral("pace"));
    if (!(pace.isNull() || (pace.isDouble() && std::isfinite(pace.toDouble()))) ||
        !validDayStamps(f.value(QStringLiteral("ds"))))
        return false;
    for (const char *column : kPlanTexts)
        if (!isTextValue(f.value(QLatin1String(column))))
            return false;
    return true;
}

// The text of a record that the user typed and that must not be lost when it loses.
QString typedText(const QString &table, const QJsonObject &fields)
{
    if (table == kDiary)
        return fields.value(QStringLiteral("data")).toString();
    if (table == kParameter)
        return fields.value(QStringLiteral("val")).toString();
    if (table == kPlan) {
        QStringList parts;
        for (const char *column : {"planname", "plancontent", "problem", "solution", "profit"}) {
            const QString text = fields.value(QLatin1String(column)).toString();
            if (!text.isEmpty())
                parts.append(text);
        }
        return parts.join(QLatin1Char('\n'));
    }
    return {};
}

} // namespace

// The statements of one call; the first failure is kept and ends the call.
class SyncSql
{
public:
    explicit SyncSql(Connection &connection) : connection_(connection) {}

    std::optional<Rows> rows(const QString &sql, const QVariantList &values = {})
    {
        Statement statement(connection_.handle(), sql, values);
        Rows result;
        if (statement.ok()) {
            int step = 0;
            while ((step = statement.step()) == 1) {
                QVector<QVariant> row;
                for (int i = 0; i < statement.columnCount(); ++i)
                    row.append(statement.column(i));
                result.append(row);
            }
            if (step == 0)
                return result;
        }
        fail(statement.expanded(), statement.error());
        return std::nullopt;
    }
    bool exec(const QString &sql, const QVariantList &values = {})
    {
        if (connection_.execute(sql, values))
            return true;
        fail(connection_.lastStatement(), connection_.errorText());
        return false;
    }
    int changes() const { return connection_.changes(); }

    void fail(const QString &statement, const QString &error)
    {
        if (!failure_)
            failure_ = StoreFailure::execute(QStringLiteral("同步,执行SQL失败["), statement, error);
    }
    bool failed() const { return failure_.has_value(); }
    StoreFailure failure() const { return failure_.value_or(StoreFailure::plain(QStringLiteral("同步失败"))); }

    QString state(const QString &key)
    {
        const auto found = rows(QStringLiteral("select val from tb_syncstate where key=?"), {key});
        return found && !found->isEmpty() ? found->first().first().toString() : QString();
    }
    bool setState(const QString &key, const QString &value)
    {
        return exec(QStringLiteral("insert or replace into tb_syncstate (key, val) values (?, ?)"), {key, value});
    }

    RowVersion version(const QString &table, const QString &key)
    {
        RowVersion version;
        const auto found = rows(QStringLiteral("select hlc, device, deleted, origin, want, prev from tb_syncrow where "
                                               "tbl=? and rowkey=?"),
                                {table, key});
        if (!found || found->isEmpty())
            return version;
        const QVector<QVariant> &row = found->first();
        version.present = true;
        version.hlc = row.at(0).toString();
        version.device = row.at(1).toString();
        version.deleted = row.at(2).toInt() != 0;
        version.origin = row.at(3).toString();
        version.want = row.at(4).isNull() ? -1 : row.at(4).toLongLong();
        version.prev = row.at(5).toString();
        return version;
    }
    bool setVersion(const QString &table, const QString &key, const QString &hlc, const QString &device,
                    const QString &prev, bool deleted, const QString &origin, const QVariant &want)
    {
        return exec(
            QStringLiteral("insert or replace into tb_syncrow (tbl, rowkey, hlc, device, prev, deleted, origin, "
                           "want) values (?, ?, ?, ?, ?, ?, ?, ?)"),
            {table, key, hlc, device, prev, deleted ? 1 : 0, origin, want});
    }

    HabitDays habitDays(const QString &uid)
    {
        HabitDays known;
        const auto found = rows(QStringLiteral("select days, stamps from tb_synchabit where uid=?"), {uid});
        if (!found || found->isEmpty())
            return known;
        known.days = found->first().at(0).toString();
        for (const QJsonValue &stamp : QJsonDocument::fromJson(found->first().at(1).toString().toUtf8()).array())
            known.stamps.append(stamp.toString());
        return known;
    }
    bool saveHabitDays(const QString &uid, const QString &days, const QStringList &stamps)
    {
        return exec(
            QStringLiteral("insert or replace into tb_synchabit (uid, days, stamps) values (?, ?, ?)"),
            {uid, days,
             QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(stamps)).toJson(QJsonDocument::Compact))});
    }

    // The row's current values as a segment carries them; nothing when the row is gone.
    std::optional<QJsonObject> currentFields(const QString &table, const QString &key)
    {
        if (table == kDiary) {
            const auto found =
                rows(QStringLiteral("select data, opertime, fweibo from tb_cjrj where cjrjdate=? and dataid=? limit 1"),
                     {key.section(QLatin1Char('|'), 0, 0), key.section(QLatin1Char('|'), 1).toLongLong()});
            if (!found || found->isEmpty())
                return std::nullopt;
            return QJsonObject{{QStringLiteral("data"), jsonOf(found->first().at(0))},
                               {QStringLiteral("opertime"), jsonOf(found->first().at(1))},
                               {QStringLiteral("fweibo"), jsonOf(found->first().at(2))}};
        }
        if (table == kParameter) {
            const auto found = rows(QStringLiteral("select val from tb_sys where code=? limit 1"), {key});
            if (!found || found->isEmpty())
                return std::nullopt;
            return QJsonObject{{QStringLiteral("val"), found->first().at(0).toString()}};
        }
        if (table == kReminder) {
            const auto found =
                rows(QStringLiteral("select w.oprtime from tb_warn w join tb_plan p on p.planid=w.PLANID "
                                    "where p.uid=? limit 1"),
                     {key});
            if (!found || found->isEmpty())
                return std::nullopt;
            return QJsonObject{{QStringLiteral("oprtime"), jsonOf(found->first().at(0))}};
        }
        // A plan waiting under the root for its parent names that parent.
        const auto found = rows(QStringLiteral("select p.planid, coalesce(q.uid, o.parentuid, '0'), p.planname, "
                                               "p.plancontent, p.startdate, p.state, p.problem, p.solution, p.profit, "
                                               "p.method, p.opertime, p.timetypeid, p.targettypeid, p.pace from "
                                               "tb_plan p left join tb_plan q on q.planid=p.pid and p.pid<>0 left "
                                               "join tb_syncorphan o on o.uid=p.uid and p.pid=0 where p.uid=?"),
                                {key});
        if (!found || found->isEmpty())
            return std::nullopt;
        const QVector<QVariant> &row = found->first();
        QJsonObject fields{{QStringLiteral("planid"), row.at(0).toLongLong()},
                           {QStringLiteral("parent"), row.at(1).toString()}};
        int column = 2;
        for (const char *name : kPlanTexts)
            fields.insert(QLatin1String(name), jsonOf(row.at(column++)));
        for (const char *name : kPlanIntegers)
            fields.insert(QLatin1String(name), row.at(column++).toLongLong());
        fields.insert(QStringLiteral("pace"),
                      row.at(column).isNull() ? QJsonValue::Null : QJsonValue(row.at(column).toDouble()));
        return fields;
    }

private:
    Connection &connection_;
    std::optional<StoreFailure> failure_;
};

namespace {

QString timeNow(const Clock &clock)
{
    return timeText(clock.now());
}

// Applies the records of one segment by the merge rules.
class Applier
{
public:
    Applier(SyncSql &sql, const QString &me, const Clock &clock, ApplyCounts &counts)
        : sql_(sql), me_(me), clock_(clock), counts_(counts)
    {
    }

    void apply(const Record &record)
    {
        ++counts_.records;
        if (record.table == kPlan)
            applyPlan(record);
        else
            applyValue(record);
    }

    // Parents that arrived, ids that became free, and every path by the goal model's rules.
    void finishPlans()
    {
        if (!plansTouched_ || sql_.failed())
            return;
        resolveOrphans();
        moveToWantedIds();
        rewritePaths();
    }

private:
    // A change made here and not packed yet: the stamp of its latest edit ("" when an older
    // program wrote it unstamped: then it counts as the latest of all), nothing when none waits.
    std::optional<QString> pendingStamp(const QString &table, const QString &key)
    {
        const auto found = sql_.rows(QStringLiteral("select count(*), count(hlc), max(hlc) from tb_syncjournal where "
                                                    "tbl=? and rowkey=?"),
                                     {table, key});
        if (!found || found->isEmpty() || found->first().at(0).toLongLong() == 0)
            return std::nullopt;
        const QVector<QVariant> &row = found->first();
        return row.at(1).toLongLong() == row.at(0).toLongLong() ? row.at(2).toString() : QString();
    }

    // Whether the remote version beats the local one: against a change waiting here, by the
    // time that change was made.
    bool remoteBeats(const Record &record, const RowVersion &local, const std::optional<QString> &pending)
    {
        if (pending)
            return !pending->isEmpty() && versionWins(record.hlc, record.device, *pending, me_);
        return !local.present || versionWins(record.hlc, record.device, local.hlc, local.device);
    }

    void forgetPending(const QString &table, const QString &key)
    {
        sql_.exec(QStringLiteral("delete from tb_syncjournal where tbl=? and rowkey=?"), {table, key});
    }

    void keepConflict(const QString &table, const QString &key, const QString &lost, const QString &kept,
                      const Record &record)
    {
        if (lost.trimmed().isEmpty() || lost == kept)
            return;
        ++counts_.conflicts;
        sql_.exec(QStringLiteral("insert into tb_syncconflict (tbl, rowkey, lost, kept, hlc, device, seen) "
                                 "values (?, ?, ?, ?, ?, ?, ?)"),
                  {table, key, lost, kept, record.hlc, record.device, timeNow(clock_)});
    }

    // Diary items, parameters and reminders: the later version wins; a text that loses to a
    // version made without knowing it goes to the conflict list.
    void applyValue(const Record &record)
    {
        const RowVersion local = sql_.version(record.table, record.key);
        if (local.present && local.version() == record.version())
            return;
        const std::optional<QString> pending = pendingStamp(record.table, record.key);
        const bool remoteWins = remoteBeats(record, local, pending);
        const bool concurrent = pending || (local.present && record.prev != local.version());
        const std::optional<QJsonObject> current = sql_.currentFields(record.table, record.key);
        const QString localText = current ? typedText(record.table, *current) : QString();
        const QString remoteText = record.deleted ? QString() : typedText(record.table, record.fields);
        if (!remoteWins) {
            if (concurrent)
                keepConflict(record.table, record.key, remoteText, localText, record);
            return;
        }
        if (concurrent || (!local.present && current))
            keepConflict(record.table, record.key, localText, remoteText, record);
        // The change made here lost (its text is in the conflict list): it is not sent.
        if (pending)
            forgetPending(record.table, record.key);
        if (record.table == kDiary)
            writeDiary(record);
        else if (record.table == kParameter)
            writeParameter(record);
        else
            writeReminder(record);
        sql_.setVersion(record.table, record.key, record.hlc, record.device, record.prev, record.deleted, record.origin,
                        QVariant());
    }

    void writeDiary(const Record &record)
    {
        const QString day = record.key.section(QLatin1Char('|'), 0, 0);
        const qlonglong item = record.key.section(QLatin1Char('|'), 1).toLongLong();
        if (record.deleted) {
            sql_.exec(QStringLiteral("delete from tb_cjrj where cjrjdate=? and dataid=?"), {day, item});
            return;
        }
        const QJsonObject &f = record.fields;
        const QVariantList values{textVariant(f.value(QStringLiteral("data"))),
                                  textVariant(f.value(QStringLiteral("opertime"))),
                                  textVariant(f.value(QStringLiteral("fweibo"))), day, item};
        if (!sql_.exec(QStringLiteral("update tb_cjrj set data=?, opertime=?, fweibo=? where cjrjdate=? and dataid=?"),
                       values))
            return;
        if (sql_.changes() == 0)
            sql_.exec(
                QStringLiteral("insert into tb_cjrj (data, opertime, fweibo, cjrjdate, dataid) values (?, ?, ?, ?, ?)"),
                values);
    }

    void writeParameter(const Record &record)
    {
        const QString value = record.fields.value(QStringLiteral("val")).toString();
        if (!sql_.exec(QStringLiteral("update tb_sys set val=? where code=?"), {value, record.key}) ||
            sql_.changes() > 0)
            return;
        QString remark;
        for (const ParameterDefinition &definition : parameterDefinitions())
            if (definition.code == record.key)
                remark = definition.remark;
        sql_.exec(QStringLiteral("insert into tb_sys (code, val, remark) values (?, ?, ?)"),
                  {record.key, value, remark});
    }

    void writeReminder(const Record &record)
    {
        const auto plan = sql_.rows(QStringLiteral("select planid from tb_plan where uid=?"), {record.key});
        if (!plan || plan->isEmpty())
            return;
        const qlonglong planId = plan->first().first().toLongLong();
        if (record.deleted) {
            sql_.exec(QStringLiteral("delete from tb_warn where PLANID=?"), {planId});
            return;
        }
        const QVariant next = textVariant(record.fields.value(QStringLiteral("oprtime")));
        if (sql_.exec(QStringLiteral("update tb_warn set oprtime=? where PLANID=?"), {next, planId}) &&
            sql_.changes() == 0)
            sql_.exec(QStringLiteral("insert into tb_warn (PLANID, oprtime) values (?, ?)"), {planId, next});
    }

    std::optional<qlonglong> planIdOf(const QString &uid)
    {
        if (uid == QStringLiteral("0"))
            return 0;
        const auto found = sql_.rows(QStringLiteral("select planid from tb_plan where uid=?"), {uid});
        if (!found || found->isEmpty())
            return std::nullopt;
        return found->first().first().toLongLong();
    }

    qlonglong nextFreeId()
    {
        const auto found = sql_.rows(nextPlanIdSql());
        return found && !found->isEmpty() ? found->first().first().toLongLong() : 1;
    }

    // A new id for a plan: the plan, its children's parent ids and its reminder follow.
    void renumber(qlonglong from, qlonglong to)
    {
        sql_.exec(QStringLiteral("update tb_plan set planid=? where planid=?"), {to, from});
        sql_.exec(QStringLiteral("update tb_plan set pid=? where pid=? and planid<>0"), {to, from});
        sql_.exec(QStringLiteral("update tb_warn set PLANID=? where PLANID=?"), {to, from});
    }

    // A plan whose id changed here must tell the others when it was made here.
    void journalIfMine(const QString &uid, const QString &origin)
    {
        // Plans made under an id this database had before it rejoined are still its own to tell
        // about: that id is gone, and nobody else speaks for them.
        if (origin == me_ || sql_.state(QStringLiteral("formerids")).split(QLatin1Char(',')).contains(origin))
            sql_.exec(QStringLiteral("insert into tb_syncjournal (tbl, rowkey, op, device) values (?, ?, 'put', ?)"),
                      {kPlan, uid, me_});
    }

    QString originOf(const QString &uid)
    {
        const RowVersion version = sql_.version(kPlan, uid);
        return version.present && !version.origin.isEmpty() ? version.origin : me_;
    }

    // Moves plan `uid` (made on device `origin`) to id `wanted`. Where another plan holds that
    // id, the plan made on the device with the smaller id keeps it and the other gets max + 1;
    // the device that made the moved plan tells the others its new id.
    void place(const QString &uid, const QString &origin, qlonglong wanted)
    {
        const std::optional<qlonglong> current = planIdOf(uid);
        if (!current || *current == wanted)
            return;
        const auto holder = sql_.rows(QStringLiteral("select uid from tb_plan where planid=?"), {wanted});
        if (!holder)
            return;
        if (holder->isEmpty()) {
            renumber(*current, wanted);
            moved_ = true;
            return;
        }
        const QString other = holder->first().first().toString();
        const QString otherOrigin = originOf(other);
        const RowVersion otherVersion = sql_.version(kPlan, other);
        // A plan that sits on an id it was only given for the time being (its own record wants
        // another) gives way; a plan made here and not sent yet holds its own id.
        const bool squatting = otherVersion.present && otherVersion.want >= 0 && otherVersion.want != wanted;
        if (squatting) {
            renumber(wanted, nextFreeId());
            renumber(*current, wanted);
            moved_ = true;
            return;
        }
        const bool newcomerKeeps = std::make_pair(origin, uid) < std::make_pair(otherOrigin, other);
        if (!newcomerKeeps) {
            journalIfMine(uid, origin);
            return; // stays at the free id it has
        }
        const qlonglong moved = nextFreeId();
        renumber(wanted, moved);
        renumber(*current, wanted);
        journalIfMine(other, otherOrigin);
        moved_ = true;
    }

    // The live plans under uid here, uid first, each after its parent.
    QVector<QPair<qlonglong, QString>> subtreeOf(const QString &uid)
    {
        QVector<QPair<qlonglong, QString>> members;
        const auto found = sql_.rows(
            QStringLiteral("with recursive sub(id, depth) as (select planid, 0 from tb_plan where uid=? and planid<>0 "
                           "union select p.planid, sub.depth + 1 from tb_plan p join sub on p.pid=sub.id where "
                           "p.planid<>0 and sub.depth < 10000) select p.planid, p.uid from sub join tb_plan p on "
                           "p.planid=sub.id order by sub.depth, p.planid"),
            {uid});
        if (found)
            for (const QVector<QVariant> &row : *found)
                members.append({row.at(0).toLongLong(), row.at(1).toString()});
        return members;
    }

    // Whether the device that deleted a plan knew it as it is here: the version it deleted is
    // this one (or a later one of the same device), and no change of it waits here.
    bool deleterKnew(const QString &uid, const QString &prev)
    {
        if (pendingStamp(kPlan, uid))
            return false;
        const RowVersion local = sql_.version(kPlan, uid);
        if (!local.present)
            return false;
        if (local.version() == prev)
            return true;
        const QString prevHlc = prev.section(QLatin1Char('@'), 0, 0);
        const QString prevDevice = prev.section(QLatin1Char('@'), 1);
        return local.device == prevDevice && local.hlc < prevHlc;
    }

    // A plan made or changed without knowing of a delete comes back: its version is not the one
    // the delete started from, nor an earlier one of the same device.
    static bool madeBeforeDelete(const Record &record, const QString &deletedFrom)
    {
        if (record.version() == deletedFrom)
            return true;
        return record.device == deletedFrom.section(QLatin1Char('@'), 1) &&
               record.hlc < deletedFrom.section(QLatin1Char('@'), 0, 0);
    }

    void markDeleted(const QString &uid, const Record &record, const QString &prev)
    {
        const RowVersion version = sql_.version(kPlan, uid);
        // Of two deletes of the same plan every device keeps the same one.
        if (version.deleted && !versionWins(record.hlc, record.device, version.hlc, version.device))
            return;
        sql_.setVersion(kPlan, uid, record.hlc, record.device, prev, true,
                        version.present && !version.origin.isEmpty() ? version.origin : record.origin, QVariant());
    }

    // A delete names the plan deleted and the plans under it that went with it, each with the
    // version the deleting device had. Here each subtree goes only when the deleting device knew
    // all of it; a subtree with a plan changed or added meanwhile stays whole, the conflict list
    // says so, and this device sends it again so that the devices that deleted it get it back.
    void applyPlanDelete(const Record &record)
    {
        QHash<QString, QString> known{{record.key, record.prev}};
        QStringList order{record.key};
        const QJsonObject sub = record.fields.value(QStringLiteral("sub")).toObject();
        for (auto it = sub.constBegin(); it != sub.constEnd(); ++it) {
            known.insert(it.key(), it.value().toString());
            order.append(it.key());
        }
        plansTouched_ = true;
        QSet<QString> done;
        // Tops first: a plan is decided with the whole subtree it has here.
        QVector<QPair<int, QString>> live;
        for (const QString &uid : std::as_const(order)) {
            const auto depth = sql_.rows(QStringLiteral("select length(path) - length(replace(path, '-', '')) from "
                                                        "tb_plan where uid=? and planid<>0"),
                                         {uid});
            if (depth && !depth->isEmpty())
                live.append({depth->first().first().toInt(), uid});
        }
        std::sort(live.begin(), live.end());
        for (const auto &[depth, uid] : std::as_const(live)) {
            if (done.contains(uid))
                continue;
            const QVector<QPair<qlonglong, QString>> members = subtreeOf(uid);
            bool allKnown = true;
            bool changedHere = false;
            for (const auto &[id, member] : members) {
                if (known.contains(member) && deleterKnew(member, known.value(member)))
                    continue;
                allKnown = false;
                const RowVersion version = sql_.version(kPlan, member);
                if (pendingStamp(kPlan, member) || !version.present || version.device == me_)
                    changedHere = true;
            }
            if (allKnown) {
                for (const auto &[id, member] : members) {
                    sql_.exec(QStringLiteral("delete from tb_plan where planid=?"), {id});
                    sql_.exec(QStringLiteral("delete from tb_syncorphan where uid=?"), {member});
                    forgetPending(kPlan, member);
                    markDeleted(member, record, known.value(member));
                    done.insert(member);
                }
                continue;
            }
            const std::optional<QJsonObject> fields = sql_.currentFields(kPlan, uid);
            keepConflict(kPlan, uid,
                         changedHere ? QStringLiteral("另一台电脑删除了它，因本机的修改而保留")
                                     : QStringLiteral("另一台电脑删除了它，因另一台电脑的修改而保留"),
                         fields ? typedText(kPlan, *fields) : QString(), record);
            for (const auto &[id, member] : members) {
                done.insert(member);
                // Sent again after the delete, as this device's version: every device takes it back.
                sql_.exec(
                    QStringLiteral("insert into tb_syncjournal (tbl, rowkey, op, device) values (?, ?, 'put', ?)"),
                    {kPlan, member, me_});
            }
        }
        // The plans not here (deleted before, or never seen) are remembered as deleted.
        for (const QString &uid : std::as_const(order))
            if (!done.contains(uid) && !planIdOf(uid))
                markDeleted(uid, record, known.value(uid));
    }

    // Plans: identity is the uid; a change made without knowing of a delete wins over it; a
    // habit's days merge day by day; the rest by the later version.
    void applyPlan(const Record &record)
    {
        if (record.deleted) {
            applyPlanDelete(record);
            return;
        }
        const RowVersion local = sql_.version(kPlan, record.key);
        if (local.present && local.version() == record.version())
            return;
        const std::optional<QString> pending = pendingStamp(kPlan, record.key);
        const std::optional<QJsonObject> current = sql_.currentFields(kPlan, record.key);
        const QJsonObject &f = record.fields;
        const QString parent = f.value(QStringLiteral("parent")).toString();
        plansTouched_ = true;
        const qlonglong wanted = f.value(QStringLiteral("planid")).toInteger();
        if (!current) {
            // Deleted here (sent or not): the delete holds against what it knew of, and gives way
            // to a change made without knowing of it.
            if (local.deleted || pending) {
                const QString deletedFrom = local.deleted ? local.prev : local.version();
                if (madeBeforeDelete(record, deletedFrom)) {
                    // Its habit days still count should a change made elsewhere bring it back.
                    mergedDays(record.key, std::nullopt, std::nullopt, record);
                    return;
                }
                const bool deletedHere = pending || local.device == me_;
                if (!recreated_.contains(parent))
                    keepConflict(kPlan, record.key,
                                 deletedHere ? QStringLiteral("本机删除了它，因另一台电脑的修改而保留")
                                             : QStringLiteral("另一台电脑删除了它，因另一台电脑的修改而保留"),
                                 typedText(kPlan, f), record);
                recreated_.insert(record.key);
                forgetPending(kPlan, record.key);
                sql_.exec(QStringLiteral("delete from tb_syncgone where uid=?"), {record.key});
                // The devices that hold another delete of it may judge the change otherwise: this
                // device sends it again as its own, so that every device takes it back.
                comeBack_.append(record.key);
            }
            const auto free = sql_.rows(QStringLiteral("select 1 from tb_plan where planid=?"), {wanted});
            const qlonglong at = free && free->isEmpty() ? wanted : nextFreeId();
            if (!sql_.exec(QStringLiteral("insert into tb_plan (planid, uid, pid, path) values (?, ?, 0, '0')"),
                           {at, record.key}))
                return;
            writePlanFields(record, mergedDays(record.key, std::nullopt, std::nullopt, record));
            if (at != wanted)
                place(record.key, record.origin, wanted);
        } else {
            const bool remoteWins = remoteBeats(record, local, pending);
            const bool concurrent = pending || (local.present && record.prev != local.version());
            const QString days = mergedDays(record.key, current, pending, record);
            if (!remoteWins) {
                if (concurrent)
                    keepConflict(kPlan, record.key, typedText(kPlan, f), typedText(kPlan, *current), record);
                if (days != current->value(QStringLiteral("method")).toString())
                    sql_.exec(QStringLiteral("update tb_plan set method=? where uid=?"), {days, record.key});
                return;
            }
            if (concurrent)
                keepConflict(kPlan, record.key, typedText(kPlan, *current), typedText(kPlan, f), record);
            // The change made here lost, but for the days of a habit it kept: those go out again.
            if (pending && days == f.value(QStringLiteral("method")).toString())
                forgetPending(kPlan, record.key);
            writePlanFields(record, days);
            place(record.key, record.origin, wanted);
        }
        setParent(record.key, parent);
        sql_.setVersion(kPlan, record.key, record.hlc, record.device, record.prev, false,
                        local.present && !local.origin.isEmpty() ? local.origin : record.origin, wanted);
        if (comeBack_.removeAll(record.key) > 0)
            sql_.exec(QStringLiteral("insert into tb_syncjournal (tbl, rowkey, op, device) values (?, ?, 'put', ?)"),
                      {kPlan, record.key, me_});
    }

    // A habit's days after both sides, day by day: each day takes the value of its later version.
    // The days and their versions are kept for the next merge and the next packing.
    QString mergedDays(const QString &uid, const std::optional<QJsonObject> &local,
                       const std::optional<QString> &pending, const Record &record)
    {
        const QJsonObject &remote = record.fields;
        const QString remoteDays = remote.value(QStringLiteral("method")).toString();
        if (remote.value(QStringLiteral("targettypeid")).toInteger() != goals::kHabitType)
            return remoteDays;
        if (local && local->value(QStringLiteral("targettypeid")).toInteger() != goals::kHabitType)
            return remoteDays;
        const HabitDays known = sql_.habitDays(uid);
        // A habit deleted here and coming back has the days it had, as their versions say.
        const QString localDays = local ? local->value(QStringLiteral("method")).toString() : known.days;
        const RowVersion version = sql_.version(kPlan, uid);
        // A day changed here since the last packing carries the time of that change.
        const QString localChange =
            pending ? (pending->isEmpty() ? sql_.state(QStringLiteral("hlc")) : *pending) + QLatin1Char('@') + me_
                    : version.version();
        const QStringList remoteStamps = dayStamps(record.fields, record.version());
        const qsizetype length = std::max(localDays.size(), remoteDays.size());
        QString merged(length, QLatin1Char('0'));
        QStringList stamps;
        for (qsizetype i = 0; i < length; ++i) {
            const QChar mine = i < localDays.size() ? localDays.at(i) : QLatin1Char('0');
            const QChar theirs = i < remoteDays.size() ? remoteDays.at(i) : QLatin1Char('0');
            const QChar knownDay = i < known.days.size() ? known.days.at(i) : QLatin1Char('0');
            QString mineStamp = i < known.stamps.size() ? known.stamps.at(i) : QString();
            if (local && mine != knownDay)
                mineStamp = localChange;
            const QString theirStamp = i < remoteStamps.size() ? remoteStamps.at(i) : QString();
            // Versions as text sort as they win: the stamp, then the device.
            const bool remoteDay = theirStamp > mineStamp;
            merged[i] = remoteDay ? theirs : mine;
            stamps.append(remoteDay ? theirStamp : mineStamp);
        }
        sql_.saveHabitDays(uid, merged, stamps);
        return merged;
    }

    void writePlanFields(const Record &record, const QString &method)
    {
        const QJsonObject &f = record.fields;
        QVariantList values;
        QStringList assignments;
        for (const char *column : kPlanTexts) {
            assignments.append(QLatin1String(column) + QStringLiteral("=?"));
            values.append(QLatin1String(column) == QLatin1String("method")
                              ? QVariant(method)
                              : textVariant(f.value(QLatin1String(column))));
        }
        for (const char *column : kPlanIntegers) {
            assignments.append(QLatin1String(column) + QStringLiteral("=?"));
            values.append(f.value(QLatin1String(column)).toInteger());
        }
        assignments.append(QStringLiteral("pace=?"));
        const QJsonValue pace = f.value(QStringLiteral("pace"));
        values.append(pace.isNull() ? QVariant() : QVariant(pace.toDouble()));
        values.append(record.key);
        sql_.exec(QStringLiteral("update tb_plan set ") + assignments.join(QStringLiteral(", ")) +
                      QStringLiteral(" where uid=?"),
                  values);
    }

    void setParent(const QString &uid, const QString &parent)
    {
        const std::optional<qlonglong> parentId = planIdOf(parent);
        if (parentId) {
            sql_.exec(QStringLiteral("update tb_plan set pid=? where uid=?"), {*parentId, uid});
            sql_.exec(QStringLiteral("delete from tb_syncorphan where uid=?"), {uid});
            return;
        }
        // The parent comes in a segment not applied yet: under the root until then.
        sql_.exec(QStringLiteral("update tb_plan set pid=0 where uid=?"), {uid});
        sql_.exec(QStringLiteral("insert or replace into tb_syncorphan (uid, parentuid) values (?, ?)"), {uid, parent});
    }

    void resolveOrphans()
    {
        const auto orphans = sql_.rows(QStringLiteral("select uid, parentuid from tb_syncorphan order by uid"));
        if (!orphans)
            return;
        for (const QVector<QVariant> &row : *orphans) {
            const QString uid = row.at(0).toString();
            const QString parent = row.at(1).toString();
            // Gone, or moved here meanwhile: nothing waits any more.
            const auto placed = sql_.rows(QStringLiteral("select pid from tb_plan where uid=?"), {uid});
            if (!placed || placed->isEmpty() || placed->first().first().toLongLong() != 0) {
                sql_.exec(QStringLiteral("delete from tb_syncorphan where uid=?"), {uid});
                continue;
            }
            // A parent deleted elsewhere comes back from the device that has this plan under it.
            if (planIdOf(parent))
                setParent(uid, parent);
        }
    }

    // Chains of plans waiting for each other's ids settle in a few passes.
    void moveToWantedIds()
    {
        for (int pass = 0; pass < 8; ++pass) {
            moved_ = false;
            moveToWantedIdsOnce();
            if (!moved_ || sql_.failed())
                return;
        }
    }

    void moveToWantedIdsOnce()
    {
        const auto moves = sql_.rows(QStringLiteral("select p.uid, r.origin, r.want from tb_plan p join tb_syncrow r "
                                                    "on r.tbl='plan' and r.rowkey=p.uid where r.want is not null and "
                                                    "r.want<>p.planid and r.deleted=0 order by p.uid"));
        if (!moves)
            return;
        for (const QVector<QVariant> &row : *moves)
            place(row.at(0).toString(), row.at(1).toString(), row.at(2).toLongLong());
    }

    // Every path from the parent chain: "0-" and the segment under the root, else the parent's
    // path, "-" and the segment (segments of every digit). A loop that two moves made on two
    // devices is broken at the plan of the loop whose version is the latest (the move that closed
    // it): that plan goes under the root, as a change of this device's that every device takes.
    void rewritePaths()
    {
        const auto plans = sql_.rows(QStringLiteral("select p.planid, p.pid, p.path, p.uid, coalesce(r.hlc, ''), "
                                                    "coalesce(r.device, '') from tb_plan p left join tb_syncrow r on "
                                                    "r.tbl='plan' and r.rowkey=p.uid where p.planid<>0"));
        if (!plans)
            return;
        struct Node {
            qlonglong parent;
            QString path;
            QString uid;
            QString hlc;
            QString device;
        };
        QHash<qlonglong, Node> nodes;
        for (const QVector<QVariant> &row : *plans)
            nodes.insert(row.at(0).toLongLong(), {row.at(1).toLongLong(), row.at(2).toString(), row.at(3).toString(),
                                                  row.at(4).toString(), row.at(5).toString()});
        // The later of two plans of a loop; on equal versions the larger uid.
        const auto later = [&nodes](qlonglong one, qlonglong other) {
            const Node &a = nodes[one];
            const Node &b = nodes[other];
            if (a.hlc != b.hlc || a.device != b.device)
                return versionWins(a.hlc, a.device, b.hlc, b.device);
            return a.uid > b.uid;
        };
        QHash<qlonglong, QString> paths;
        paths.insert(0, QStringLiteral("0"));
        for (auto it = nodes.begin(); it != nodes.end(); ++it) {
            QVector<qlonglong> chain;
            QSet<qlonglong> onChain;
            qlonglong at = it.key();
            while (!paths.contains(at)) {
                if (onChain.contains(at)) {
                    // A loop: cut it at its latest plan.
                    const qsizetype start = chain.indexOf(at);
                    qlonglong cut = at;
                    for (qsizetype i = start; i < chain.size(); ++i)
                        if (later(chain[i], cut))
                            cut = chain[i];
                    nodes[cut].parent = 0;
                    sql_.exec(QStringLiteral("update tb_plan set pid=0 where planid=?"), {cut});
                    sql_.exec(QStringLiteral("delete from tb_syncorphan where uid=?"), {nodes[cut].uid});
                    sql_.exec(
                        QStringLiteral("insert into tb_syncjournal (tbl, rowkey, op, device) values (?, ?, 'put', "
                                       "?)"),
                        {kPlan, nodes[cut].uid, me_});
                    chain.clear();
                    onChain.clear();
                    at = it.key();
                    continue;
                }
                chain.append(at);
                onChain.insert(at);
                const auto node = nodes.constFind(at);
                const qlonglong parent = node == nodes.constEnd() ? 0 : node->parent;
                if (parent != 0 && !nodes.contains(parent)) {
                    // A parent this device does not have: the plan stays reachable under the root.
                    nodes[at].parent = 0;
                    sql_.exec(QStringLiteral("update tb_plan set pid=0 where planid=?"), {at});
                }
                at = nodes[at].parent;
            }
            for (qsizetype i = chain.size() - 1; i >= 0; --i) {
                const qlonglong id = chain[i];
                paths.insert(id, goals::newPlanPath(paths.value(nodes[id].parent), static_cast<int>(id)));
            }
        }
        for (auto it = nodes.cbegin(); it != nodes.cend(); ++it) {
            const QString path = paths.value(it.key());
            if (path != it->path)
                sql_.exec(QStringLiteral("update tb_plan set path=? where planid=?"), {path, it.key()});
        }
    }

    SyncSql &sql_;
    QString me_;
    const Clock &clock_;
    ApplyCounts &counts_;
    bool plansTouched_ = false;
    bool moved_ = false;
    QSet<QString> recreated_; // plans brought back by this segment
    QStringList comeBack_;    // and to be sent again once their record is applied
};

constexpr qint64 kMaxPayloadBytes = 256LL * 1024 * 1024;
// The packing holds the write lock for at most this many records, and about this long, at a
// time: the program's saves wait for it (up to the connection's busy timeout) and go on.
constexpr int kMaxRecordsPerLock = 1000;
constexpr qint64 kLockBudgetMs = 60;

// A writer waiting for the lock looks again every 100 ms at most (SQLite's busy handler): the
// packing leaves a gap after each commit, or it would take the lock back each time before the
// waiting save saw it free.
void letOthersWrite()
{
    QThread::msleep(40);
}

} // namespace

bool SyncStore::isDeviceName(const QString &name)
{
    return SyncRules::isDeviceName(name);
}

bool SyncStore::segmentSequence(const QString &fileName, qint64 &sequence)
{
    return SyncRules::segmentSequence(fileName, sequence);
}

StoreStatus SyncStore::open()
{
    if (!addSyncSchema(connection_) || !addPlanIdCounter(connection_))
        return StoreFailure::execute(QStringLiteral("同步,增加同步表失败["), connection_.lastStatement(),
                                     connection_.errorText());
    SyncSql sql(connection_);
    device_ = sql.state(QStringLiteral("device"));
    if (sql.failed())
        return sql.failure();
    if (!isDeviceName(device_))
        return StoreFailure::plain(QStringLiteral("同步,本机设备号无效"));
    return storeDone();
}

namespace {

// Packs records into sealed segments of at most `limit` records, numbered from `next` on.
class Packer
{
public:
    Packer(SyncSql &sql, const QString &device, const QByteArray &key, int limit, qint64 next)
        : sql_(sql), device_(device), key_(key), limit_(limit), next_(next)
    {
    }

    bool add(const QJsonObject &record, qint64 seq)
    {
        records_.append(record);
        upto_ = std::max(upto_, seq);
        return records_.size() < limit_ || flush();
    }

    bool flush()
    {
        if (records_.isEmpty())
            return true;
        const QByteArray payload = QJsonDocument(QJsonObject{{QStringLiteral("device"), device_},
                                                             {QStringLiteral("seq"), next_},
                                                             {QStringLiteral("records"), records_}})
                                       .toJson(QJsonDocument::Compact);
        const QByteArray sealed = SyncCrypto::sealSegment(key_, device_, next_, payload);
        if (sealed.isEmpty())
            return false;
        sql_.exec(QStringLiteral("insert into tb_syncpending (seq, upto, data) values (?, ?, ?)"),
                  {next_, upto_, QString::fromLatin1(sealed.toBase64())});
        ++next_;
        records_ = QJsonArray();
        return true;
    }

    qint64 next() const { return next_; }
    qsizetype waiting() const { return records_.size(); }

private:
    SyncSql &sql_;
    QString device_;
    QByteArray key_;
    int limit_;
    qint64 next_;
    qint64 upto_ = 0;
    QJsonArray records_;
};

} // namespace

StoreStatus SyncStore::prepare(const Clock &clock, const QByteArray &key, int recordsPerSegment)
{
    // The changes written through this connection from now on carry the caller's time.
    connection_.setClock(&clock);
    const auto beginFailure = [this] {
        return StoreFailure::execute(QStringLiteral("同步,开始事务失败["), connection_.lastStatement(),
                                     connection_.errorText());
    };
    const auto commitFailure = [this] {
        return StoreFailure::execute(QStringLiteral("同步,提交失败["), connection_.lastStatement(),
                                     connection_.errorText());
    };
    // Commits what is done, lets a save that waits for the lock through, and goes on in a new
    // transaction.
    const auto nextTransaction = [&]() -> std::optional<StoreFailure> {
        if (!connection_.commit())
            return commitFailure();
        letOthersWrite();
        if (!connection_.begin())
            return beginFailure();
        return std::nullopt;
    };
    // Whatever returns early leaves the transaction under way undone.
    struct Undo {
        Connection &connection;
        ~Undo() { connection.rollback(); }
    } undo{connection_};
    SyncSql sql(connection_);

    // What was written before the sync was set up goes out in the first segments, stamped when
    // it is packed (hlc '': the stamping trigger leaves these rows alone). It is journalled a
    // thousand rows a transaction, so that the program's saves go on meanwhile; from the first
    // of them on the triggers journal every write, and 'seedat' says how far the reading got.
    if (!connection_.begin())
        return beginFailure();
    if (sql.state(QStringLiteral("seeded")).isEmpty()) {
        sql.setState(QStringLiteral("seeded"), QStringLiteral("1"));
        sql.setState(QStringLiteral("seedat"), QStringLiteral("cjrj"));
    }
    for (QString at = sql.state(QStringLiteral("seedat")); !at.isEmpty() && !sql.failed();
         at = sql.state(QStringLiteral("seedat"))) {
        const QString table = at.section(QLatin1Char(':'), 0, 0);
        const QString after = at.section(QLatin1Char(':'), 1);
        QString reached;
        if (table == kDiary) {
            const auto last = sql.rows(QStringLiteral("select max(rowid) from (select rowid from tb_cjrj where rowid>? "
                                                      "order by rowid limit ?)"),
                                       {after.toLongLong(), kMaxRecordsPerLock});
            sql.exec(QStringLiteral("insert into tb_syncjournal (tbl, rowkey, op, device, hlc) select 'cjrj', "
                                    "cjrjdate || '|' || dataid, 'put', ?, '' from tb_cjrj where rowid>? and rowid<=? "
                                    "and trim(data)<>'' order by rowid"),
                     {device_, after.toLongLong(), last && !last->isEmpty() ? last->first().first() : QVariant(0)});
            reached = last && !last->isEmpty() && !last->first().first().isNull()
                          ? QString(kDiary + QLatin1Char(':') + last->first().first().toString())
                          : QString(kPlan + QLatin1Char(':'));
        } else if (table == kPlan) {
            // Parents before their plans: by path.
            const auto last = sql.rows(QStringLiteral("select max(path) from (select path from tb_plan where "
                                                      "planid<>0 and path>? order by path limit ?)"),
                                       {after, kMaxRecordsPerLock});
            const bool more = last && !last->isEmpty() && !last->first().first().isNull();
            sql.exec(QStringLiteral("insert into tb_syncjournal (tbl, rowkey, op, device, hlc) select 'plan', uid, "
                                    "'put', ?, '' from tb_plan where planid<>0 and uid is not null and path>? and "
                                    "path<=? order by path"),
                     {device_, after, more ? last->first().first().toString() : after});
            reached =
                more ? QString(kPlan + QLatin1Char(':') + last->first().first().toString()) : QStringLiteral("rest");
        } else {
            sql.exec(QStringLiteral("insert into tb_syncjournal (tbl, rowkey, op, device, hlc) select 'warn', p.uid, "
                                    "'put', ?, '' from tb_warn w join tb_plan p on p.planid=w.PLANID where p.uid is "
                                    "not null"),
                     {device_});
            // A parameter still at its default is no choice of the user's: a new computer must
            // not send its defaults over the settings made elsewhere.
            for (const ParameterDefinition &definition : parameterDefinitions()) {
                if (!isSyncedCode(definition.code))
                    continue;
                sql.exec(QStringLiteral("insert into tb_syncjournal (tbl, rowkey, op, device, hlc) select 'sys', "
                                        "code, 'put', ?, '' from tb_sys where code=? and trim(val)<>trim(?) limit 1"),
                         {device_, definition.code, definition.defaultValue});
            }
        }
        if (reached.isEmpty())
            sql.exec(QStringLiteral("delete from tb_syncstate where key='seedat'"));
        else
            sql.setState(QStringLiteral("seedat"), reached);
        if (sql.failed())
            return sql.failure();
        if (const std::optional<StoreFailure> failed = nextTransaction())
            return *failed;
    }
    Hlc stamp;
    Hlc::parse(sql.state(QStringLiteral("hlc")), stamp);
    qint64 next = sql.state(QStringLiteral("nextseq")).toLongLong();
    if (next < 1)
        next = 1;
    const qint64 now = clock.now().toMSecsSinceEpoch();
    // A change's version is the time it was made; one written unstamped (by another program on
    // the file, or before the sync began) is stamped now.
    const auto versionOf = [&](const QVariant &made) {
        Hlc madeAt;
        if (Hlc::parse(made.toString(), madeAt)) {
            stamp = stamp.seen(madeAt);
            return madeAt.text();
        }
        stamp = stamp.tick(now);
        return stamp.text();
    };
    Packer packer(sql, device_, key, std::clamp(recordsPerSegment, 1, kMaxRecordsPerLock), next);
    bool sealed = true;
    // A full segment, or the lock held long enough: what is packed is sealed and committed, and
    // the packing goes on in a new transaction.
    QElapsedTimer held;
    held.start();
    const auto pause = [&]() -> std::optional<StoreFailure> {
        if (packer.waiting() > 0 && held.elapsed() < kLockBudgetMs)
            return std::nullopt;
        if (!packer.flush())
            return StoreFailure::plain(QStringLiteral("同步,加密失败"));
        sql.setState(QStringLiteral("hlc"), stamp.text());
        sql.setState(QStringLiteral("nextseq"), QString::number(packer.next()));
        if (sql.failed())
            return sql.failure();
        if (const std::optional<StoreFailure> failed = nextTransaction())
            return failed;
        held.restart();
        return std::nullopt;
    };

    // Every change but the deletes of plans, each key once with its latest edit.
    while (!sql.failed() && sealed) {
        const auto journal =
            sql.rows(QStringLiteral("select seq, tbl, rowkey from tb_syncjournal where not (tbl='plan' "
                                    "and op in ('del', 'redel')) order by seq limit 1"));
        if (!journal || journal->isEmpty())
            break;
        const qint64 seq = journal->first().at(0).toLongLong();
        const QString table = journal->first().at(1).toString();
        const QString rowKey = journal->first().at(2).toString();
        const auto latest =
            sql.rows(QStringLiteral("select max(hlc), min(coalesce(hlc, '')) from tb_syncjournal where "
                                    "tbl=? and rowkey=? and not (tbl='plan' and op in ('del', 'redel'))"),
                     {table, rowKey});
        // One unstamped edit among them: the key is stamped now.
        const QVariant made = !latest || latest->isEmpty() || latest->first().at(1).toString().isEmpty()
                                  ? QVariant()
                                  : latest->first().at(0);
        sql.exec(
            QStringLiteral("delete from tb_syncjournal where tbl=? and rowkey=? and not (tbl='plan' and op in ('del', "
                           "'redel'))"),
            {table, rowKey});
        const RowVersion known = sql.version(table, rowKey);
        std::optional<QJsonObject> fields = sql.currentFields(table, rowKey);
        // A plan gone here travels as a delete below.
        if (table == kPlan && !fields)
            continue;
        if (!fields && !known.present)
            continue;
        const QString hlc = versionOf(made);
        const QString origin = known.present && !known.origin.isEmpty() ? known.origin : device_;
        const QString prev = known.present ? known.version() : QString();
        QVariant want;
        if (table == kPlan) {
            want = fields->value(QStringLiteral("planid")).toInteger();
            if (fields->value(QStringLiteral("targettypeid")).toInteger() == goals::kHabitType) {
                // Every day changed since the last packing gets this version.
                const QString days = fields->value(QStringLiteral("method")).toString();
                HabitDays habit = sql.habitDays(rowKey);
                const QString version = hlc + QLatin1Char('@') + device_;
                QJsonObject carried;
                for (qsizetype i = 0; i < days.size(); ++i) {
                    if (habit.stamps.size() <= i)
                        habit.stamps.append(QString());
                    const QChar before = i < habit.days.size() ? habit.days.at(i) : QLatin1Char('0');
                    if (days.at(i) != before)
                        habit.stamps[i] = version;
                    if (!habit.stamps.at(i).isEmpty())
                        carried.insert(QString::number(i), habit.stamps.at(i));
                }
                habit.stamps.resize(days.size());
                sql.saveHabitDays(rowKey, days, habit.stamps);
                fields->insert(QStringLiteral("ds"), carried);
            }
        }
        const QJsonObject record{{QStringLiteral("t"), table},
                                 {QStringLiteral("k"), rowKey},
                                 {QStringLiteral("h"), hlc},
                                 {QStringLiteral("d"), device_},
                                 {QStringLiteral("p"), prev},
                                 {QStringLiteral("o"), origin},
                                 {QStringLiteral("x"), !fields.has_value()},
                                 {QStringLiteral("f"), fields.value_or(QJsonObject())}};
        // What the others would refuse (a text over the limit, written by another program on the
        // file) stays here: sent, it would stop every other device at this segment.
        if (Record checked; !validRecord(record, checked)) {
            qCWarning(lcSync) << "not sent, over the limits:" << table << rowKey;
            continue;
        }
        sql.setVersion(table, rowKey, hlc, device_, prev, !fields.has_value(), origin, want);
        sealed = packer.add(record, seq);
        if (sealed)
            if (const std::optional<StoreFailure> failed = pause())
                return *failed;
    }

    // The deletes of plans: one record per plan deleted with the plans that went with it, so a
    // device that changed or added anything in that subtree meanwhile can keep it whole.
    struct Gone {
        QString uid;
        QString path;
        QVariant made;
        qint64 seq = 0;
        RowVersion known;
        // The version the delete was made from.
        QString from;
        // A delete told again has no path left: it travels in the record of this one.
        QString with;
    };
    // Deletes told again travel together, a few hundred to a record, so that a device that still
    // has a plan and the plans under it takes the whole subtree's delete at once.
    constexpr int kToldAgainPerRecord = 256;
    int toldAgainCount = 0;
    QString toldAgainTop;
    QVector<Gone> gone;
    // A delete this device knows of is told again ('redel') when it starts afresh on a folder: the
    // segments that carried it may never have reached the server.
    if (const auto deletes =
            sql.rows(QStringLiteral("select j.rowkey, max(j.seq), max(j.hlc), min(coalesce(j.hlc, '')), g.path, "
                                    "max(j.op='redel') from tb_syncjournal j left join tb_syncgone g on g.uid=j.rowkey "
                                    "where j.tbl='plan' and j.op in ('del', 'redel') group by j.rowkey order by "
                                    "max(j.seq)"))) {
        for (const QVector<QVariant> &row : *deletes) {
            Gone entry;
            entry.uid = row.at(0).toString();
            entry.seq = row.at(1).toLongLong();
            entry.made = row.at(3).toString().isEmpty() ? QVariant() : row.at(2);
            entry.path = row.at(4).toString();
            entry.known = sql.version(kPlan, entry.uid);
            const bool live = sql.currentFields(kPlan, entry.uid).has_value();
            const bool toldAgain = row.at(5).toBool();
            // Brought back meanwhile (a change elsewhere won), or deleted by another device first.
            if (live || (entry.known.deleted && !toldAgain))
                continue;
            entry.from = !entry.known.present  ? QString()
                         : entry.known.deleted ? entry.known.prev
                                               : entry.known.version();
            if (entry.known.deleted) {
                if (toldAgainCount++ % kToldAgainPerRecord == 0)
                    toldAgainTop = entry.uid;
                else
                    entry.with = toldAgainTop;
            }
            gone.append(entry);
        }
    }
    sql.exec(QStringLiteral("delete from tb_syncjournal where tbl='plan' and op in ('del', 'redel')"));
    sql.exec(QStringLiteral("delete from tb_syncgone"));
    const auto under = [](const Gone &child, const Gone &parent) {
        return (!parent.path.isEmpty() && child.path.startsWith(parent.path + QLatin1Char('-'))) ||
               (!child.with.isEmpty() && child.with == parent.uid);
    };
    for (const Gone &top : std::as_const(gone)) {
        if (sql.failed() || !sealed)
            break;
        if (std::any_of(gone.cbegin(), gone.cend(), [&](const Gone &other) { return under(top, other); }))
            continue;
        const QString hlc = versionOf(top.made);
        QJsonObject sub;
        for (const Gone &member : std::as_const(gone)) {
            if (!under(member, top))
                continue;
            sub.insert(member.uid, member.from);
            sql.setVersion(kPlan, member.uid, hlc, device_, member.from, true,
                           member.known.present && !member.known.origin.isEmpty() ? member.known.origin : device_,
                           QVariant());
        }
        const QString &prev = top.from;
        const QString origin = top.known.present && !top.known.origin.isEmpty() ? top.known.origin : device_;
        sql.setVersion(kPlan, top.uid, hlc, device_, prev, true, origin, QVariant());
        QJsonObject fields;
        if (!sub.isEmpty())
            fields.insert(QStringLiteral("sub"), sub);
        sealed = packer.add(QJsonObject{{QStringLiteral("t"), kPlan},
                                        {QStringLiteral("k"), top.uid},
                                        {QStringLiteral("h"), hlc},
                                        {QStringLiteral("d"), device_},
                                        {QStringLiteral("p"), prev},
                                        {QStringLiteral("o"), origin},
                                        {QStringLiteral("x"), true},
                                        {QStringLiteral("f"), fields}},
                            top.seq);
    }
    if (sealed)
        sealed = packer.flush();
    if (!sealed)
        return StoreFailure::plain(QStringLiteral("同步,加密失败"));
    next = packer.next();
    sql.setState(QStringLiteral("hlc"), stamp.text());
    sql.setState(QStringLiteral("nextseq"), QString::number(next));
    if (sql.failed())
        return sql.failure();
    if (!connection_.commit())
        return commitFailure();
    return storeDone();
}

StoreResult<QVector<SyncStore::Pending>> SyncStore::pending()
{
    SyncSql sql(connection_);
    const auto rows = sql.rows(QStringLiteral("select seq, data, tried from tb_syncpending order by seq"));
    if (!rows)
        return sql.failure();
    QVector<Pending> list;
    for (const QVector<QVariant> &row : *rows)
        list.append(
            {row.at(0).toLongLong(), QByteArray::fromBase64(row.at(1).toString().toLatin1()), row.at(2).toInt() != 0});
    return list;
}

StoreStatus SyncStore::markTried(qint64 sequence)
{
    SyncSql sql(connection_);
    if (!sql.exec(QStringLiteral("update tb_syncpending set tried=1 where seq=?"), {sequence}))
        return sql.failure();
    return storeDone();
}

StoreStatus SyncStore::markSent(qint64 sequence)
{
    SyncSql sql(connection_);
    if (!sql.exec(QStringLiteral("delete from tb_syncpending where seq=?"), {sequence}))
        return sql.failure();
    return storeDone();
}

StoreResult<qint64> SyncStore::lastApplied(const QString &device)
{
    SyncSql sql(connection_);
    const auto rows = sql.rows(QStringLiteral("select lastseq from tb_syncpeer where device=?"), {device});
    if (!rows)
        return sql.failure();
    return rows->isEmpty() ? qint64(0) : rows->first().first().toLongLong();
}

StoreStatus SyncStore::apply(const QString &device, qint64 sequence, const QByteArray &payload, const Clock &clock,
                             ApplyCounts &counts)
{
    const StoreFailure damaged =
        StoreFailure::plain(QStringLiteral("同步数据有误：%1/%2.seg").arg(device).arg(sequence));
    if (payload.size() > kMaxPayloadBytes)
        return damaged;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return damaged;
    const QJsonObject segment = document.object();
    if (segment.value(QStringLiteral("device")).toString() != device ||
        segment.value(QStringLiteral("seq")).toInteger(-1) != sequence ||
        !segment.value(QStringLiteral("records")).isArray())
        return damaged;
    QVector<Record> records;
    Hlc latest;
    for (const QJsonValue &value : segment.value(QStringLiteral("records")).toArray()) {
        Record record;
        if (!validRecord(value, record) || record.device != device)
            return damaged;
        Hlc stamp;
        Hlc::parse(record.hlc, stamp);
        latest = latest.seen(stamp);
        records.append(record);
    }
    connection_.setClock(&clock);
    Transaction transaction(connection_);
    if (!transaction.isActive())
        return StoreFailure::execute(QStringLiteral("同步,开始事务失败["), connection_.lastStatement(),
                                     connection_.errorText());
    SyncSql sql(connection_);
    // While this row exists the journal triggers stay quiet: these changes are not this device's.
    sql.setState(QStringLiteral("applying"), QStringLiteral("1"));
    // What this device stamps from here on (plans it sends again among them) sorts after them.
    {
        Hlc stamp;
        Hlc::parse(sql.state(QStringLiteral("hlc")), stamp);
        sql.setState(QStringLiteral("hlc"), stamp.seen(latest).text());
    }
    Applier applier(sql, device_, clock, counts);
    for (const Record &record : records) {
        if (sql.failed())
            break;
        applier.apply(record);
    }
    applier.finishPlans();
    sql.exec(QStringLiteral("insert or replace into tb_syncpeer (device, lastseq) values (?, ?)"), {device, sequence});
    sql.exec(QStringLiteral("delete from tb_syncstate where key='applying'"));
    if (sql.failed())
        return sql.failure();
    if (!transaction.commit())
        return StoreFailure::execute(QStringLiteral("同步,提交失败["), connection_.lastStatement(),
                                     connection_.errorText());
    qCDebug(lcSync) << "applied" << device << sequence << counts.records << "records," << counts.conflicts
                    << "conflicts";
    return storeDone();
}

StoreResult<QVector<SyncConflict>> SyncStore::conflicts()
{
    SyncSql sql(connection_);
    const auto rows =
        sql.rows(QStringLiteral("select id, tbl, rowkey, lost, kept, seen from tb_syncconflict order by id"));
    if (!rows)
        return sql.failure();
    QVector<SyncConflict> list;
    for (const QVector<QVariant> &row : *rows)
        list.append({row.at(0).toLongLong(), row.at(1).toString(), row.at(2).toString(), row.at(3).toString(),
                     row.at(4).toString(), row.at(5).toString()});
    return list;
}
