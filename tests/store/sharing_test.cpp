// The database shared with another program on the same folder: the sqlcipher command-line tool
// (or a second copy of the program) opens the file while this process has it open. Whatever
// this process did in the meantime, the other program must find the file in use and leave the
// write-ahead log alone, so that nothing either side saves is lost.
#include "store/maintenance.h"
#include "support/database_fixture.h"

#include <QProcess>
#include <QStandardPaths>
#include <functional>

namespace {

QString sqlcipherTool()
{
    return QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
}

// Runs the command-line tool on the file with the shipped key; returns what it printed.
QString runTool(const QString &database, const QString &statements)
{
    QProcess tool;
    tool.start(sqlcipherTool(), {database});
    if (!tool.waitForStarted(10000))
        return QStringLiteral("<no tool>");
    tool.write("PRAGMA key='" + ProgramFolder::shippedKey().toUtf8() + "';\n.timeout 5000\n" + statements.toUtf8() +
               "\n");
    tool.closeWriteChannel();
    if (!tool.waitForFinished(30000))
        tool.kill();
    return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError()).trimmed();
}

class SharedFileTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        if (sqlcipherTool().isEmpty())
            GTEST_SKIP() << "the sqlcipher command-line tool is not installed";
        DatabaseTest::SetUp();
    }
    void saveItem(int id, const QString &text)
    {
        exec(QStringLiteral("insert into tb_cjrj (cjrjdate, dataid, data) values ('2026-12-14', ?, ?)"), {id, text});
    }
};

TEST_F(SharedFileTest, WhatEitherProgramSavesSurvivesWhateverThisOneDidBeforeTheOtherCame)
{
    struct Case {
        const char *what;
        std::function<void(Database &, const Clock &)> touch;
    };
    const Case cases[] = {
        {"nothing beyond opening its two connections", [](Database &, const Clock &) {}},
        {"a connection for one query (the key is looked up again)",
         [](Database &database, const Clock &) {
             Connection third(QStringLiteral("数据库连接3"));
             ASSERT_TRUE(third.connect(database.path(), database.key()));
         }},
        {"the rotating backups",
         [](Database &database, const Clock &now) { backupDatabaseFile(database.path(), database.key(), now.now()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        exec(QStringLiteral("delete from tb_cjrj"));
        saveItem(1, QStringLiteral("这边先存的"));
        c.touch(*db, clock);
        if (HasFatalFailure())
            return;

        // The other program reads and quits, then saves an item and quits.
        EXPECT_EQ(runTool(db->path(), QStringLiteral("select count(*) from tb_cjrj;")), QStringLiteral("1"));
        EXPECT_EQ(runTool(db->path(), QStringLiteral("insert into tb_cjrj (cjrjdate, dataid, data) values "
                                                     "('2026-12-14', 2, 'other program');")),
                  QString());
        // This one saves into the same table, then ends.
        saveItem(3, QStringLiteral("这边后存的"));
        db->closeAll(notifier);

        EXPECT_EQ(runTool(db->path(), QStringLiteral("select dataid || ':' || data from tb_cjrj order by dataid;")),
                  QStringLiteral("1:这边先存的\n2:other program\n3:这边后存的"));
        EXPECT_EQ(runTool(db->path(), QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
        openDatabase();
    }
}

} // namespace
