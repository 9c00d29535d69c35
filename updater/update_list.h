#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The update list: a section of a web page between "更新明细（" and "）结束更新明细", records
// separated by "|@|", six fields a record separated by "|".

// What a failed extraction gives instead of the section.
inline QString extractionFailedText()
{
    return QStringLiteral("获取失败");
}

// The text between the first start marker and the first end marker after it, both found without
// regard to letter case; "获取失败" when either is missing.
QString extractSection(const QString &text, const QString &startMarker, const QString &endMarker);
QString extractUpdateSection(const QString &page);

// A list page as text: a page whose bytes declare "charset=utf-8" is UTF-8, any other is GBK.
QString decodeListPage(const QByteArray &bytes);

// A download address as the list writes it: HTML entities for "&", "<", ">" and the space
// decoded, then every space dropped.
QString decodeAddress(const QString &field);

struct UpdateRecord {
    QString file;        // 1: the name to store the download under, relative to the program folder
    QString address;     // 2: as written in the list (still HTML text)
    QString removedFile; // 3: a file removed when the record is listed
    QString md5;         // 4: digest of the new file
    QString note;        // 5
    QString extraFile;   // 6
};

// The records of a section in order. Records with fewer than six fields are not records (a stray
// separator at the end, a line break); fields are taken without surrounding white space.
QList<UpdateRecord> parseUpdateRecords(const QString &section);

// The installed file a listed name stands for: "X.tmp" is the waiting copy of program X
// ("X.exe" on Windows, "X" elsewhere); any other name stands for itself.
QString installedFileName(const QString &listedName);

// Whether every file name of a record stays inside folder (an empty field 3 or 6 names nothing).
bool recordStaysInside(const QString &folder, const UpdateRecord &record);

// Whether a name from the list touches what belongs to the user and not to the release: the
// database folder data/ (the database and its backups) and the deployment settings vintrel.ini.
// Compared without regard to case and through any link on the way, since a list is not trusted.
bool isUserDataName(const QString &folder, const QString &relativeName);

// Whether the updater may act on a record at all: every name stays inside folder and none is
// user data (fields 1, 3 and 6).
bool recordIsAllowed(const QString &folder, const UpdateRecord &record);

// One row of the download grid.
struct DownloadRow {
    QString file;        // column 0: field 1
    QString status;      // column 1: "", "出错" or "下载完成"
    QString fullPath;    // column 2
    QString address;     // column 3: decoded
    QString removedPath; // column 4
    QString removedName; // field 3 as listed, checked again before the file goes
    QString md5;         // column 5: upper case
    QString note;        // column 6
    QString extraPath;   // column 7
};

inline QString statusFailed()
{
    return QStringLiteral("出错");
}
inline QString statusFinished()
{
    return QStringLiteral("下载完成");
}

// Compares the records with the installed files of folder and returns the rows to download, in
// list order. A record is skipped when a file of its listed name is already there (it waits to be
// installed), when the installed file's digest equals the listed one, or when one of its names
// leads out of the folder or to the user's data. Nothing is removed here: a list is only a claim
// until its downloads have been checked (see removeReplacedFiles).
QList<DownloadRow> listDownloads(const QString &folder, const QList<UpdateRecord> &records);

// Removes the field-3 files of rows once the whole run has arrived with the listed digests. Each
// name is checked again now (a link may have been planted since the list was read); only plain
// files go. Returns how many were removed.
int removeReplacedFiles(const QString &folder, const QList<DownloadRow> &rows);
