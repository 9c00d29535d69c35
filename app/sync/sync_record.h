#pragma once

#include "sync/hlc.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <optional>

// The records a segment carries, as plain functions: their format, their limits and the checks
// that every record read from another device passes before anything is written.
//
// A segment's payload is the JSON object {"device", "seq", "records": [...]}; each record is
// {"t": table, "k": row key, "h": stamp, "d": device, "p": version the edit started from,
//  "o": device that made the row, "x": deleted, "f": the row's fields}.
namespace SyncRecords {

// The tables a record names.
inline const QString kDiary = QStringLiteral("cjrj");
inline const QString kPlan = QStringLiteral("plan");
inline const QString kReminder = QStringLiteral("warn");
inline const QString kParameter = QStringLiteral("sys");

// The longest text a record carries, in characters.
constexpr qsizetype kMaxTextChars = 1024 * 1024;
constexpr qint64 kMaxPlanId = 2147483647;
// The largest opened segment that is read at all.
constexpr qint64 kMaxPayloadBytes = 256LL * 1024 * 1024;

// The parameters that belong to the user rather than to this computer: the reminder intervals,
// the microblog choices and the share ID. Auto-start, the login password (hashed with a salt of
// this computer's) and the microblog tokens stay local. As SQL text ("'06','07',...").
#define VINTREL_SYNCED_PARAMETER_CODES "'06','07','08','09','10','11','12','13','14','19','20','21'"
constexpr const char kSyncedParameterCodes[] = VINTREL_SYNCED_PARAMETER_CODES;
bool isSyncedParameter(const QString &code);

// The plan columns a record carries besides the id and the parent; path and pid are worked out
// on every device from the parent's uid.
inline constexpr const char *kPlanTexts[] = {"planname", "plancontent", "startdate", "state",   "problem",
                                             "solution", "profit",      "method",    "opertime"};
inline constexpr const char *kPlanIntegers[] = {"timetypeid", "targettypeid"};

bool isUid(const QString &text);
// "YYYY-MM-DD|item".
bool isDiaryKey(const QString &text);

// A value as a record holds it and back: text or null, a whole number, a finite number.
QVariant textVariant(const QJsonValue &value);
QJsonValue jsonOf(const QVariant &value);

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
    QJsonObject toJson() const;
};

// The record in `value` when it is one this program takes: valid names, stamps and keys, the
// fields its table needs within their limits. Nothing otherwise.
std::optional<Record> readRecord(const QJsonValue &value);

struct Segment {
    QVector<Record> records;
    Hlc latest; // the latest stamp among them
};

// The records of the opened payload of segment `sequence` of `device`. Nothing when it is not a
// well-formed segment of that device and sequence, or when one record is refused.
std::optional<Segment> readSegment(const QByteArray &payload, const QString &device, qint64 sequence);

// The payload of segment `sequence` of `device` holding `records` (as Record::toJson gives them).
QByteArray segmentPayload(const QString &device, qint64 sequence, const QJsonArray &records);

// A habit's days, one stamp per day: the version of the last change of each day. A record of an
// older program carries none: each day done there counts as done at the record's version, each
// day not done as never changed.
QStringList dayStamps(const QJsonObject &fields, const QString &recordVersion);

// The text of a record that the user typed and that must not be lost when it loses.
QString typedText(const QString &table, const QJsonObject &fields);

} // namespace SyncRecords
