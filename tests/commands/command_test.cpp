// The command-line forms, run on the built program in a program folder of their own.
#include "store/connection.h"
#include "support/database_fixture.h"
#include "support/run_program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

class CommandTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        const QString program = QStringLiteral("Vintrel系统");
        ASSERT_TRUE(QFile::copy(QStringLiteral(VINTREL_BUILT_PROGRAM_DIR "/") + program, folder.filePath(program)));
        const auto addDay = [this](const QString &day, int item, const QString &text) {
            exec(QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values (?,?,?,'2024-01-01')"),
                 {day, item, text});
        };
        addDay(QStringLiteral("2024-03-01"), 1, QStringLiteral("早上跑步五公里\r\n学习Qt"));
        addDay(QStringLiteral("2024-03-02"), 16, QStringLiteral("和朋友跑步"));
        addDay(QStringLiteral("2024-03-02"), 7, QStringLiteral("100%开心"));
    }

    // Runs the program from the caller's folder (not the program folder).
    ProgramRun run(const QStringList &arguments)
    {
        return runProgram(folder.filePath(QStringLiteral("Vintrel系统")), caller.path(), {}, 30000, arguments);
    }
    QStringList lines(const QString &text) { return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    QTemporaryDir caller;
};

TEST_F(CommandTest, SearchPrintsOneResultALine)
{
    const ProgramRun result = run({QStringLiteral("--search"), QStringLiteral("跑步")});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(lines(result.standardOutput),
              (QStringList{QStringLiteral("2024-03-02\t人际\t和朋友跑步"),
                           QStringLiteral("2024-03-01\t成功三事\t早上跑步五公里⏎学习Qt")}));
    EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();

    const ProgramRun words = run({QStringLiteral("--search"), QStringLiteral("QT 公里")});
    EXPECT_EQ(words.exitCode, 0);
    EXPECT_EQ(lines(words.standardOutput).size(), 1);
    const ProgramRun percent = run({QStringLiteral("--search"), QStringLiteral("%")});
    EXPECT_EQ(lines(percent.standardOutput), QStringList(QStringLiteral("2024-03-02\t心情\t100%开心")));
    const ProgramRun none = run({QStringLiteral("--search"), QStringLiteral("没有")});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_TRUE(none.standardOutput.isEmpty());
}

// Several words without quotes are one search, as typed into the window's box; the words of a day
// may stand in different items of it.
TEST_F(CommandTest, UnquotedWordsAreOneSearch)
{
    const ProgramRun unquoted = run({QStringLiteral("--search"), QStringLiteral("跑步"), QStringLiteral("开心")});
    EXPECT_EQ(unquoted.exitCode, 0) << unquoted.standardError.toStdString();
    EXPECT_EQ(lines(unquoted.standardOutput),
              QStringList(QStringLiteral("2024-03-02\t心情、人际\t心情：100%开心 ｜ 人际：和朋友跑步")));
    const ProgramRun quoted = run({QStringLiteral("--search"), QStringLiteral("跑步 开心")});
    EXPECT_EQ(quoted.standardOutput, unquoted.standardOutput);
}

