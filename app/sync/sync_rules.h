#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The names this program reads from a server it does not trust, as plain functions: the members
// of a WebDAV listing, device folders, segment files.
namespace SyncRules {

// The decoded names of the members of a PROPFIND multistatus reply, without the folder itself
// (whose URL path is folderUrlPath); empty for a reply that is not well-formed XML.
QStringList webDavMemberNames(const QByteArray &multistatus, const QString &folderUrlPath);

// A device folder: 16 lower-case hexadecimal digits.
bool isDeviceName(const QString &name);
// A segment file "<n>.seg", n from 1 without leading zeros and at most twelve digits.
bool segmentSequence(const QString &fileName, qint64 &sequence);

} // namespace SyncRules
