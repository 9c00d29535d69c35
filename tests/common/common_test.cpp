/*
 * Checks the program's settings file, its GBK text conversion, its date text format and how an
 * installed copy prepares the user's data folder. Settings are read from a folder and fall back to
 * built-in defaults key by key. The data folder tests build a template database and optional user
 * files under a temporary root, run prepareDataFolder, then read permission bits with lstat and
 * file contents back. A missing file reads as "(missing)", so the case table can state its
 * expected database.
 */
#include "common/clock.h"
#include "common/programfolder.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "support/program_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(Settings, MissingFileAndMissingKeysGiveTheBuiltInDefaults)
{
    // An empty temporary folder has no settings file, so every value read is a built-in default.
    QTemporaryDir folder;
    const Settings settings = Settings::load(folder.path());
    EXPECT_EQ(settings.databaseKey(), QStringLiteral("@qvTK#5839"));
    EXPECT_EQ(settings.value(QStringLiteral("sina/post_path")), QStringLiteral("/2/statuses/update.json"));
    for (const char *key : {"web/notice_url", "web/update_list_url", "web/update_list_fallback_url"})
        EXPECT_TRUE(settings.value(QString::fromLatin1(key)).startsWith(QStringLiteral("https://"))) << key;
}

TEST(Settings, ValuesFromTheFileWinIncludingOnesWithIniSpecialCharacters)
{
    ProgramFolder folder(ProgramFolder::Database::None);
    QFile ini(folder.filePath(Settings::fileName()));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The key is quoted because ';' and '#' can start a comment in INI text. Without quotes the
    // value would be cut short.
    ini.write("[database]\nkey=\"@other#key;2\"\n[web]\nnotice_url=http://127.0.0.1:8080/n.html\n");
    ini.close();
    const Settings settings = Settings::load(folder.path());
    EXPECT_EQ(settings.databaseKey(), QStringLiteral("@other#key;2"));
    EXPECT_EQ(settings.value(QStringLiteral("web/notice_url")), QStringLiteral("http://127.0.0.1:8080/n.html"));
    // home_url is not in the file, so it must fall back to the default key by key, not all or
    // nothing.
    EXPECT_EQ(settings.value(QStringLiteral("web/home_url")), Settings::defaultValue(QStringLiteral("web/home_url")));

    // What the test fixture writes reads back the same.
    folder.writeSettings({{QStringLiteral("database/key"), QStringLiteral("@qvTK#5839")}});
    EXPECT_EQ(Settings::load(folder.path()).databaseKey(), QStringLiteral("@qvTK#5839"));
}

TEST(TextCodec, GbkBytesForChineseAndNoCharacterLost)
{
    struct Case {
        QString text;
        qsizetype bytes;
    };
    // ASCII takes one byte per character and each Chinese character two: four characters give 8,
    // and "a晨b" gives 1+2+1=4. The round trip proves nothing is lost, even for the emoji.
    const Case cases[] = {
        {QStringLiteral("abc"), 3},
        {QStringLiteral("晨间日记"), 8},
        {QStringLiteral("a晨b"), 4},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), 4}, // an emoji: outside GBK, four bytes in GB18030
        {QString(), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(gbkLength(c.text), c.bytes) << c.text.toStdString();
        EXPECT_EQ(fromGbk(toGbk(c.text)), c.text);
    }
    EXPECT_EQ(toGbk(QStringLiteral("中")), QByteArray("\xD6\xD0"));
}

