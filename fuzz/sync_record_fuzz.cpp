// An opened segment of another device: its records, their checks, and what is written back.
#include "fuzz/fuzz_input.h"
#include "sync/sync_record.h"

#include <QJsonArray>

namespace {

const QString kDevice = QStringLiteral("0123456789abcdef");
constexpr qint64 kSequence = 7;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray payload(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const std::optional<SyncRecords::Segment> segment = SyncRecords::readSegment(payload, kDevice, kSequence);
    if (!segment)
        return 0;
    // The same bytes are no segment of another device or another sequence.
    FUZZ_CHECK(!SyncRecords::readSegment(payload, QStringLiteral("fedcba9876543210"), kSequence));
    FUZZ_CHECK(!SyncRecords::readSegment(payload, kDevice, kSequence + 1));
    QJsonArray written;
    for (const SyncRecords::Record &record : segment->records) {
        FUZZ_CHECK(record.device == kDevice);
        FUZZ_CHECK(record.table == SyncRecords::kDiary || record.table == SyncRecords::kPlan ||
                   record.table == SyncRecords::kReminder || record.table == SyncRecords::kParameter);
        FUZZ_CHECK(!record.deleted || record.table != SyncRecords::kParameter);
        Hlc stamp;
        FUZZ_CHECK(Hlc::parse(record.hlc, stamp));
        FUZZ_CHECK(!(segment->latest < stamp));
        // A record taken is written back as itself, and taken again.
        const QJsonObject json = record.toJson();
        const std::optional<SyncRecords::Record> again = SyncRecords::readRecord(json);
        FUZZ_CHECK(again && again->toJson() == json);
        // One stamp per day of a habit, each a version.
        const QStringList stamps = SyncRecords::dayStamps(record.fields, record.version());
        FUZZ_CHECK(stamps.size() == record.fields.value(QStringLiteral("method")).toString().size());
        for (const QString &day : stamps)
            FUZZ_CHECK(day.isEmpty() || day.size() == 36);
        written.append(json);
    }
    const std::optional<SyncRecords::Segment> reread =
        SyncRecords::readSegment(SyncRecords::segmentPayload(kDevice, kSequence, written), kDevice, kSequence);
    FUZZ_CHECK(reread && reread->records.size() == segment->records.size() && reread->latest == segment->latest);
    return 0;
}
