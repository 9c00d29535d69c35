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

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <optional>
#include <utility>

namespace {

using Rows = QVector<QVector<QVariant>>;

constexpr qsizetype kMaxTextChars = 1024 * 1024;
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

// A habit's execution record after both sides: a day done on either side stays done.
QString unionOfDays(const QString &local, const QString &remote)
{
    QString merged = local.size() >= remote.size() ? local : remote;
    const QString &other = local.size() >= remote.size() ? remote : local;
    for (qsizetype i = 0; i < other.size(); ++i)
        if (other.at(i) == u'1')
            merged[i] = u'1';
    return merged;
}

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
        return record.table == kDiary      ? isDiaryKey(record.key)
               : record.table == kPlan     ? isUid(record.key)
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
    if (!(pace.isNull() || (pace.isDouble() && std::isfinite(pace.toDouble()))))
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
        const auto found = rows(QStringLiteral("select hlc, device, deleted, origin, want from tb_syncrow where tbl=? "
                                               "and rowkey=?"),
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
        const auto found = rows(QStringLiteral("select p.planid, coalesce(q.uid, '0'), p.planname, p.plancontent, "
                                               "p.startdate, p.state, p.problem, p.solution, p.profit, p.method, "
                                               "p.opertime, p.timetypeid, p.targettypeid, p.pace from tb_plan p "
                                               "left join tb_plan q on q.planid=p.pid and p.pid<>0 where p.uid=?"),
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
    bool localEditWaiting(const QString &table, const QString &key)
    {
        const auto found =
            sql_.rows(QStringLiteral("select 1 from tb_syncjournal where tbl=? and rowkey=? limit 1"), {table, key});
        return found && !found->isEmpty();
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
        const bool waiting = localEditWaiting(record.table, record.key);
        const bool remoteWins =
            !waiting && (!local.present || versionWins(record.hlc, record.device, local.hlc, local.device));
        const bool concurrent = waiting || (local.present && record.prev != local.version());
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

    void journalDelete(const QString &uid)
    {
        sql_.exec(QStringLiteral("insert into tb_syncjournal (tbl, rowkey, op, device) values (?, ?, 'del', ?)"),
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

    void deleteSubtree(const QString &uid, const Record &record)
    {
        const auto subtree = sql_.rows(
            QStringLiteral("with recursive sub(id) as (select planid from tb_plan where uid=? and planid<>0 union "
                           "select p.planid from tb_plan p join sub on p.pid=sub.id where p.planid<>0) "
                           "select planid, uid from tb_plan where planid in sub"),
            {uid});
        if (!subtree)
            return;
        for (const QVector<QVariant> &row : *subtree) {
            const QString member = row.at(1).toString();
            sql_.exec(QStringLiteral("delete from tb_plan where planid=?"), {row.at(0)});
            // The subtree here may hold plans that were not under it where the delete was made
            // (moved in meanwhile): the delete wins, and this device tells the others so.
            if (member != record.key)
                journalDelete(member);
            sql_.exec(QStringLiteral("delete from tb_syncorphan where uid=?"), {member});
            const RowVersion version = sql_.version(kPlan, member);
            sql_.setVersion(kPlan, member, record.hlc, record.device, QString(), true,
                            version.present ? version.origin : record.origin, QVariant());
        }
        const RowVersion own = sql_.version(kPlan, uid);
        if (!own.present || !own.deleted)
            sql_.setVersion(kPlan, uid, record.hlc, record.device, QString(), true, record.origin, QVariant());
        plansTouched_ = true;
    }

    // Plans: identity is the uid; a delete wins over any move or edit of the same subtree; a
    // habit's done days are the union of both sides; the rest by the later version.
    void applyPlan(const Record &record)
    {
        const RowVersion local = sql_.version(kPlan, record.key);
        if (local.deleted || (local.present && local.version() == record.version()))
            return;
        const bool waiting = localEditWaiting(kPlan, record.key);
        const std::optional<QJsonObject> current = sql_.currentFields(kPlan, record.key);
        if (record.deleted) {
            if (current && waiting)
                keepConflict(kPlan, record.key, typedText(kPlan, *current), QString(), record);
            deleteSubtree(record.key, record);
            sql_.exec(QStringLiteral("delete from tb_syncjournal where tbl=? and rowkey=?"), {kPlan, record.key});
            return;
        }
        if (!current && waiting)
            return; // deleted here, and that delete is on its way: it wins
        const QJsonObject &f = record.fields;
        const QString parent = f.value(QStringLiteral("parent")).toString();
        if (sql_.version(kPlan, parent).deleted) {
            // Moved or edited under a plan that is gone: the delete wins, also on the device
            // that made the move.
            if (current)
                deleteSubtree(record.key, record);
            else
                sql_.setVersion(kPlan, record.key, record.hlc, record.device, QString(), true, record.origin,
                                QVariant());
            journalDelete(record.key);
            return;
        }
        const bool remoteWins =
            !waiting && (!local.present || versionWins(record.hlc, record.device, local.hlc, local.device));
        const bool concurrent = waiting || (local.present && record.prev != local.version());
        plansTouched_ = true;
        const qlonglong wanted = f.value(QStringLiteral("planid")).toInteger();
        if (!current) {
            const auto free = sql_.rows(QStringLiteral("select 1 from tb_plan where planid=?"), {wanted});
            const qlonglong at = free && free->isEmpty() ? wanted : nextFreeId();
            if (!sql_.exec(QStringLiteral("insert into tb_plan (planid, uid, pid, path) values (?, ?, 0, '0')"),
                           {at, record.key}))
                return;
            writePlanFields(record, f.value(QStringLiteral("method")).toString());
            if (at != wanted)
                place(record.key, record.origin, wanted);
        } else if (remoteWins) {
            if (concurrent)
                keepConflict(kPlan, record.key, typedText(kPlan, *current), typedText(kPlan, f), record);
            writePlanFields(record, mergedDays(*current, f));
            place(record.key, record.origin, wanted);
        } else {
            if (concurrent)
                keepConflict(kPlan, record.key, typedText(kPlan, f), typedText(kPlan, *current), record);
            const QString days = mergedDays(*current, f);
            if (days != current->value(QStringLiteral("method")).toString())
                sql_.exec(QStringLiteral("update tb_plan set method=? where uid=?"), {days, record.key});
            return;
        }
        setParent(record.key, parent);
        sql_.setVersion(kPlan, record.key, record.hlc, record.device, record.prev, false,
                        local.present && !local.origin.isEmpty() ? local.origin : record.origin, wanted);
    }

    QString mergedDays(const QJsonObject &local, const QJsonObject &remote)
    {
        const QString remoteDays = remote.value(QStringLiteral("method")).toString();
        if (local.value(QStringLiteral("targettypeid")).toInteger() != goals::kHabitType ||
            remote.value(QStringLiteral("targettypeid")).toInteger() != goals::kHabitType)
            return remoteDays;
        return unionOfDays(local.value(QStringLiteral("method")).toString(), remoteDays);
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
            if (!planIdOf(uid)) {
                sql_.exec(QStringLiteral("delete from tb_syncorphan where uid=?"), {uid});
                continue;
            }
            const RowVersion parentVersion = sql_.version(kPlan, parent);
            if (parentVersion.deleted) {
                Record tombstone;
                tombstone.hlc = parentVersion.hlc;
                tombstone.device = parentVersion.device;
                tombstone.origin = originOf(uid);
                deleteSubtree(uid, tombstone);
            } else if (planIdOf(parent)) {
                setParent(uid, parent);
            }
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
    // devices is broken at its plan with the smallest uid, the same on every device.
    void rewritePaths()
    {
        const auto plans = sql_.rows(QStringLiteral("select planid, pid, path, uid from tb_plan where planid<>0"));
        if (!plans)
            return;
        struct Node {
            qlonglong parent;
            QString path;
            QString uid;
        };
        QHash<qlonglong, Node> nodes;
        for (const QVector<QVariant> &row : *plans)
            nodes.insert(row.at(0).toLongLong(), {row.at(1).toLongLong(), row.at(2).toString(), row.at(3).toString()});
        QHash<qlonglong, QString> paths;
        paths.insert(0, QStringLiteral("0"));
        for (auto it = nodes.begin(); it != nodes.end(); ++it) {
            QVector<qlonglong> chain;
            QSet<qlonglong> onChain;
            qlonglong at = it.key();
            while (!paths.contains(at)) {
                if (onChain.contains(at)) {
                    // A loop: cut it at its smallest uid.
                    const qsizetype start = chain.indexOf(at);
                    qlonglong cut = at;
                    for (qsizetype i = start; i < chain.size(); ++i)
                        if (nodes[chain[i]].uid < nodes[cut].uid)
                            cut = chain[i];
                    nodes[cut].parent = 0;
                    sql_.exec(QStringLiteral("update tb_plan set pid=0 where planid=?"), {cut});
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
};

constexpr qint64 kMaxPayloadBytes = 256LL * 1024 * 1024;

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

StoreStatus SyncStore::prepare(const Clock &clock, const QByteArray &key, int recordsPerSegment)
{
    Transaction transaction(connection_);
    if (!transaction.isActive())
        return StoreFailure::execute(QStringLiteral("同步,开始事务失败["), connection_.lastStatement(),
                                     connection_.errorText());
    SyncSql sql(connection_);
    if (sql.state(QStringLiteral("seeded")).isEmpty()) {
        // What was written before the sync was set up goes out in the first segments.
        const QString device = device_;
        sql.exec(
            QStringLiteral("insert into tb_syncjournal (tbl, rowkey, op, device) select 'cjrj', cjrjdate || '|' || "
                           "dataid, 'put', ? from tb_cjrj where trim(data)<>'' order by cjrjdate, dataid"),
            {device});
        sql.exec(QStringLiteral("insert into tb_syncjournal (tbl, rowkey, op, device) select 'plan', uid, 'put', ? "
                                "from tb_plan where planid<>0 and uid is not null order by path"),
                 {device});
        sql.exec(QStringLiteral("insert into tb_syncjournal (tbl, rowkey, op, device) select 'warn', p.uid, 'put', ? "
                                "from tb_warn w join tb_plan p on p.planid=w.PLANID where p.uid is not null"),
                 {device});
        // A parameter still at its default is no choice of the user's: a new computer must not
        // send its defaults over the settings made elsewhere.
        for (const ParameterDefinition &definition : parameterDefinitions()) {
            if (!isSyncedCode(definition.code))
                continue;
            sql.exec(QStringLiteral("insert into tb_syncjournal (tbl, rowkey, op, device) select 'sys', code, 'put', ? "
                                    "from tb_sys where code=? and trim(val)<>trim(?) limit 1"),
                     {device, definition.code, definition.defaultValue});
        }
        sql.setState(QStringLiteral("seeded"), QStringLiteral("1"));
    }
    Hlc stamp;
    Hlc::parse(sql.state(QStringLiteral("hlc")), stamp);
    qint64 next = sql.state(QStringLiteral("nextseq")).toLongLong();
    if (next < 1)
        next = 1;
    const qint64 now = clock.now().toMSecsSinceEpoch();
    while (!sql.failed()) {
        const auto journal = sql.rows(
            QStringLiteral("select seq, tbl, rowkey from tb_syncjournal order by seq limit ?"), {recordsPerSegment});
        if (!journal || journal->isEmpty())
            break;
        const qint64 upto = journal->last().at(0).toLongLong();
        QSet<QPair<QString, QString>> seen;
        QJsonArray records;
        for (const QVector<QVariant> &row : *journal) {
            const QString table = row.at(1).toString();
            const QString rowKey = row.at(2).toString();
            if (seen.contains({table, rowKey}))
                continue;
            seen.insert({table, rowKey});
            const RowVersion known = sql.version(table, rowKey);
            const std::optional<QJsonObject> fields = sql.currentFields(table, rowKey);
            // A plan stays deleted; its delete is sent again when merging deleted it here.
            if (table == kPlan && known.deleted && fields)
                continue;
            if (!fields && !known.present)
                continue;
            stamp = stamp.tick(now);
            const QString hlc = stamp.text();
            const QString origin = known.present && !known.origin.isEmpty() ? known.origin : device_;
            const QString prev = known.present ? known.version() : QString();
            const QVariant want =
                table == kPlan && fields ? QVariant(fields->value(QStringLiteral("planid")).toInteger()) : QVariant();
            sql.setVersion(table, rowKey, hlc, device_, prev, !fields.has_value(), origin, want);
            QJsonObject record{{QStringLiteral("t"), table},
                               {QStringLiteral("k"), rowKey},
                               {QStringLiteral("h"), hlc},
                               {QStringLiteral("d"), device_},
                               {QStringLiteral("p"), prev},
                               {QStringLiteral("o"), origin},
                               {QStringLiteral("x"), !fields.has_value()},
                               {QStringLiteral("f"), fields.value_or(QJsonObject())}};
            records.append(record);
        }
        sql.exec(QStringLiteral("delete from tb_syncjournal where seq<=?"), {upto});
        if (records.isEmpty())
            continue;
        const QByteArray payload = QJsonDocument(QJsonObject{{QStringLiteral("device"), device_},
                                                             {QStringLiteral("seq"), next},
                                                             {QStringLiteral("records"), records}})
                                       .toJson(QJsonDocument::Compact);
        const QByteArray sealed = SyncCrypto::sealSegment(key, device_, next, payload);
        if (sealed.isEmpty())
            return StoreFailure::plain(QStringLiteral("同步,加密失败"));
        sql.exec(QStringLiteral("insert into tb_syncpending (seq, upto, data) values (?, ?, ?)"),
                 {next, upto, QString::fromLatin1(sealed.toBase64())});
        ++next;
    }
    sql.setState(QStringLiteral("hlc"), stamp.text());
    sql.setState(QStringLiteral("nextseq"), QString::number(next));
    if (sql.failed())
        return sql.failure();
    if (!transaction.commit())
        return StoreFailure::execute(QStringLiteral("同步,提交失败["), connection_.lastStatement(),
                                     connection_.errorText());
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
    Transaction transaction(connection_);
    if (!transaction.isActive())
        return StoreFailure::execute(QStringLiteral("同步,开始事务失败["), connection_.lastStatement(),
                                     connection_.errorText());
    SyncSql sql(connection_);
    // While this row exists the journal triggers stay quiet: these changes are not this device's.
    sql.setState(QStringLiteral("applying"), QStringLiteral("1"));
    Applier applier(sql, device_, clock, counts);
    for (const Record &record : records) {
        if (sql.failed())
            break;
        applier.apply(record);
    }
    applier.finishPlans();
    Hlc stamp;
    Hlc::parse(sql.state(QStringLiteral("hlc")), stamp);
    sql.setState(QStringLiteral("hlc"), stamp.seen(latest).text());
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