TEST(Clock, DatesAndTimesAsStoredText)
{
    const QDateTime moment(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_EQ(dayText(moment.date()), QStringLiteral("2026-03-04"));
    EXPECT_EQ(timeText(moment), QStringLiteral("2026-03-04 05:06:07"));
    EXPECT_EQ(timeFromText(timeText(moment)), moment);
    EXPECT_EQ(dayFromText(QStringLiteral("2026-03-04 05:06:07")), moment.date());
    // dayFromText drops the time part, and timeFromText given only a date yields midnight.
    EXPECT_EQ(timeFromText(QStringLiteral("2026-03-04")), QDateTime(QDate(2026, 3, 4), QTime(0, 0)));
}

int modeOf(const QString &path)
{
    struct stat info;
    // lstat does not follow links, and the 07777 mask keeps the setuid, setgid and sticky bits. A
    // missing path gives -1, so a mode check fails rather than passes by chance.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // Succeeds only when every byte is written, not merely when the file opens.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The user's data folder of an installed copy: made private, the database taken from the
// template only when there is none, the user's own files never replaced.
TEST(InstalledDataFolder, PreparedFromTheTemplateWithoutTouchingTheUsersFiles)
{
    struct Case {
        const char *name;
        bool userFiles; // a database and a vintrel.ini of the user's are there already
        bool withTemplate;
        bool ready;
        QByteArray database; // the database afterwards
    };
    const Case cases[] = {
        {"first start", false, true, true, "template"},
        {"later start", true, true, true, "users"},
        {"later start without a template", true, false, true, "users"},
        {"first start without a template", false, false, false, "(missing)"},
    };
    for (const Case &c : cases) {
        QTemporaryDir root;
        const QString templatePath = root.filePath(QStringLiteral("morvex.db"));
        ASSERT_TRUE(writeFile(templatePath, "template"));
        const QString folder = root.filePath(QStringLiteral("share/vintrel"));
        if (c.userFiles) {
            ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/data")));
            // The folder starts at 0705, open to others, so the later 0700 check proves an
            // existing folder is tightened.
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther);
            ASSERT_TRUE(writeFile(folder + QStringLiteral("/data/morvex.db"), "users"));
            ASSERT_TRUE(writeFile(folder + QStringLiteral("/vintrel.ini"), "[sync]\nuser=me\n"));
        }

        EXPECT_EQ(prepareDataFolder(folder, c.withTemplate ? templatePath : QString()), c.ready) << c.name;
        EXPECT_EQ(modeOf(folder), 0700) << c.name;
        EXPECT_EQ(modeOf(folder + QStringLiteral("/data")), 0700) << c.name;
        EXPECT_EQ(contentOf(folder + QStringLiteral("/data/morvex.db")), c.database) << c.name;
        if (!c.userFiles && c.ready)
            EXPECT_EQ(modeOf(folder + QStringLiteral("/data/morvex.db")), 0600) << c.name;
        // The user's own ini is expected to keep 0644 and its content; only one the preparation
        // creates is held at 0600.
        EXPECT_EQ(modeOf(folder + QStringLiteral("/vintrel.ini")), c.userFiles ? 0644 : 0600) << c.name;
        if (c.userFiles)
            EXPECT_EQ(contentOf(folder + QStringLiteral("/vintrel.ini")), QByteArray("[sync]\nuser=me\n")) << c.name;
        // No temporary copy is left beside the database.
        EXPECT_EQ(QDir(folder + QStringLiteral("/data")).entryList(QDir::Files).size(),
                  c.database == "(missing)" ? 0 : 1)
            << c.name;
    }
}

TEST(InstalledDataFolder, TheTemplateIsThePackagesOrTheFoldersOwn)
{
    QTemporaryDir root;
    const QString programs = root.filePath(QStringLiteral("usr/lib/vintrel"));
    ASSERT_TRUE(QDir().mkpath(programs + QStringLiteral("/data")));
    // With no database file under data, there is no template and the result is empty.
    EXPECT_TRUE(templateDatabase(programs).isEmpty());
    ASSERT_TRUE(writeFile(programs + QStringLiteral("/data/morvex.db"), "folder"));
    EXPECT_EQ(templateDatabase(programs), programs + QStringLiteral("/data/morvex.db"));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("usr/share/vintrel"))));
    ASSERT_TRUE(writeFile(root.filePath(QStringLiteral("usr/share/vintrel/morvex.db")), "package"));
    // Once a package copy exists under share/vintrel, two levels above the program folder, it wins
    // over the folder's own.
    EXPECT_EQ(templateDatabase(programs), root.filePath(QStringLiteral("usr/share/vintrel/morvex.db")));
}

TEST(InstalledDataFolder, AMarkedFolderIsInstalledAWritableOneIsNot)
{
    QTemporaryDir programs;
    EXPECT_FALSE(isInstalledFolder(programs.path()));
    // Only the presence of the "packaged" marker file matters; its content is empty.
    ASSERT_TRUE(writeFile(programs.filePath(QStringLiteral("packaged")), ""));
    EXPECT_TRUE(isInstalledFolder(programs.path()));
}

} // namespace
