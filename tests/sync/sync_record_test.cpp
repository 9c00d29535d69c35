// The records of a segment as another device sends them: what is taken, what is refused.
#include "sync/sync_record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

using SyncRecords::readRecord;
using SyncRecords::readSegment;
using SyncRecords::segmentPayload;

// Sixteen lowercase hexadecimal characters: a device id in the form readRecord takes, since the
// same text in capitals is refused. record() uses it both as the writing device and as the origin.
const QString kDevice = QStringLiteral("0123456789abcdef");
// One clock text for every record built here, so readSegment must report it as the segment's
// latest stamp; a bare "123" in its place is refused.
const QString kStamp = QStringLiteral("1765600000123000004");
// Thirty-two lowercase hexadecimal characters, the form plan and reminder keys must have;
// kOtherUid differs from it so that a plan can name a parent other than itself.
const QString kUid = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kOtherUid = QStringLiteral("fedcba9876543210fedcba9876543210");
// The version of a record is its stamp and its device joined by '@'; read->version() must give
// this text, and day stamps and subtree entries of a delete must be whole versions like it, not
// bare stamps.
const QString kVersion = kStamp + QLatin1Char('@') + kDevice;

// Builds a valid record through Record::toJson, so each test starts from JSON exactly as a device
// writes it and changes only one key of it; the start version is left empty and the origin is the
// writing device itself.
QJsonObject record(const QString &table, const QString &key, const QJsonObject &fields, bool deleted = false)
{
    return SyncRecords::Record{table, key, kStamp, kDevice, QString(), kDevice, deleted, fields}.toJson();
}

// A diary key is a date and an item number joined by '|'; a null opertime is part of a record that
// must be taken and written back unchanged.
QJsonObject diary()
{
    return record(SyncRecords::kDiary, QStringLiteral("2026-12-15|3"),
                  {{QStringLiteral("data"), QStringLiteral("晨间日记")},
                   {QStringLiteral("opertime"), QJsonValue::Null},
                   {QStringLiteral("fweibo"), QStringLiteral("0")}});
}

// A parameter key is a two-character code; the code "01" is refused, as are a null value and a
// value over 4096 characters.
QJsonObject parameter()
{
    return record(SyncRecords::kParameter, QStringLiteral("06"), {{QStringLiteral("val"), QStringLiteral("30")}});
}

// A plan with every field readRecord checks: a positive integer id, a parent given as a uid,
// numeric time and target types, a numeric pace, and ds mapping day numbers to versions.
QJsonObject plan()
{
    QJsonObject fields{
        {QStringLiteral("planid"), 12},    {QStringLiteral("parent"), kOtherUid},
        {QStringLiteral("timetypeid"), 5}, {QStringLiteral("targettypeid"), 6},
        {QStringLiteral("pace"), 0.5},     {QStringLiteral("ds"), QJsonObject{{QStringLiteral("1"), kVersion}}}};
    // Every text column is first set to null, then planname and method are given texts, so the
    // round trip also covers null texts kept as null.
    for (const char *column : SyncRecords::kPlanTexts)
        fields.insert(QLatin1String(column), QJsonValue::Null);
    fields.insert(QStringLiteral("planname"), QStringLiteral("跑步"));
    fields.insert(QStringLiteral("method"), QStringLiteral("0110"));
    return record(SyncRecords::kPlan, kUid, fields);
}

// A deleted plan carries only sub, the versions of its subtree by uid; a list there, a non-uid key
// or a version over 64 characters is refused.
QJsonObject planDelete()
{
    return record(SyncRecords::kPlan, kUid, {{QStringLiteral("sub"), QJsonObject{{kOtherUid, kVersion}}}}, true);
}

// Takes the object by value and returns the changed copy, so the builders above stay valid bases
// for the next case.
QJsonObject with(QJsonObject object, const QString &name, const QJsonValue &value)
{
    object.insert(name, value);
    return object;
}

QJsonObject without(QJsonObject object, const QString &name)
{
    object.remove(name);
    return object;
}

// Changes one key inside the fields object f rather than the record itself; an undefined value
// removes the key, which is how "plan id missing" is made.
QJsonObject withField(QJsonObject object, const QString &name, const QJsonValue &value)
{
    QJsonObject fields = object.value(QStringLiteral("f")).toObject();
    if (value.isUndefined())
        fields.remove(name);
    else
        fields.insert(name, value);
    object.insert(QStringLiteral("f"), fields);
    return object;
}

// Texts of a chosen length for the limits: kMaxTextChars characters are taken, one more is
// refused.
QString longText(qsizetype size)
{
    return QString(size, QLatin1Char('a'));
}

