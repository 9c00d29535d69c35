/*
 * Reads and writes the "sync" section of the program's settings file. load() parses the file line
 * by line itself, so each value stays as typed (a comma does not split it), and plainValue()
 * undoes the quoting and escapes QSettings adds. from() takes the same keys from a Settings
 * object. save() writes through QSettings and keeps the file readable by its owner only, both
 * before and after the write.
 */
#include "sync/sync_settings.h"

#include "common/private_file.h"
#include "common/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

// A value as QSettings writes it when it must ("a,b" in quotes, backslash escapes), or as a
// person types it (taken as it stands).
QString plainValue(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) {
        const QString inner = value.mid(1, value.size() - 2);
        QString text;
        for (qsizetype i = 0; i < inner.size(); ++i) {
            QChar c = inner.at(i);
            // A lone backslash at the very end of the quoted text is kept as it is.
            if (c == QLatin1Char('\\') && i + 1 < inner.size()) {
                const QChar next = inner.at(++i);
                c = next == QLatin1Char('n')   ? QLatin1Char('\n')
                    : next == QLatin1Char('t') ? QLatin1Char('\t')
                    : next == QLatin1Char('r') ? QLatin1Char('\r')
                                               : next;
            }
            text.append(c);
        }
        value = text;
    }
    // QSettings keeps a leading "@" for its own types and writes a text's own as "@@".
    if (value.startsWith(QStringLiteral("@@")))
        value.remove(0, 1);
    return value;
}

} // namespace

SyncSettings SyncSettings::load(const QString &folder)
{
    SyncSettings sync;
    QFile file(QDir(folder).filePath(Settings::fileName()));
    // With no file, or one that cannot be opened, every field stays empty, so isSet() is false.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return sync;
    bool inSection = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other section header ends the sync section, so later keys are ignored until
            // "[sync]" appears again.
            inSection = line.compare(QStringLiteral("[sync]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        // Only the first "=" splits the line: "password=a=b" gives the value "a=b".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString name = line.left(equals).trimmed();
        const QString value = plainValue(line.mid(equals + 1));
        // A relative ca_file is taken from the settings folder; an absolute or empty one is kept
        // as it is.
        if (name == QStringLiteral("url"))
            sync.url = value;
        else if (name == QStringLiteral("user"))
            sync.user = value;
        else if (name == QStringLiteral("password"))
            sync.password = value;
        else if (name == QStringLiteral("passphrase"))
            sync.passphrase = value;
        else if (name == QStringLiteral("ca_file"))
            sync.caFile = value.isEmpty() || QDir::isAbsolutePath(value) ? value : QDir(folder).filePath(value);
    }
    return sync;
}

SyncSettings SyncSettings::from(const Settings &settings)
{
    SyncSettings sync;
    sync.url = settings.value(QStringLiteral("sync/url"));
    sync.user = settings.value(QStringLiteral("sync/user"));
    sync.password = settings.value(QStringLiteral("sync/password"));
    sync.passphrase = settings.value(QStringLiteral("sync/passphrase"));
    sync.caFile = settings.value(QStringLiteral("sync/ca_file"));
    return sync;
}

bool SyncSettings::save(const QString &folder, const SyncSettings &settings)
{
    const QString path = QDir(folder).filePath(Settings::fileName());
    // An existing file is narrowed before any secret goes into it; a new one is created private.
    if (QFileInfo::exists(path))
        narrowToOwner(path);
    else if (!createPrivateFile(path))
        return false;
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("sync"));
        ini.setValue(QStringLiteral("url"), settings.url.trimmed());
        ini.setValue(QStringLiteral("user"), settings.user);
        ini.setValue(QStringLiteral("password"), settings.password);
        ini.setValue(QStringLiteral("passphrase"), settings.passphrase);
        ini.endGroup();
        ini.sync();
        if (ini.status() != QSettings::NoError)
            return false;
    }
    // QSettings writes through a new file that it renames over the old one.
    narrowToOwner(path);
    // True only when the permissions are exactly owner read and write; any group or other bit
    // makes the result false, even though the values were written.
    return QFileInfo(path).permissions() == (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}
