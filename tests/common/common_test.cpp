#include "common/clock.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "support/program_folder.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(Settings, MissingFileAndMissingKeysGiveTheBuiltInDefaults)
{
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
    ini.write("[database]\nkey=\"@other#key;2\"\n[web]\nnotice_url=http://127.0.0.1:8080/n.html\n");
    ini.close();
    const Settings settings = Settings::load(folder.path());
    EXPECT_EQ(settings.databaseKey(), QStringLiteral("@other#key;2"));
    EXPECT_EQ(settings.value(QStringLiteral("web/notice_url")), QStringLiteral("http://127.0.0.1:8080/n.html"));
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
    EXPECT_EQ(timeFromText(QStringLiteral("2026-03-04")), QDateTime(QDate(2026, 3, 4), QTime(0, 0)));
}

} // namespace
