/*
 * Builds a throwaway program folder in a temporary directory. The constructor creates data/,
 * writes settings that point every web address at a closed local port, and can copy in the shipped
 * database. Tests then add programs and settings through the other methods, and CurrentDirectory
 * switches the working directory for one scope.
 */
#include "support/program_folder.h"

#include "common/settings.h"

#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

ProgramFolder::ProgramFolder(Database database)
{
    QDir(dir_.path()).mkpath(QStringLiteral("data"));
    // Programs started in a test folder must never reach out to the maker's pages: every address
    // points at a closed port on this machine until a test names its own local server.
    QMap<QString, QString> nowhere;
    // Port 9 on this machine stands for the address nothing answers. A test that needs a server
    // overwrites the key with writeSettings.
    for (const char *key : {"web/notice_url", "web/update_list_url", "web/update_list_fallback_url",
                            "web/connectivity_url", "sina/api_base", "tencent/api_base", "oauth/redirect_uri"})
        nowhere.insert(QString::fromLatin1(key), QStringLiteral("http://127.0.0.1:9/"));
    writeSettings(nowhere);
    if (database == Database::Shipped) {
        const bool copied = QFile::copy(QStringLiteral(VINTREL_SHIPPED_DB), databasePath());
        EXPECT_TRUE(copied) << "no shipped database at " VINTREL_SHIPPED_DB;
        // The copy is made owner read-write so the program can change it, whatever permissions the
        // source had.
        QFile(databasePath()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

void ProgramFolder::installPrograms() const
{
    const QDir built(QStringLiteral(VINTREL_BUILT_PROGRAM_DIR));
    for (const QString &name : built.entryList(QDir::Files | QDir::Executable)) {
        const QString target = filePath(name);
        // An older copy is removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(built.filePath(name), target)) << name.toStdString();
    }
}

void ProgramFolder::writeSettings(const QMap<QString, QString> &values) const
{
    // Keys are merged into the existing file, so earlier values not named here stay.
    QSettings ini(filePath(Settings::fileName()), QSettings::IniFormat);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        ini.setValue(it.key(), it.value());
    ini.sync();
}

QString ProgramFolder::schemaSql()
{
    QFile file(QStringLiteral(VINTREL_SOURCE_DIR "/data/schema.sql"));
    // An unreadable schema file gives empty text.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString ProgramFolder::shippedKey()
{
    return Settings::defaultValue(QStringLiteral("database/key"));
}

// The previous directory is saved before changing, and the destructor restores it even when a test
// leaves early.
CurrentDirectory::CurrentDirectory(const QString &folder) : previous_(QDir::currentPath())
{
    QDir::setCurrent(folder);
}

CurrentDirectory::~CurrentDirectory()
{
    QDir::setCurrent(previous_);
}
