/*
 * Turns a fetched list page into download rows and keeps every listed name away from the user's
 * data. The page bytes are decoded as text, the marked section is cut out and split into records,
 * and listDownloads keeps the records whose names stay in the folder, avoid user data and whose
 * installed file has a different digest. removeReplacedFiles runs only after the downloads and
 * checks each field-3 name again before deleting. The user-data test looks both at the name as
 * written and at where links inside the folder lead.
 */
#include "updater/update_list.h"

#include "common/files.h"
#include "common/programfolder.h"
#include "common/textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString extractSection(const QString &text, const QString &startMarker, const QString &endMarker)
{
    const qsizetype start = text.indexOf(startMarker, 0, Qt::CaseInsensitive);
    if (start < 0)
        return extractionFailedText();
    const qsizetype from = start + startMarker.size();
    // The end marker is searched only after the start marker, so an end marker earlier in the page
    // is ignored.
    const qsizetype end = text.indexOf(endMarker, from, Qt::CaseInsensitive);
    if (end < 0)
        return extractionFailedText();
    // For "a更新明细（x|y）结束更新明细b" this gives "x|y": from is just past the start marker and the length
    // stops before the end marker.
    return text.mid(from, end - from);
}

QString extractUpdateSection(const QString &page)
{
    return extractSection(page, QStringLiteral("更新明细（"), QStringLiteral("）结束更新明细"));
}

QString decodeListPage(const QByteArray &bytes)
{
    // The search is over raw bytes anywhere in the page and is case-sensitive, so only this exact
    // spelling selects UTF-8.
    if (bytes.contains("charset=utf-8"))
        return QString::fromUtf8(bytes);
    return fromGbk(bytes);
}

QString decodeAddress(const QString &field)
{
    QString address = field;
    address.replace(QLatin1String("&amp;"), QLatin1String("&"));
    address.replace(QLatin1String("&lt;"), QLatin1String("<"));
    address.replace(QLatin1String("&gt;"), QLatin1String(">"));
    address.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    // Runs after the entity replacements, so the spaces that came from "&nbsp;" go too: "a
    // b&nbsp;c" becomes "abc".
    address.remove(QLatin1Char(' '));
    return address;
}

QList<UpdateRecord> parseUpdateRecords(const QString &section)
{
    QList<UpdateRecord> records;
    // The three-character separator is split first; splitting on "|" alone would turn each "@"
    // into a field of its own.
    for (const QString &text : section.split(QStringLiteral("|@|"))) {
        const QStringList fields = text.split(QLatin1Char('|'));
        // Fields past the sixth are ignored.
        if (fields.size() < 6)
            continue;
        UpdateRecord record;
        record.file = fields.at(0).trimmed();
        record.address = fields.at(1).trimmed();
        record.removedFile = fields.at(2).trimmed();
        record.md5 = fields.at(3).trimmed();
        record.note = fields.at(4).trimmed();
        record.extraFile = fields.at(5).trimmed();
        records.append(record);
    }
    return records;
}

QString installedFileName(const QString &listedName)
{
    const QString waiting = QStringLiteral(".tmp");
    if (!listedName.endsWith(waiting, Qt::CaseInsensitive))
        return listedName;
    // The suffix match ignores case, so "update.TMP" stands for programFileName("update") as well;
    // left() drops exactly the four characters of ".tmp".
    return programFileName(listedName.left(listedName.size() - waiting.size()));
}

bool recordStaysInside(const QString &folder, const UpdateRecord &record)
{
    if (!staysInsideFolder(folder, record.file))
        return false;
    for (const QString &optional : {record.removedFile, record.extraFile}) {
        if (!optional.isEmpty() && !staysInsideFolder(folder, optional))
            return false;
    }
    return true;
}

