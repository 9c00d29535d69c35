#include "sync/sync_settings.h"

#include "common/settings.h"
#include "common/private_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

SyncSettings SyncSettings::from(const Settings &settings)
{
    SyncSettings sync;
    sync.url = settings.value(QStringLiteral("sync/url"));
    sync.user = settings.value(QStringLiteral("sync/user"));
    sync.password = settings.value(QStringLiteral("sync/password"));
    sync.passphrase = settings.value(QStringLiteral("sync/passphrase"));
    return sync;
}

bool SyncSettings::save(const QString &folder, const SyncSettings &settings)
{
    const QString path = QDir(folder).filePath(Settings::fileName());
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
    return QFileInfo(path).permissions() == (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}
