#include "sync/sync_rules.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>

namespace SyncRules {

Listing readWebDavListing(const QByteArray &multistatus, const QString &folderUrlPath, const std::atomic<bool> *cancel)
{
    Listing listing;
    QString folder = QUrl::fromPercentEncoding(folderUrlPath.toUtf8());
    if (!folder.endsWith(QLatin1Char('/')))
        folder.append(QLatin1Char('/'));
    // Names seen so far, so that a name listed twice is taken once without searching the list.
    QSet<QString> seen;
    QXmlStreamReader xml(multistatus);
    constexpr int kCancelCheckEvery = 4096;
    constexpr qsizetype kMaxNamespaceDeclarations = 32;
    int sinceCheck = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (++sinceCheck == kCancelCheckEvery) {
            sinceCheck = 0;
            if (cancel && cancel->load()) {
                listing.outcome = Listing::Outcome::Cancelled;
                return listing;
            }
        }
        if (!xml.isStartElement())
            continue;
        // Every element's prefix is looked up among the declarations in force: thousands of them
        // would make each element cost as much. A server's listing declares one or two.
        if (xml.namespaceDeclarations().size() > kMaxNamespaceDeclarations) {
            listing.outcome = Listing::Outcome::NotXml;
            listing.names.clear();
            return listing;
        }
        if (xml.name() != QLatin1String("href") || xml.namespaceUri() != QLatin1String("DAV:"))
            continue;
        // An href is a path or a full address; only the path counts.
        QString href = QUrl::fromPercentEncoding(xml.readElementText().trimmed().toUtf8());
        if (href.contains(QStringLiteral("://")))
            href = QUrl(href).path();
        if (href.endsWith(QLatin1Char('/')))
            href.chop(1);
        if (href + QLatin1Char('/') == folder || href.isEmpty())
            continue;
        const QString name = href.section(QLatin1Char('/'), -1);
        if (name.isEmpty() || seen.contains(name))
            continue;
        if (listing.names.size() == kMaxListingMembers) {
            listing.outcome = Listing::Outcome::TooMany;
            listing.names.clear();
            return listing;
        }
        seen.insert(name);
        listing.names.append(name);
    }
    if (xml.hasError()) {
        listing.outcome = Listing::Outcome::NotXml;
        listing.names.clear();
    }
    return listing;
}

QStringList webDavMemberNames(const QByteArray &multistatus, const QString &folderUrlPath)
{
    return readWebDavListing(multistatus, folderUrlPath).names;
}

bool isDeviceName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{16}$"));
    return pattern.match(name).hasMatch();
}

bool segmentSequence(const QString &fileName, qint64 &sequence)
{
    static const QRegularExpression pattern(QStringLiteral("^([1-9][0-9]{0,11})\\.seg$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return false;
    sequence = match.captured(1).toLongLong();
    return true;
}

} // namespace SyncRules
