/*
 * Checks and converts the records that segments carry between devices. readSegment parses a
 * payload, requires its device and sequence to match the caller's, and passes each record to
 * readRecord. readRecord checks the envelope, and then validFields checks the fields that record's
 * table needs. One refused record refuses the whole segment. Record::toJson and segmentPayload
 * build the same JSON shape in the other direction, while dayStamps and typedText read fields of
 * records already accepted.
 */
#include "sync/sync_record.h"

#include "sync/sync_rules.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>

namespace SyncRecords {

namespace {

bool isTextValue(const QJsonValue &value)
{
    // Null counts as text, but a missing field comes back from QJsonObject::value as Undefined and
    // fails. The limit counts UTF-16 units, as QString::size does.
    return value.isNull() || (value.isString() && value.toString().size() <= kMaxTextChars);
}

bool isWholeNumber(const QJsonValue &value, qint64 low, qint64 high)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // The floor test refuses fractions such as 2.5, and both bounds are inclusive, so timetypeid 8
    // passes and 9 fails.
    return std::isfinite(number) && std::floor(number) == number && number >= static_cast<double>(low) &&
           number <= static_cast<double>(high);
}

bool isVersionText(const QString &text)
{
    // The pattern is anchored at both ends, so nothing may come before or after the 19 digits, the
    // '@' and the 16 lowercase hex digits.
    static const QRegularExpression pattern(QStringLiteral("^\\d{19}@[0-9a-f]{16}$"));
    return pattern.match(text).hasMatch();
}

// A habit's days travel with the version of each day ("ds": day index -> version).
bool validDayStamps(const QJsonValue &value)
{
    if (value.isUndefined())
        return true;
    // At most 4096 entries, matching the key range 0..4095 checked below.
    if (!value.isObject() || value.toObject().size() > 4096)
        return false;
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        bool number = false;
        const int index = it.key().toInt(&number);
        // A value that is not a string becomes an empty QString and fails the version pattern.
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
    // Each key must be a uid, and each version a string of at most 64 characters.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (!isUid(it.key()) || !it.value().isString() || it.value().toString().size() > 64)
            return false;
    return true;
}

bool validFields(const Record &record)
{
    const QJsonObject &f = record.fields;
    // A deletion carries only its key, plus the deleted subtree for a plan. Parameter rows have no
    // deleted form, so a deleted sys record is refused.
    if (record.deleted)
        return record.table == kDiary      ? isDiaryKey(record.key)
               : record.table == kPlan     ? isUid(record.key) && validSubtree(f.value(QStringLiteral("sub")))
               : record.table == kReminder ? isUid(record.key)
                                           : false;
    if (record.table == kDiary)
        return isDiaryKey(record.key) && isTextValue(f.value(QStringLiteral("data"))) &&
               isTextValue(f.value(QStringLiteral("opertime"))) && isTextValue(f.value(QStringLiteral("fweibo")));
    if (record.table == kParameter)
        return isSyncedParameter(record.key) && f.value(QStringLiteral("val")).isString() &&
               f.value(QStringLiteral("val")).toString().size() <= 4096;
    if (record.table == kReminder)
        return isUid(record.key) && isTextValue(f.value(QStringLiteral("oprtime")));
    if (record.table != kPlan || !isUid(record.key))
        return false;
    const QString parent = f.value(QStringLiteral("parent")).toString();
    // The parent is "0" for a top-level plan or else another uid, and a plan may not be its own
    // parent.
    if (!(parent == QStringLiteral("0") || isUid(parent)) || parent == record.key ||
        !isWholeNumber(f.value(QStringLiteral("planid")), 1, kMaxPlanId) ||
        !isWholeNumber(f.value(QStringLiteral("timetypeid")), 0, 8) ||
        !isWholeNumber(f.value(QStringLiteral("targettypeid")), 0, 1000))
        return false;
    const QJsonValue pace = f.value(QStringLiteral("pace"));
    // pace may be null or any finite number, fractions included.
    if (!(pace.isNull() || (pace.isDouble() && std::isfinite(pace.toDouble()))) ||
        !validDayStamps(f.value(QStringLiteral("ds"))))
        return false;
    // Each of the nine kPlanTexts columns must be present, as null or as text within the limit.
    for (const char *column : kPlanTexts)
        if (!isTextValue(f.value(QLatin1String(column))))
            return false;
    return true;
}

} // namespace

bool isSyncedParameter(const QString &code)
{
    // Quoting the code makes the substring search match whole entries. "06" finds "'06'", and the
    // size check refuses "6" as well as longer text spanning two entries.
    const QString quoted = QLatin1Char('\'') + code + QLatin1Char('\'');
    return code.size() == 2 && QString::fromLatin1(kSyncedParameterCodes).contains(quoted);
}

bool isUid(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
    return pattern.match(text).hasMatch();
}

bool isDiaryKey(const QString &text)
{
    // Four digits, dash, two digits, dash, two digits, a bar, then an optional minus and 1 to 9
    // digits. The date is not checked to be a real day.
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}\\|-?\\d{1,9}$"));
    return pattern.match(text).hasMatch();
}

