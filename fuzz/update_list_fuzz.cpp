// The update list as the updater reads it from the web: page decoding, the marked section, the
// records, their addresses and whether their file names stay inside the program folder.
#include "fuzz/fuzz_input.h"
#include "updater/update_list.h"

#include <QDir>

namespace {

QString programFolder()
{
    static const QString folder = [] {
        const QString path = QDir::temp().filePath(QStringLiteral("vintrel-fuzz-program-folder"));
        QDir().mkpath(path + QStringLiteral("/data"));
        return QDir(path).canonicalPath();
    }();
    return folder;
}

bool cleanlyInside(const QString &folder, const QString &name)
{
    QString slashed = name;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString cleaned = QDir::cleanPath(folder + QLatin1Char('/') + slashed);
    return cleaned.startsWith(folder + QLatin1Char('/'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput input(data, size);

    const QString page = decodeListPage(input.raw());
    const QString section = extractUpdateSection(page);
    FUZZ_CHECK(section == extractionFailedText() || page.contains(section, Qt::CaseInsensitive));

    const QList<UpdateRecord> records = parseUpdateRecords(section);
    FUZZ_CHECK(records.size() <= section.count(QStringLiteral("|@|")) + 1);
    const QString folder = programFolder();
    for (const UpdateRecord &record : records) {
        FUZZ_CHECK(record.file == record.file.trimmed());
        FUZZ_CHECK(!record.file.contains(QLatin1Char('|')));
        const QString address = decodeAddress(record.address);
        FUZZ_CHECK(!address.contains(QLatin1Char(' ')));
        if (!record.file.endsWith(QStringLiteral(".tmp"), Qt::CaseInsensitive))
            FUZZ_CHECK(installedFileName(record.file) == record.file);
        if (recordStaysInside(folder, record)) {
            // Whatever the list says, a name that passes must not lead out of the folder.
            FUZZ_CHECK(cleanlyInside(folder, record.file));
            FUZZ_CHECK(record.removedFile.isEmpty() || cleanlyInside(folder, record.removedFile));
            FUZZ_CHECK(record.extraFile.isEmpty() || cleanlyInside(folder, record.extraFile));
        }
    }

    // Any markers on any text.
    const QString text = input.text(0);
    const QString found = extractSection(text, input.text(1), input.text(2));
    FUZZ_CHECK(found == extractionFailedText() || text.contains(found, Qt::CaseInsensitive));
    return 0;
}