namespace {

// A path segment as Windows resolves it: trailing dots and spaces are dropped ("data." is data).
QString windowsSegment(const QString &segment)
{
    QString trimmed = segment;
    // "data. ." and "data." both become "data"; a segment of only dots, such as "..", becomes
    // empty and matches no name.
    while (!trimmed.isEmpty() && (trimmed.endsWith(QLatin1Char('.')) || trimmed.endsWith(QLatin1Char(' '))))
        trimmed.chop(1);
    return trimmed;
}

bool sameName(const QString &a, const QString &b)
{
    // Only a is trimmed: b is always one of the fixed names the caller passes.
    return windowsSegment(a).compare(b, Qt::CaseInsensitive) == 0;
}

// The name resolved through every link that exists on the way; the part that does not exist yet
// is appended as written.
QString resolvedPath(const QString &folder, const QStringList &segments)
{
    QString walked = QFileInfo(folder).canonicalFilePath();
    for (const QString &segment : segments) {
        // Each segment is appended to what has been resolved so far, so a link at any depth
        // redirects all the segments after it; a segment that does not exist keeps the text as
        // written.
        walked += QLatin1Char('/') + segment;
        const QFileInfo info(walked);
        QString resolved = info.canonicalFilePath();
        // A link to what does not exist yet still names the place it would create.
        if (resolved.isEmpty() && info.isSymLink()) {
            const QFileInfo target(info.symLinkTarget());
            // Only a target whose parent folder exists gives a place; otherwise the link's own
            // path stays in walked.
            const QString parent = target.absoluteDir().canonicalPath();
            if (!parent.isEmpty())
                resolved = parent + QLatin1Char('/') + target.fileName();
        }
        if (!resolved.isEmpty())
            walked = resolved;
    }
    return walked;
}

bool isAtOrUnder(const QString &path, const QString &place)
{
    // The "/" keeps "data2" from counting as under "data".
    return path.compare(place, Qt::CaseInsensitive) == 0 ||
           path.startsWith(place + QLatin1Char('/'), Qt::CaseInsensitive);
}

} // namespace

bool isUserDataName(const QString &folder, const QString &relativeName)
{
    QString name = relativeName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList segments;
    for (const QString &segment : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // "." segments are dropped so that "./data/x" is caught by the first-segment test; ".."
        // segments stay and are left to the link resolution.
        if (segment != QLatin1String("."))
            segments.append(segment);
    }
    if (segments.isEmpty())
        return false;
    const QString dataFolder = QStringLiteral("data");
    const QString settingsFile = QStringLiteral("vintrel.ini");
    // This test on the written name needs no disk access and catches "DATA./db" as well.
    if (sameName(segments.first(), dataFolder))
        return true;
    if (segments.size() == 1 && sameName(segments.first(), settingsFile))
        return true;
    // A link inside the folder may lead to the same places under another name.
    const QString root = QFileInfo(folder).canonicalFilePath();
    // A folder that cannot be resolved makes every name count as user data, so every record is
    // refused.
    if (root.isEmpty())
        return true;
    const QString target = resolvedPath(folder, segments);
    // The data folder and the settings file are resolved as well, since either may itself be a
    // link.
    const QString data = resolvedPath(folder, {dataFolder});
    const QString settings = resolvedPath(folder, {settingsFile});
    return isAtOrUnder(target, data) || target.compare(settings, Qt::CaseInsensitive) == 0;
}

bool recordIsAllowed(const QString &folder, const UpdateRecord &record)
{
    if (!recordStaysInside(folder, record))
        return false;
    for (const QString &name : {record.file, record.removedFile, record.extraFile}) {
        if (!name.isEmpty() && isUserDataName(folder, name))
            return false;
    }
    return true;
}

QList<DownloadRow> listDownloads(const QString &folder, const QList<UpdateRecord> &records)
{
    const QDir dir(folder);
    QList<DownloadRow> rows;
    for (const UpdateRecord &record : records) {
        if (!recordIsAllowed(folder, record))
            continue;
        // A file at the listed name, such as "update.tmp", is a copy still waiting to be
        // installed.
        if (QFileInfo::exists(dir.filePath(record.file)))
            continue;
        const QString wanted = record.md5.toUpper();
        // For "X.tmp" the digest of the installed program X is compared, so a program that is
        // already current is not fetched again.
        if (fileMd5Hex(dir.filePath(installedFileName(record.file))) == wanted)
            continue;
        DownloadRow row;
        row.file = record.file;
        row.fullPath = dir.filePath(record.file);
        row.address = decodeAddress(record.address);
        // The absolute path is for the grid; the relative removedName is what removeReplacedFiles
        // checks again.
        row.removedPath = record.removedFile.isEmpty() ? QString() : dir.filePath(record.removedFile);
        row.removedName = record.removedFile;
        row.md5 = wanted;
        row.note = record.note;
        row.extraPath = record.extraFile.isEmpty() ? QString() : dir.filePath(record.extraFile);
        rows.append(row);
    }
    return rows;
}

int removeReplacedFiles(const QString &folder, const QList<DownloadRow> &rows)
{
    const QDir dir(folder);
    int removed = 0;
    for (const DownloadRow &row : rows) {
        const QString &name = row.removedName;
        // Checked again at removal time: the tree may have changed since the list was read.
        if (name.isEmpty() || !staysInsideFolder(folder, name) || isUserDataName(folder, name))
            continue;
        const QFileInfo target(dir.filePath(name));
        // A link at the name is left in place, so a removal never follows it; folders stay too.
        if (target.isSymLink() || !target.isFile())
            continue;
        if (QFile::remove(target.filePath()))
            ++removed;
    }
    return removed;
}
