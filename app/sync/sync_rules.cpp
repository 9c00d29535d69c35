#include "sync/sync_rules.h"

#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

namespace SyncRules {

QStringList webDavMemberNames(const QByteArray &multistatus, const QString &folderUrlPath)
{
    QStringList names;
    QString folder = QUrl::fromPercentEncoding(folderUrlPath.toUtf8());
    if (!folder.endsWith(QLatin1Char('/')))
        folder.append(QLatin1Char('/'));
    QXmlStreamReader xml(multistatus);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("href") || xml.namespaceUri() != QLatin1String("DAV:"))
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
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    if (xml.hasError())
        return {};
    return names;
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