QVariant textVariant(const QJsonValue &value)
{
    // Null becomes an invalid QVariant. Anything else goes through toString, so a non-string value
    // becomes an empty string.
    return value.isNull() ? QVariant() : QVariant(value.toString());
}

QJsonValue jsonOf(const QVariant &value)
{
    if (value.isNull())
        return QJsonValue::Null;
    // Integers stay numbers and doubles stay doubles. Every other type, strings included, goes out
    // as text.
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

QJsonObject Record::toJson() const
{
    // These one-letter keys are the ones readRecord reads back.
    return QJsonObject{{QStringLiteral("t"), table},   {QStringLiteral("k"), key},   {QStringLiteral("h"), hlc},
                       {QStringLiteral("d"), device},  {QStringLiteral("p"), prev},  {QStringLiteral("o"), origin},
                       {QStringLiteral("x"), deleted}, {QStringLiteral("f"), fields}};
}

std::optional<Record> readRecord(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue fields = object.value(QStringLiteral("f"));
    Record record;
    record.table = object.value(QStringLiteral("t")).toString();
    record.key = object.value(QStringLiteral("k")).toString();
    record.hlc = object.value(QStringLiteral("h")).toString();
    record.device = object.value(QStringLiteral("d")).toString();
    record.prev = object.value(QStringLiteral("p")).toString();
    record.origin = object.value(QStringLiteral("o")).toString();
    // toBool gives false when "x" is missing or not a bool.
    record.deleted = object.value(QStringLiteral("x")).toBool();
    // The envelope is checked before the fields are looked at. prev is not parsed, only capped at
    // 64 characters.
    if (!Hlc::isValidText(record.hlc) || !SyncRules::isDeviceName(record.device) ||
        !SyncRules::isDeviceName(record.origin) || record.prev.size() > 64 || !fields.isObject())
        return std::nullopt;
    record.fields = fields.toObject();
    if (!validFields(record))
        return std::nullopt;
    return record;
}

std::optional<Segment> readSegment(const QByteArray &payload, const QString &device, qint64 sequence)
{
    if (payload.size() > kMaxPayloadBytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // toInteger(-1) turns a missing or fractional seq into -1.
    if (object.value(QStringLiteral("device")).toString() != device ||
        object.value(QStringLiteral("seq")).toInteger(-1) != sequence ||
        !object.value(QStringLiteral("records")).isArray())
        return std::nullopt;
    Segment segment;
    for (const QJsonValue &value : object.value(QStringLiteral("records")).toArray()) {
        std::optional<Record> record = readRecord(value);
        // Every record must name the segment's own device. Returning nothing here means a partly
        // valid segment is never applied.
        if (!record || record->device != device)
            return std::nullopt;
        Hlc stamp;
        // The result of parse is not checked because readRecord already passed the stamp through
        // Hlc::isValidText. Each stamp is folded into latest through seen.
        Hlc::parse(record->hlc, stamp);
        segment.latest = segment.latest.seen(stamp);
        segment.records.append(std::move(*record));
    }
    return segment;
}

QByteArray segmentPayload(const QString &device, qint64 sequence, const QJsonArray &records)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("device"), device},
                                     {QStringLiteral("seq"), sequence},
                                     {QStringLiteral("records"), records}})
        .toJson(QJsonDocument::Compact);
}

QStringList dayStamps(const QJsonObject &fields, const QString &recordVersion)
{
    const QString days = fields.value(QStringLiteral("method")).toString();
    // One slot per character of method, each starting empty.
    QStringList stamps(days.size());
    const QJsonValue carried = fields.value(QStringLiteral("ds"));
    // Without ds, each '1' day gets the record's own version. For example, method "101" gives [v,
    // "", v].
    if (!carried.isObject()) {
        for (qsizetype i = 0; i < days.size(); ++i)
            if (days.at(i) == u'1')
                stamps[i] = recordVersion;
        return stamps;
    }
    const QJsonObject object = carried.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // Keys outside method's length are dropped. readRecord has already refused keys that are
        // not numbers.
        const qsizetype index = it.key().toLongLong();
        if (index >= 0 && index < days.size())
            stamps[index] = it.value().toString();
    }
    return stamps;
}

QString typedText(const QString &table, const QJsonObject &fields)
{
    if (table == kDiary)
        return fields.value(QStringLiteral("data")).toString();
    if (table == kParameter)
        return fields.value(QStringLiteral("val")).toString();
    if (table == kPlan) {
        QStringList parts;
        // Only these five text columns count. Empty ones are skipped, and the rest are joined with
        // newlines.
        for (const char *column : {"planname", "plancontent", "problem", "solution", "profit"}) {
            const QString text = fields.value(QLatin1String(column)).toString();
            if (!text.isEmpty())
                parts.append(text);
        }
        return parts.join(QLatin1Char('\n'));
    }
    // Reminders, and any other table, have no typed text here.
    return {};
}

} // namespace SyncRecords
