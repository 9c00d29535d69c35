// Inputs the fuzz targets found troublesome, kept as plain regression tests.
#include "microblog/composition.h"
#include "store/connection.h"
#include "store/database_key.h"
#include "support/program_folder.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(BadInput, SplittingAnEmptyPostGivesTheHeaderAloneWithoutReadingPastTheText)
{
    // A null text with index 4 and one tail: the single piece must be the header, CRLF and the
    // tail, and nothing may be read past the empty text.
    const QStringList pieces = splitPost(QString(), 4, {QStringLiteral("尾")});
    ASSERT_EQ(pieces.size(), 1);
    EXPECT_EQ(pieces.first(), QStringLiteral("第5天使用#Vintrel-时间管理软件系统#　　　　\r\n尾"));
}

TEST(BadInput, AnEmptyDatabaseFileIsNotADatabaseAndIsNotWrittenTo)
{
    ProgramFolder folder;
    QFile file(folder.databasePath());
    // Truncating leaves a zero-byte file where the database should be.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.close();
    Connection connection(QStringLiteral("数据库连接1"));
    EXPECT_FALSE(connection.connect(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey())));
    EXPECT_FALSE(connection.errorText().isEmpty());
    // Still zero bytes, so the failed connect wrote no header or pages into it.
    EXPECT_EQ(QFileInfo(folder.databasePath()).size(), 0);
}

} // namespace
