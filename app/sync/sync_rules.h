#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>

// The names this program reads from a server it does not trust, as plain functions: the members
// of a WebDAV listing, device folders, segment files.
namespace SyncRules {

// The most members a listing may have. A folder of the program holds one file a segment (or one
// folder a device); more than this is not a folder it made.
constexpr qsizetype kMaxListingMembers = 100000;

struct Listing {
    enum class Outcome { Read, NotXml, TooMany, Cancelled };
    Outcome outcome = Outcome::Read;
    QStringList names; // only when read
};

// The decoded names of the members of a PROPFIND multistatus reply, without the folder itself
// (whose URL path is folderUrlPath), each once. Time and memory grow with the reply's size alone,
// whatever its names; a set cancel stops the reading within a few thousand elements.
Listing readWebDavListing(const QByteArray &multistatus, const QString &folderUrlPath,
                          const std::atomic<bool> *cancel = nullptr);

// The names alone: empty for a reply that is not well-formed XML or has too many members.
QStringList webDavMemberNames(const QByteArray &multistatus, const QString &folderUrlPath);

// A device folder: 16 lower-case hexadecimal digits.
bool isDeviceName(const QString &name);
// A segment file "<n>.seg", n from 1 without leading zeros and at most twelve digits.
bool segmentSequence(const QString &fileName, qint64 &sequence);

} // namespace SyncRules
