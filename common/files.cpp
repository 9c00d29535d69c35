/*
 * Hashes, reads and copies files, and checks that a name from outside stays within a folder. The
 * check first rejects names by their text alone, then walks the segments on disk, resolving each
 * existing part to its canonical path so that a link cannot lead out.
 */
#include "common/files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

QString fileMd5Hex(const QString &path)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

QByteArray readFileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool staysInsideFolder(const QString &folder, const QString &relativeName)
{
    QString name = relativeName;
    // Backslashes count as separators, so a Windows-style name is checked the same way.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.trimmed().isEmpty())
        return false;
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('~')))
        return false;
    // A drive letter ("C:x", "C:/x") or any other colon form (alternate streams, devices).
    if (name.contains(QLatin1Char(':')))
        return false;
    const QStringList segments = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    qsizetype named = 0;
    for (const QString &segment : segments) {
        if (segment == QLatin1String(".."))
            return false;
        if (segment != QLatin1String("."))
            ++named;
    }
    if (named == 0)
        return false; // the folder itself is no file name
    // Links on the way may lead out: resolve what exists and compare with the folder.
    const QString root = QFileInfo(folder).canonicalFilePath();
    // A folder that does not exist has no canonical path, so nothing is inside it.
    if (root.isEmpty())
        return false;
    QString walked = root;
    for (const QString &segment : segments) {
        if (segment == QLatin1String("."))
            continue;
        walked = walked + QLatin1Char('/') + segment;
        const QFileInfo info(walked);
        // Parts not on disk yet are kept as written; only existing parts and links are resolved
        // and compared with the folder.
        if (info.isSymLink() || info.exists()) {
            const QString resolved = info.canonicalFilePath();
            if (resolved.isEmpty() && info.isSymLink())
                return false; // a dangling link points somewhere we cannot check
            if (!resolved.isEmpty() && resolved != root && !resolved.startsWith(root + QLatin1Char('/')))
                return false;
            // Going on from the resolved path means a link to a folder inside root is followed
            // before the next segment is checked.
            if (!resolved.isEmpty())
                walked = resolved;
        }
    }
    return true;
}

bool copyFileBytes(const QString &from, const QString &to)
{
    QFile source(from);
    QFile target(to);
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk;
    // An empty read ends the loop both at end of file and on a read error, which the source.error
    // check afterwards tells apart.
    while (!(chunk = source.read(1024 * 1024)).isEmpty()) {
        if (target.write(chunk) != chunk.size())
            return false;
    }
    return source.error() == QFileDevice::NoError && target.flush() && target.error() == QFileDevice::NoError;
}