// The export's forms as a user types them: a format name in any case, standard output for "-",
// a folder of day files, the goal tree; progress only for a person at a terminal.
TEST_F(CommandTest, ExportFormsWriteWhereTheyAreAsked)
{
    const QStringList range{QStringLiteral("--from"), QStringLiteral("2024-03-01"), QStringLiteral("--to"),
                            QStringLiteral("2024-03-31")};
    const ProgramRun file = run(QStringList{QStringLiteral("--export"), QStringLiteral("MD")} + range +
                                QStringList{QStringLiteral("--output"), QStringLiteral("d.md")});
    EXPECT_EQ(file.exitCode, 0) << file.standardError.toStdString();
    QFile written(QDir(caller.path()).filePath(QStringLiteral("d.md")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray markdown = written.readAll();
    EXPECT_TRUE(markdown.contains("## 2024-03-02 星期六")) << markdown.toStdString();

    const ProgramRun out = run(QStringList{QStringLiteral("--export"), QStringLiteral("Md")} + range +
                               QStringList{QStringLiteral("--output"), QStringLiteral("-")});
    EXPECT_EQ(out.exitCode, 0) << out.standardError.toStdString();
    EXPECT_EQ(out.standardOutput.toUtf8(), markdown);
    EXPECT_TRUE(out.standardError.isEmpty()) << "no progress without a terminal";
    EXPECT_FALSE(QFileInfo::exists(QDir(caller.path()).filePath(QStringLiteral("-"))));

    const ProgramRun pdf = run(QStringList{QStringLiteral("--export"), QStringLiteral("PDF")} + range +
                               QStringList{QStringLiteral("--output"), QStringLiteral("-")});
    EXPECT_EQ(pdf.exitCode, 0) << pdf.standardError.toStdString();
    EXPECT_TRUE(pdf.standardOutput.startsWith(QStringLiteral("%PDF-")));

    const ProgramRun days = run(QStringList{QStringLiteral("--export"), QStringLiteral("md")} + range +
                                QStringList{QStringLiteral("--split-days"), QStringLiteral("vault/日记")});
    EXPECT_EQ(days.exitCode, 0) << days.standardError.toStdString();
    EXPECT_EQ(QDir(QDir(caller.path()).filePath(QStringLiteral("vault/日记"))).entryList(QDir::Files),
              (QStringList{QStringLiteral("2024-03-01.md"), QStringLiteral("2024-03-02.md")}));

    exec(QStringLiteral("insert into tb_plan (planid,planname,timetypeid,targettypeid,pid,path,state,pace) values "
                        "(7,'健康一生',1,6,0,'0-07','正常',0.25)"));
    const ProgramRun goals =
        run({QStringLiteral("--export"), QStringLiteral("goals"), QStringLiteral("--output"), QStringLiteral("-")});
    EXPECT_EQ(goals.exitCode, 0) << goals.standardError.toStdString();
    EXPECT_EQ(goals.standardOutput, QStringLiteral("# 目标树\n\n- 终极目标 7.健康一生（正常，25%）\n"));

    // Under a terminal (script gives the program one), standard error shows the months done.
    const QString command = QStringLiteral("'%1' --export md --from 2024-01-01 --to 2024-03-31 --output t.md 2>&1")
                                .arg(folder.filePath(QStringLiteral("Vintrel系统")));
    const ProgramRun terminal = runProgram(QStringLiteral("script"), caller.path(), {}, 30000,
                                           {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
    EXPECT_EQ(terminal.exitCode, 0) << terminal.standardOutput.toStdString();
    EXPECT_TRUE(terminal.standardOutput.contains(QStringLiteral("导出 3/3"))) << terminal.standardOutput.toStdString();

    for (const QStringList &wrong : {QStringList{QStringLiteral("--export"), QStringLiteral("doc")} + range +
                                         QStringList{QStringLiteral("--output"), QStringLiteral("-")},
                                     QStringList{QStringLiteral("--export"), QStringLiteral("pdf")} + range +
                                         QStringList{QStringLiteral("--split-days"), QStringLiteral("v")}}) {
        const ProgramRun refused = run(wrong);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(lines(refused.standardError).size(), 1) << refused.standardError.toStdString();
        EXPECT_TRUE(refused.standardOutput.isEmpty());
    }
}

TEST_F(CommandTest, WrongUseSaysWhyInOneLineAndEndsWithTwo)
{
    for (const QStringList &arguments :
         {QStringList{QStringLiteral("--search")}, QStringList{QStringLiteral("--search"), QStringLiteral("  ")},
          QStringList{QStringLiteral("--backup")}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun result = run(arguments);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(lines(result.standardError).size(), 1) << result.standardError.toStdString();
        EXPECT_TRUE(result.standardError.startsWith(QStringLiteral("Vintrel系统: ")));
        EXPECT_TRUE(result.standardOutput.isEmpty());
    }
    EXPECT_TRUE(QDir(caller.path()).isEmpty());
}

// The commands read beside the program's own open write transaction, and see what was committed.
TEST_F(CommandTest, CommandsWorkWhileTheProgramWrites)
{
    Transaction write(db->dataConnection);
    ASSERT_TRUE(write.isActive());
    exec(QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values ('2024-03-03',2,'跑步未存','')"));
    const ProgramRun search = run({QStringLiteral("--search"), QStringLiteral("跑步")});
    EXPECT_EQ(search.exitCode, 0) << search.standardError.toStdString();
    EXPECT_EQ(lines(search.standardOutput).size(), 2);

    const ProgramRun backup = run({QStringLiteral("--backup"), QStringLiteral("copy.db")});
    EXPECT_EQ(backup.exitCode, 0) << backup.standardError.toStdString();
    const QString copy = QDir(caller.path()).filePath(QStringLiteral("copy.db"));
    ASSERT_TRUE(QFileInfo(copy).isFile()) << "a relative name is the caller's";
    EXPECT_EQ(QFileInfo(copy).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(QDir(caller.path()).entryList(QDir::Files), QStringList(QStringLiteral("copy.db")))
        << "no temporary left";
    Connection copied(QStringLiteral("copy"));
    ASSERT_TRUE(copied.connect(copy, DatabaseKey(ProgramFolder::shippedKey()))) << copied.errorText().toStdString();
    Recordset rs(copied);
    ASSERT_TRUE(rs.open(QStringLiteral("select count(*) from tb_cjrj")));
    int rows = 0;
    rs.readInt(0, rows);
    EXPECT_EQ(rows, 3);
}

TEST_F(CommandTest, AFailedBackupWritesNothing)
{
    const QString target = QDir(caller.path()).filePath(QStringLiteral("missing/copy.db"));
    const ProgramRun result = run({QStringLiteral("--backup"), target});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(lines(result.standardError).size(), 1);
    EXPECT_TRUE(QDir(caller.path()).isEmpty());

    // A file that is in the way stays as it was when the copy cannot be made.
    QFile::remove(folder.databasePath());
    QFile existing(QDir(caller.path()).filePath(QStringLiteral("old.db")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("earlier copy");
    existing.close();
    const ProgramRun noDatabase = run({QStringLiteral("--backup"), QStringLiteral("old.db")});
    EXPECT_EQ(noDatabase.exitCode, 2);
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("earlier copy"));
    EXPECT_EQ(QDir(caller.path()).entryList(QDir::Files), QStringList(QStringLiteral("old.db")));
}

} // namespace
