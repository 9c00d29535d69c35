#include "update_list.h"

#include "files.h"
#include "programfolder.h"
#include "textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString extractSection(const QString &text, const QString &startMarker, const QString &endMarker)
{
    const qsizetype start = text.indexOf(startMarker, 0, Qt::CaseInsensitive);
    if (start < 0)
        return extractionFailedText();
    const qsizetype from = start + startMarker.size();
    const qsizetype end = text.indexOf(endMarker, from, Qt::CaseInsensitive);
    if (end < 0)
        return extractionFailedText();
    return text.mid(from, end - from);
}

QString extractUpdateSection(const QString &page)
{
    return extractSection(page, QStringLiteral("更新明细（"), QStringLiteral("）结束更新明细"));
}

QString decodeListPage(const QByteArray &bytes)
{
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
    address.remove(QLatin1Char(' '));
    return address;
}

QList<UpdateRecord> parseUpdateRecords(const QString &section)
{
    QList<UpdateRecord> records;
    for (const QString &text : section.split(QStringLiteral("|@|"))) {
        const QStringList fields = text.split(QLatin1Char('|'));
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

QList<DownloadRow> listDownloads(const QString &folder, const QList<UpdateRecord> &records)
{
    const QDir dir(folder);
    QList<DownloadRow> rows;
    for (const UpdateRecord &record : records) {
        if (!recordStaysInside(folder, record))
            continue;
        if (QFileInfo::exists(dir.filePath(record.file)))
            continue;
        const QString wanted = record.md5.toUpper();
        if (fileMd5Hex(dir.filePath(installedFileName(record.file))) == wanted)
            continue;
        DownloadRow row;
        row.file = record.file;
        row.fullPath = dir.filePath(record.file);
        row.address = decodeAddress(record.address);
        row.removedPath = record.removedFile.isEmpty() ? QString() : dir.filePath(record.removedFile);
        row.md5 = wanted;
        row.note = record.note;
        row.extraPath = record.extraFile.isEmpty() ? QString() : dir.filePath(record.extraFile);
        if (!row.removedPath.isEmpty() && QFileInfo(row.removedPath).isFile())
            QFile::remove(row.removedPath);
        rows.append(row);
    }
    return rows;
}