TEST(SyncRecord, TakesEveryKindOfRecordAsWrittenAndWritesItBackTheSame)
{
    // A diary text of exactly the largest length allowed, to show the limit itself is still
    // accepted.
    const QJsonObject limitText = withField(diary(), QStringLiteral("data"), longText(SyncRecords::kMaxTextChars));
    for (const QJsonObject &json :
         {diary(), parameter(), plan(), planDelete(), limitText,
          record(SyncRecords::kReminder, kUid, {{QStringLiteral("oprtime"), QStringLiteral("2026-12-15 08:00:00")}}),
          record(SyncRecords::kDiary, QStringLiteral("2026-12-15|-1"), {}, true),
          withField(plan(), QStringLiteral("parent"), QStringLiteral("0"))}) {
        const std::optional<SyncRecords::Record> read = readRecord(json);
        ASSERT_TRUE(read) << QJsonDocument(json).toJson().left(300).toStdString();
        // The JSON written back must equal what was read, so reading may neither drop a field
        // (null ones included) nor add one.
        EXPECT_EQ(read->toJson(), json);
        EXPECT_EQ(read->version(), kVersion);
    }
}

TEST(SyncRecord, RefusesMalformedRecords)
{
    struct Case {
        const char *what;
        QJsonValue json;
    };
    const QString version = kVersion;
    // Each case breaks one rule of an otherwise valid record, so a refusal can come only from that
    // change.
    const Case cases[] = {
        {"not an object", QJsonArray{diary()}},
        {"stamp not a clock text", with(diary(), QStringLiteral("h"), QStringLiteral("123"))},
        {"stamp missing", without(diary(), QStringLiteral("h"))},
        {"device in capitals", with(diary(), QStringLiteral("d"), kDevice.toUpper())},
        {"origin not a device", with(diary(), QStringLiteral("o"), QStringLiteral("../../etc"))},
        {"start version over 64", with(diary(), QStringLiteral("p"), longText(65))},
        {"fields not an object", with(diary(), QStringLiteral("f"), QStringLiteral("data"))},
        {"unknown table", with(diary(), QStringLiteral("t"), QStringLiteral("tb_sys"))},
        {"unknown table deleted",
         with(with(diary(), QStringLiteral("t"), QStringLiteral("x")), QStringLiteral("x"), true)},
        {"parameter deleted", with(parameter(), QStringLiteral("x"), true)},
        {"diary key without item", with(diary(), QStringLiteral("k"), QStringLiteral("2026-12-15"))},
        {"diary key item of ten digits", with(diary(), QStringLiteral("k"), QStringLiteral("2026-12-15|1234567890"))},
        {"diary delete with a plan key", with(with(diary(), QStringLiteral("x"), true), QStringLiteral("k"), kUid)},
        {"diary text over the limit",
         withField(diary(), QStringLiteral("data"), longText(SyncRecords::kMaxTextChars + 1))},
        {"diary text a number", withField(diary(), QStringLiteral("data"), 3)},
        {"parameter kept on this computer", with(parameter(), QStringLiteral("k"), QStringLiteral("01"))},
        {"parameter code of three letters", with(parameter(), QStringLiteral("k"), QStringLiteral("06'"))},
        {"parameter value null", withField(parameter(), QStringLiteral("val"), QJsonValue::Null)},
        {"parameter value over 4096", withField(parameter(), QStringLiteral("val"), longText(4097))},
        {"reminder key not a uid",
         with(record(SyncRecords::kReminder, kUid, {}), QStringLiteral("k"), QStringLiteral("12"))},
        {"plan key in capitals", with(plan(), QStringLiteral("k"), kUid.toUpper())},
        {"plan its own parent", withField(plan(), QStringLiteral("parent"), kUid)},
        {"plan parent an id", withField(plan(), QStringLiteral("parent"), QStringLiteral("12"))},
        {"plan id 0", withField(plan(), QStringLiteral("planid"), 0)},
        {"plan id past the largest", withField(plan(), QStringLiteral("planid"), 2147483648.0)},
        {"plan id a fraction", withField(plan(), QStringLiteral("planid"), 1.5)},
        {"plan id as text", withField(plan(), QStringLiteral("planid"), QStringLiteral("12"))},
        {"plan id missing", withField(plan(), QStringLiteral("planid"), QJsonValue::Undefined)},
        {"plan time type 9", withField(plan(), QStringLiteral("timetypeid"), 9)},
        {"plan target type negative", withField(plan(), QStringLiteral("targettypeid"), -1)},
        {"plan pace as text", withField(plan(), QStringLiteral("pace"), QStringLiteral("0.5"))},
        {"plan name over the limit",
         withField(plan(), QStringLiteral("planname"), longText(SyncRecords::kMaxTextChars + 1))},
        {"plan day stamps not an object", withField(plan(), QStringLiteral("ds"), QJsonArray{version})},
        {"plan day 4096", withField(plan(), QStringLiteral("ds"), QJsonObject{{QStringLiteral("4096"), version}})},
        {"plan day negative", withField(plan(), QStringLiteral("ds"), QJsonObject{{QStringLiteral("-1"), version}})},
        {"plan day stamp not a version",
         withField(plan(), QStringLiteral("ds"), QJsonObject{{QStringLiteral("1"), kStamp}})},
        {"plan delete naming a non-uid",
         withField(planDelete(), QStringLiteral("sub"), QJsonObject{{QStringLiteral("12"), version}})},
        {"plan delete with a version over 64",
         withField(planDelete(), QStringLiteral("sub"), QJsonObject{{kOtherUid, longText(65)}})},
        {"plan delete with subtree a list", withField(planDelete(), QStringLiteral("sub"), QJsonArray{kOtherUid})},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(readRecord(c.json)) << c.what;
}

TEST(SyncRecord, ASegmentIsTakenWholeOrNotAtAll)
{
    const QJsonArray good{diary(), plan(), planDelete()};
    // readSegment is told which device and sequence it expects and checks the payload against
    // both; the order of records is kept, so the plan stays at index 1.
    const std::optional<SyncRecords::Segment> taken = readSegment(segmentPayload(kDevice, 7, good), kDevice, 7);
    ASSERT_TRUE(taken);
    ASSERT_EQ(taken->records.size(), 3);
    EXPECT_EQ(taken->records.at(1).key, kUid);
    Hlc latest;
    ASSERT_TRUE(Hlc::parse(kStamp, latest));
    // All three records carry kStamp, so the latest stamp of the segment is that one.
    EXPECT_EQ(taken->latest, latest);

    QJsonArray withOther = good;
    // A valid record whose writing device differs from the segment's device: the whole segment
    // must be refused for it.
    withOther.append(with(parameter(), QStringLiteral("d"), QStringLiteral("fedcba9876543210")));
    QJsonArray withBad = good;
    // A diary key without an item, put among good records, must make the whole segment fail, not
    // only that record.
    withBad.insert(1, with(diary(), QStringLiteral("k"), QStringLiteral("2026-12-15")));
    struct Case {
        const char *what;
        QByteArray payload;
        QString device;
        qint64 sequence;
    };
    // Cutting the last two bytes leaves JSON that cannot be parsed, as when the server keeps a
    // segment only in part.
    const Case cases[] = {
        {"another device's segment", segmentPayload(kDevice, 7, good), QStringLiteral("fedcba9876543210"), 7},
        {"another sequence", segmentPayload(kDevice, 7, good), kDevice, 8},
        {"a record of another device in it", segmentPayload(kDevice, 7, withOther), kDevice, 7},
        {"one refused record among good ones", segmentPayload(kDevice, 7, withBad), kDevice, 7},
        {"cut off", segmentPayload(kDevice, 7, good).chopped(2), kDevice, 7},
        {"records not a list", QByteArrayLiteral("{\"device\":\"0123456789abcdef\",\"seq\":7,\"records\":{}}"), kDevice,
         7},
        {"sequence as text", QByteArrayLiteral("{\"device\":\"0123456789abcdef\",\"seq\":\"7\",\"records\":[]}"),
         kDevice, 7},
        {"a list, not an object", QByteArrayLiteral("[]"), kDevice, 7},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(readSegment(c.payload, c.device, c.sequence)) << c.what;
}

TEST(SyncRecord, HabitDaysCarryTheirStampsOrTheRecordsVersion)
{
    const QString version = kVersion;
    // A version of another device, so the carried day stamps can be told apart from the record's
    // own version.
    const QString older = QStringLiteral("1765600000000000000@fedcba9876543210");
    // Of an older program: a day done counts as done at the record's version.
    EXPECT_EQ(SyncRecords::dayStamps({{QStringLiteral("method"), QStringLiteral("0101")}}, version),
              (QStringList{QString(), version, QString(), version}));
    // Carried: each day its own stamp; a stamp past the days is dropped.
    EXPECT_EQ(SyncRecords::dayStamps({{QStringLiteral("method"), QStringLiteral("010")},
                                      {QStringLiteral("ds"), QJsonObject{{QStringLiteral("0"), older},
                                                                         {QStringLiteral("1"), version},
                                                                         {QStringLiteral("7"), version}}}},
                                     version),
              (QStringList{older, version, QString()}));
}

} // namespace
