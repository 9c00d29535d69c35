// The command-line forms, run on the built program in a program folder of their own.
#include "backup/backup.h"
#include "store/connection.h"
#include "store/maintenance.h"
#include "support/database_fixture.h"
#include "support/run_program.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Fixture for running the built program as a separate process: each test gets the DatabaseTest
// program folder with its database, plus the program copied into it and a second, empty folder
// that serves as the caller's working directory, so relative paths in arguments land there.
class CommandTest : public DatabaseTest
{
protected:
    // Copies the program into the folder so every run opens that folder's database. It then seeds
    // three diary items over two days. Day 2024-03-02 holds two items (16 and 7), which the search
    // tests expect to merge into one result line when both match.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        const QString program = QStringLiteral("Vintrel系统");
        // A failed fatal assertion in SetUp skips the test body, so no test runs against a folder
        // without the program.
        ASSERT_TRUE(QFile::copy(QStringLiteral(VINTREL_BUILT_PROGRAM_DIR "/") + program, folder.filePath(program)));
        // Binds day, item number and text as query parameters; opertime is the same fixed value
        // for every seeded row.
        const auto addDay = [this](const QString &day, int item, const QString &text) {
            exec(QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values (?,?,?,'2024-01-01')"),
                 {day, item, text});
        };
        // The CR LF inside this text must come out of a search as the single ⏎ mark, so that each
        // result stays on one output line.
        addDay(QStringLiteral("2024-03-01"), 1, QStringLiteral("早上跑步五公里\r\n学习Qt"));
        addDay(QStringLiteral("2024-03-02"), 16, QStringLiteral("和朋友跑步"));
        addDay(QStringLiteral("2024-03-02"), 7, QStringLiteral("100%开心"));
    }

    // Runs the program from the caller's folder (not the program folder).
    ProgramRun run(const QStringList &arguments)
    {
        // Passes no extra environment and a 30-second limit. Because the working directory is the
        // caller's folder, tests can check that folder afterwards to prove a refused command wrote
        // nothing.
        return runProgram(folder.filePath(QStringLiteral("Vintrel系统")), caller.path(), {}, 30000, arguments);
    }
    // SkipEmptyParts drops the empty piece after the final newline, so "a\n" gives one line and
    // empty output gives an empty list.
    QStringList lines(const QString &text) { return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // As run(), with input on the program's standard input (a pipe, not a terminal).
    ProgramRun runWithInput(const QStringList &arguments, const QByteArray &input)
    {
        // QProcess is used directly here so the test can write to standard input. The program
        // therefore sees a pipe and not a terminal, which decides how it asks for a password.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program start without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(caller.path());
        process.start(folder.filePath(QStringLiteral("Vintrel系统")), arguments);
        ProgramRun result;
        // If the program never starts, the ProgramRun is returned as it was default-built, with
        // none of its fields filled here.
        if (!process.waitForStarted(10000))
            return result;
        process.write(input);
        // Closing the write side gives the program end of input. An answer without a newline is
        // then still complete, and empty input reads as nothing at all.
        process.closeWriteChannel();
        result.finished = process.waitForFinished(30000);
        // After a timeout the process is killed and given up to five more seconds so its output
        // can still be collected.
        if (!result.finished) {
            process.kill();
            process.waitForFinished(5000);
        }
        // A crash or a kill gives -1, which no test takes for the program's own exit codes 0 or 2.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
        result.standardError = QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    // Everything the diary and the parameters hold, read on a connection of its own (the file's
    // bytes change when SQLite moves its log into it, which is no write of anybody's).
    QString databaseContent()
    {
        // Opens its own connection, so the fixture's connection and its transactions do not affect
        // what is read. A database that cannot be opened yields a marker string, which differs
        // from any real content.
        Connection reader(QStringLiteral("reader"));
        if (!reader.connect(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey())))
            return QStringLiteral("<does not open>");
        QString content;
        for (const char *sql : {"select group_concat(cjrjdate||dataid||data, '|') from tb_cjrj",
                                "select group_concat(planid||planname, '|') from tb_plan",
                                "select group_concat(code||val, '|') from tb_sys"}) {
            Recordset rs(reader);
            QString part = QStringLiteral("<none>");
            if (rs.open(QString::fromLatin1(sql)))
                rs.readText(0, part);
            // Each table's part ends in '#', so text from one table cannot run into the next and
            // make two different states compare equal.
            content += part + QLatin1Char('#');
        }
        return content;
    }

    // Temporary folder removed when the fixture is destroyed; it is the working directory of every
    // run and is kept apart from the program folder.
    QTemporaryDir caller;
};

// Output is one line per result, as date, category and text separated by tabs, with the newer day
// first.
TEST_F(CommandTest, SearchPrintsOneResultALine)
{
    const ProgramRun result = run({QStringLiteral("--search"), QStringLiteral("跑步")});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    // Item numbers show up as category names: item 16 as 人际 and item 1 as 成功三事; the CR LF of
    // 2024-03-01 is shown as ⏎.
    EXPECT_EQ(lines(result.standardOutput),
              (QStringList{QStringLiteral("2024-03-02\t人际\t和朋友跑步"),
                           QStringLiteral("2024-03-01\t成功三事\t早上跑步五公里⏎学习Qt")}));
    EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();

    // "QT" finds "Qt" regardless of case, and both words stand in the 2024-03-01 text, so exactly
    // one line comes back.
    const ProgramRun words = run({QStringLiteral("--search"), QStringLiteral("QT 公里")});
    EXPECT_EQ(words.exitCode, 0);
    EXPECT_EQ(lines(words.standardOutput).size(), 1);
    // The percent sign is matched as a plain character: only the text holding "100%" is found, not
    // every row.
    const ProgramRun percent = run({QStringLiteral("--search"), QStringLiteral("%")});
    EXPECT_EQ(lines(percent.standardOutput), QStringList(QStringLiteral("2024-03-02\t心情\t100%开心")));
    // A search with no match still exits with 0 and prints nothing.
    const ProgramRun none = run({QStringLiteral("--search"), QStringLiteral("没有")});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_TRUE(none.standardOutput.isEmpty());
}

// Over many years the diary is read in two halves at once; the lines still come out as one
// search gives them: plans first, then the days from the newest back.
TEST_F(CommandTest, ASearchOverManyYearsKeepsItsOrder)
{
    // The plan line comes first in the output; its plan is inserted just below with 跑 in its name.
    QStringList expected{QStringLiteral("终极目标\t名称\t1.每年跑步")};
    exec(QStringLiteral("insert into tb_plan(planid,planname,plancontent,timetypeid,targettypeid,pid,path,startdate,"
                        "state,pace,problem,solution,profit,method,opertime) values(1,'每年跑步','',1,1,0,'0-1',"
                        "'2015-01-01','正常',0,'','','','','')"));
    // Inserts 12 years times 3 days, 36 rows in all. Expected keeps the January and December days,
    // newest first, and leaves out the June days, which are deleted below, and 2024-12-15. That
    // last day sorts ahead of the fixture's March days, so it is checked separately. The result is
    // the plan line plus 23 days.
    for (int year = 2024; year >= 2013; --year) {
        for (const int month : {12, 6, 1}) {
            const QString day = QDate(year, month, 15).toString(Qt::ISODate);
            exec(QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values (?,1,?,'2024-01-01')"),
                 {day, QStringLiteral("晨跑%1").arg(day)});
            if (month != 6 && !(year == 2024 && month == 12))
                expected << day + QStringLiteral("\t成功三事\t晨跑") + day;
        }
    }
    // The June rows are deleted after insertion, which leaves a gap in each year of the diary.
    exec(QStringLiteral("delete from tb_cjrj where cjrjdate like '%-06-15'"));
    const ProgramRun result = run({QStringLiteral("--search"), QStringLiteral("跑")});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    QStringList got = lines(result.standardOutput);
    // 2024-03-01 and 2024-03-02 of the fixture hold 跑 too.
    EXPECT_EQ(got.mid(1, 3), (QStringList{QStringLiteral("2024-12-15\t成功三事\t晨跑2024-12-15"),
                                          QStringLiteral("2024-03-02\t人际\t和朋友跑步"),
                                          QStringLiteral("2024-03-01\t成功三事\t早上跑步五公里⏎学习Qt")}));
    // With the three lines at positions 1 to 3 removed, what is left must be the plan line
    // followed by 2024-01-15, 2023-12-15 and so on down to 2013-01-15, in that order.
    got.remove(1, 3);
    EXPECT_EQ(got, expected);
}

// The derived key of the built-in database key is kept in a private file beside the database, so
// later runs skip the derivation. A kept file that is damaged, cut or made for another file is
// never trusted over the database: the run derives again and keeps the right one.
TEST_F(CommandTest, TheKeptKeyDerivationIsPrivateAndADamagedOneIsMadeAgain)
{
    // The kept file sits beside the database with ".kdf" appended to its name.
    const QString kept = folder.databasePath() + QStringLiteral(".kdf");
    ASSERT_TRUE(run({QStringLiteral("--search"), QStringLiteral("跑步")}).finished);
    ASSERT_TRUE(QFileInfo::exists(kept));
    // None of the group or other read or write bits may be set on the kept file.
    EXPECT_EQ(QFileInfo(kept).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFileDevice::Permissions());
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    // The test fixes the file's length at 99 bytes. The two altered copies below change a single
    // character between '0' and '1', at offset 10 and at offset 80, and the case names link those
    // offsets to the key and to the salt. The conditional makes sure the character really changes,
    // whatever it was.
    ASSERT_EQ(good.size(), 99);
    QByteArray flipped = good;
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    QByteArray otherSalt = good;
    otherSalt[80] = otherSalt[80] == '0' ? '1' : '0';
    struct Case {
        const char *what;
        QByteArray content;
    };
    // Each case writes a bad file, runs a search, and then requires the file to equal the good one
    // byte for byte, so the run has derived the key again and rewritten the file.
    for (const Case &c : {Case{"a digit of the key changed", flipped}, Case{"another file's salt", otherSalt},
                          Case{"cut short", good.left(50)}, Case{"not hex", QByteArray(99, 'z')}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        const ProgramRun result = run({QStringLiteral("--search"), QStringLiteral("跑步")});
        EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        // The search still finds both fixture lines, so a bad kept file never stops the command.
        EXPECT_EQ(lines(result.standardOutput).size(), 2);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), good);
        file.close();
    }

    // A passphrase of the user's own is derived in memory only.
    QTemporaryDir elsewhere;
    const QString copy = elsewhere.filePath(QStringLiteral("copy.db"));
    ASSERT_TRUE(QFile::copy(folder.databasePath(), copy));
    // keyFor on a user's passphrase must return a key while leaving the copy as the only file in
    // its folder, with no kept file written next to it.
    EXPECT_FALSE(DatabaseKey(QStringLiteral("用户自己的口令")).keyFor(copy).isEmpty());
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files), QStringList(QStringLiteral("copy.db")));
}

// Several words without quotes are one search, as typed into the window's box; the words of a day
// may stand in different items of it.
TEST_F(CommandTest, UnquotedWordsAreOneSearch)
{
    // 开心 stands in item 7 and 跑步 in item 16 of 2024-03-02. The two items come out as one line,
    // with their categories joined by 、 and each text prefixed by its category, joined by ｜, in
    // item-number order.
    const ProgramRun unquoted = run({QStringLiteral("--search"), QStringLiteral("跑步"), QStringLiteral("开心")});
    EXPECT_EQ(unquoted.exitCode, 0) << unquoted.standardError.toStdString();
    EXPECT_EQ(lines(unquoted.standardOutput),
              QStringList(QStringLiteral("2024-03-02\t心情、人际\t心情：100%开心 ｜ 人际：和朋友跑步")));
    const ProgramRun quoted = run({QStringLiteral("--search"), QStringLiteral("跑步 开心")});
    // Raw output is compared, so the quoted and unquoted forms must agree on newlines too.
    EXPECT_EQ(quoted.standardOutput, unquoted.standardOutput);
}

// The export's forms as a user types them: a format name in any case, standard output for "-",
// a folder of day files, the goal tree; progress only for a person at a terminal.
TEST_F(CommandTest, ExportFormsWriteWhereTheyAreAsked)
{
    // The range covers all of March 2024, which holds both fixture days.
    const QStringList range{QStringLiteral("--from"), QStringLiteral("2024-03-01"), QStringLiteral("--to"),
                            QStringLiteral("2024-03-31")};
    // The format name in upper case is accepted; the relative output name lands in the caller's
    // folder.
    const ProgramRun file = run(QStringList{QStringLiteral("--export"), QStringLiteral("MD")} + range +
                                QStringList{QStringLiteral("--output"), QStringLiteral("d.md")});
    EXPECT_EQ(file.exitCode, 0) << file.standardError.toStdString();
    QFile written(QDir(caller.path()).filePath(QStringLiteral("d.md")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray markdown = written.readAll();
    // The day heading carries the weekday; 2024-03-02 is a Saturday.
    EXPECT_TRUE(markdown.contains("## 2024-03-02 星期六")) << markdown.toStdString();

    // With "-" the bytes written to standard output must equal the file written before. Standard
    // error stays empty because the output is not a terminal, and no file named "-" is created.
    const ProgramRun out = run(QStringList{QStringLiteral("--export"), QStringLiteral("Md")} + range +
                               QStringList{QStringLiteral("--output"), QStringLiteral("-")});
    EXPECT_EQ(out.exitCode, 0) << out.standardError.toStdString();
    EXPECT_EQ(out.standardOutput.toUtf8(), markdown);
    EXPECT_TRUE(out.standardError.isEmpty()) << "no progress without a terminal";
    EXPECT_FALSE(QFileInfo::exists(QDir(caller.path()).filePath(QStringLiteral("-"))));

    // Only the PDF header is checked, since standard output is decoded as UTF-8 text and later
    // binary bytes need not survive that.
    const ProgramRun pdf = run(QStringList{QStringLiteral("--export"), QStringLiteral("PDF")} + range +
                               QStringList{QStringLiteral("--output"), QStringLiteral("-")});
    EXPECT_EQ(pdf.exitCode, 0) << pdf.standardError.toStdString();
    EXPECT_TRUE(pdf.standardOutput.startsWith(QStringLiteral("%PDF-")));

    // The relative nested folder is created under the caller's folder. Only the two days with
    // entries get a file, not every day of the range.
    const ProgramRun days = run(QStringList{QStringLiteral("--export"), QStringLiteral("md")} + range +
                                QStringList{QStringLiteral("--split-days"), QStringLiteral("vault/日记")});
    EXPECT_EQ(days.exitCode, 0) << days.standardError.toStdString();
    EXPECT_EQ(QDir(QDir(caller.path()).filePath(QStringLiteral("vault/日记"))).entryList(QDir::Files),
              (QStringList{QStringLiteral("2024-03-01.md"), QStringLiteral("2024-03-02.md")}));

    // A pace of 0.25 must be shown as 25% in the goal tree; the goals export takes no date range.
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

    // An unknown format, and day files combined with PDF, are both refused: exit 2, one line on
    // standard error, nothing on standard output.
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

// Nothing but a start without arguments opens the window: help and version answer and end, any
// other argument is a command or a wrong use that ends with 2 (a typo never starts a second
// program on the same database).
TEST_F(CommandTest, ArgumentsAnswerOrEndWithoutAWindow)
{
    // Both spellings of help must end on their own, begin with the usage text and name every
    // command form.
    for (const QString &help : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const ProgramRun result = run({help});
        ASSERT_TRUE(result.finished) << "no window starts";
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.standardOutput.startsWith(QStringLiteral("用法：")));
        for (const char *form : {"--search", "--export", "--backup", "--restore", "--sync", "--password-stdin"})
            EXPECT_TRUE(result.standardOutput.contains(QLatin1String(form))) << form;
        EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();
    }
    const ProgramRun version = run({QStringLiteral("--version")});
    ASSERT_TRUE(version.finished);
    EXPECT_EQ(version.exitCode, 0);
    // The version line is compared exactly, including the program name and the trailing newline.
    EXPECT_EQ(version.standardOutput, QStringLiteral("Vintrel系统 20140731.1.0.0\n"));

    struct Case {
        QStringList arguments;
        QString says;
    };
    // The cases cover a plain typo of a command, Qt's own -platform (rejected, not passed on), a
    // stray word, and a word after --help. They also cover a value left out, where an option that
    // follows, as in --backup --sync, is not taken as the value, an option foreign to its command,
    // extra words, and a repeated --to.
    const Case cases[] = {
        {{QStringLiteral("--bogus")}, QStringLiteral("未知的选项：--bogus")},
        {{QStringLiteral("--serach"), QStringLiteral("跑步")}, QStringLiteral("未知的选项：--serach")},
        {{QStringLiteral("-platform"), QStringLiteral("xcb")}, QStringLiteral("未知的选项：-platform")},
        {{QStringLiteral("跑步")}, QStringLiteral("多余的参数：跑步")},
        {{QStringLiteral("--help"), QStringLiteral("more")}, QStringLiteral("多余的参数：more")},
        {{QStringLiteral("--search")}, QStringLiteral("--search 后面缺少值")},
        {{QStringLiteral("--backup"), QStringLiteral("--sync")}, QStringLiteral("--backup 后面缺少值")},
        {{QStringLiteral("--export"), QStringLiteral("md"), QStringLiteral("--from")},
         QStringLiteral("--from 后面缺少值")},
        {{QStringLiteral("--search"), QStringLiteral("跑步"), QStringLiteral("--output"), QStringLiteral("x")},
         QStringLiteral("未知的选项：--output")},
        {{QStringLiteral("--sync"), QStringLiteral("now")}, QStringLiteral("多余的参数：now")},
        {{QStringLiteral("--backup"), QStringLiteral("a.db"), QStringLiteral("b.db")},
         QStringLiteral("多余的参数：b.db")},
        {{QStringLiteral("--export"), QStringLiteral("md"), QStringLiteral("--to"), QStringLiteral("2024-01-01"),
          QStringLiteral("--to"), QStringLiteral("2024-01-02")},
         QStringLiteral("选项重复：--to")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // Calls runProgram with a 20-second limit instead of run()'s 30 seconds.
        const ProgramRun result =
            runProgram(folder.filePath(QStringLiteral("Vintrel系统")), caller.path(), {}, 20000, c.arguments);
        ASSERT_TRUE(result.finished) << "no window starts";
        EXPECT_EQ(result.exitCode, 2);
        // Every refusal is exactly one line: the program prefix, the specific reason, then a
        // pointer to --help.
        EXPECT_EQ(lines(result.standardError), QStringList(QStringLiteral("Vintrel系统: ") + c.says +
                                                           QStringLiteral("（用法见 Vintrel系统 --help）")));
        EXPECT_TRUE(result.standardOutput.isEmpty());
    }
    // None of the refused runs created anything in the caller's folder.
    EXPECT_TRUE(QDir(caller.path()).isEmpty());
    // Several words need no quotes.
    const ProgramRun words = run({QStringLiteral("--search"), QStringLiteral("QT"), QStringLiteral("公里")});
    EXPECT_EQ(words.exitCode, 0) << words.standardError.toStdString();
    EXPECT_EQ(lines(words.standardOutput).size(), 1);
}

// A diary text can hold any character; on a terminal, escape sequences would retitle it or drive
// it. The results show them written out.
TEST_F(CommandTest, SearchShowsControlCharactersEscaped)
{
    // The stored text holds an escape sequence that sets a terminal's title, BEL, a
    // screen-clearing sequence, the one-character C1 form of that introducer (0x9b), a tab, a
    // literal backslash followed by n, and U+202E, which reverses text direction.
    exec(
        QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values ('2024-03-04',2,?,'')"),
        {QString(QStringLiteral("跑步\x1b]0;owned\x07\x1b[2J") + QChar(0x9b) + QStringLiteral("1m\tend\\n\u202eabc"))});
    const ProgramRun result = run({QStringLiteral("--search"), QStringLiteral("owned")});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(lines(result.standardOutput),
              QStringList(QStringLiteral("2024-03-04\t值得改善\t跑步\\x1b]0;owned\\x07\\x1b[2J\\u{009b}1m end\\\\n"
                                         "\\u{202e}abc")));
    // Every output character must be a tab, a newline or printable: no C0 control character, no
    // DEL and no C1 character.
    for (const QChar c : result.standardOutput)
        EXPECT_TRUE(c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
                    (c.unicode() >= 0x20 && c.unicode() != 0x7f && !(c.unicode() >= 0x80 && c.unicode() < 0xa0)))
            << int(c.unicode());
}

// With password protection on, no command reads, prints or writes anything without the user's
// password; a wrong or damaged one ends with 2.
TEST_F(CommandTest, EveryCommandNeedsThePasswordWhenProtectionIsOn)
{
    // After the upgrade, setting code '04' to '1' turns on password protection. The good backup is
    // made first, so the restore form has a real file to name and the caller's folder starts out
    // holding only good.db.
    ASSERT_TRUE(upgradeDatabase(*db, notifier));
    exec(QStringLiteral("update tb_sys set val='1' where code='04'"));
    ASSERT_TRUE(Backup::backUpTo(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()),
                                 QDir(caller.path()).filePath(QStringLiteral("good.db")))
                    .ok());
    const QString output = QDir(caller.path()).filePath(QStringLiteral("out.md"));
    const QString copy = QDir(caller.path()).filePath(QStringLiteral("copy.db"));
    const QStringList search{QStringLiteral("--search"), QStringLiteral("跑步")};
    const QStringList exportRange{QStringLiteral("--export"), QStringLiteral("md"),
                                  QStringLiteral("--from"),   QStringLiteral("2024-03-01"),
                                  QStringLiteral("--to"),     QStringLiteral("2024-03-02"),
                                  QStringLiteral("--output"), output};
    const QStringList backup{QStringLiteral("--backup"), copy};
    const QStringList restore{QStringLiteral("--restore"), QStringLiteral("good.db")};
    const QStringList sync{QStringLiteral("--sync")};
    const QString before = databaseContent();
    const QStringList stdinFlag(QStringLiteral("--password-stdin"));
    // Five forms times three attempts gives 15 runs. Each must end with 2 and its exact message,
    // print nothing, leave only good.db in the caller's folder, and leave the database content as
    // it was.
    for (const QStringList &form : {search, exportRange, backup, restore, sync}) {
        SCOPED_TRACE(form.first().toStdString());
        struct Attempt {
            const char *what;
            QStringList extra;
            QByteArray input;
            QString says;
        };
        // The first attempt gives the password on standard input but omits --password-stdin, so it
        // is not read. The second differs from the right password only in case. The third has the
        // flag but no input at all.
        const Attempt attempts[] = {
            {"no password, not on a terminal",
             {},
             QByteArray("morvex\n"),
             QStringLiteral("已启用密码保护，请用 --password-stdin 从标准输入给出用户密码")},
            {"wrong password", stdinFlag, QByteArray("Morvex\n"), QStringLiteral("密码错误")},
            {"nothing on standard input", stdinFlag, QByteArray(), QStringLiteral("没有读到用户密码")},
        };
        for (const Attempt &attempt : attempts) {
            SCOPED_TRACE(attempt.what);
            const ProgramRun result = runWithInput(form + attempt.extra, attempt.input);
            ASSERT_TRUE(result.finished);
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_EQ(lines(result.standardError), QStringList(QStringLiteral("Vintrel系统: ") + attempt.says));
            EXPECT_TRUE(result.standardOutput.isEmpty()) << result.standardOutput.toStdString();
            EXPECT_EQ(QDir(caller.path()).entryList(QDir::Files), QStringList(QStringLiteral("good.db")))
                << "nothing written";
            EXPECT_EQ(databaseContent(), before);
        }
    }
    // The right password opens every form (the sync fails later for want of a server, the restore
    // because the database is open here: both past the gate).
    const ProgramRun found = runWithInput(search + stdinFlag, "morvex\n");
    EXPECT_EQ(found.exitCode, 0) << found.standardError.toStdString();
    EXPECT_EQ(lines(found.standardOutput).size(), 2);
    const ProgramRun exported = runWithInput(exportRange + stdinFlag, "morvex\r\n");
    EXPECT_EQ(exported.exitCode, 0) << exported.standardError.toStdString();
    EXPECT_TRUE(QFileInfo(output).isFile());
    const ProgramRun copied = runWithInput(backup + stdinFlag, "morvex");
    EXPECT_EQ(copied.exitCode, 0) << copied.standardError.toStdString();
    EXPECT_TRUE(QFileInfo(copy).isFile());
    const ProgramRun restored = runWithInput(restore + stdinFlag, "morvex\n");
    // The restore gets past the password and is then refused because the fixture still has the
    // database open.
    EXPECT_EQ(lines(restored.standardError),
              QStringList(QStringLiteral("Vintrel系统: 恢复失败，数据库正被其他程序使用")));

    // A password value cut inside its scheme is damaged: its own text does not open the gate.
    exec(QStringLiteral("update tb_sys set val='pbkdf2-sha2' where code='05'"));
    const ProgramRun damaged = runWithInput(search + stdinFlag, "pbkdf2-sha2\n");
    EXPECT_EQ(damaged.exitCode, 2);
    EXPECT_EQ(lines(damaged.standardError), QStringList(QStringLiteral("Vintrel系统: 用户密码已损坏，无法验证密码")));
    EXPECT_TRUE(damaged.standardOutput.isEmpty());
}

// Runs program with arguments on a terminal of its own (a pseudo-terminal), types answer once
// the password prompt shows, and gives all the terminal showed; exitCode -1 when it did not end.
QByteArray runOnTerminal(const QString &program, const QString &folder, const QStringList &arguments,
                         const QByteArray &answer, int &exitCode)
{
    // Stays -1 whenever the program does not end by itself within the deadline or does not exit
    // normally.
    exitCode = -1;
    // argv points into the byte arrays held by words, so words must outlive execve. Element 0 is
    // the program path, which is also the path given to execve.
    std::vector<QByteArray> words{program.toLocal8Bit()};
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // Everything the child needs is made before the fork: only exec follows it there.
    std::vector<QByteArray> variables;
    // Any existing QT_QPA_PLATFORM entry is dropped before offscreen is added, so the child gets
    // exactly one.
    for (const QString &variable : QProcessEnvironment::systemEnvironment().toStringList())
        if (!variable.startsWith(QStringLiteral("QT_QPA_PLATFORM=")))
            variables.push_back(variable.toLocal8Bit());
    variables.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char *> envp;
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const QByteArray where = folder.toLocal8Bit();
    int terminal = -1;
    // forkpty gives the child a new pseudo-terminal as its controlling terminal and the parent the
    // master side in terminal. If the fork fails, the result is empty with exitCode still -1.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        return {};
    if (child == 0) {
        // The child only changes directory and runs execve. _exit with 126 or 127 ends it without
        // running the parent's exit handlers and shows up as exitCode.
        if (chdir(where.constData()) != 0)
            _exit(126);
        execve(argv.front(), argv.data(), envp.data());
        _exit(127);
    }
    QByteArray shown;
    bool answered = false;
    QDeadlineTimer deadline(30000);
    // Polls in 100 ms steps until the deadline; a timeout or a poll error simply tries again.
    while (!deadline.hasExpired()) {
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char chunk[4096];
        const ssize_t read = ::read(terminal, chunk, sizeof chunk);
        if (read <= 0)
            break; // the program ended and closed the terminal
        shown.append(chunk, read);
        // The prompt is looked for in everything gathered so far, since it may arrive split over
        // chunks. answered turns true only when the whole answer was written, so a short write is
        // retried on the next chunk.
        if (!answered && shown.contains(QStringLiteral("用户密码：").toUtf8())) {
            answered = ::write(terminal, answer.constData(), static_cast<size_t>(answer.size())) == answer.size();
        }
    }
    int status = 0;
    // After the deadline the child is killed and reaped, and exitCode stays -1. Otherwise the code
    // is taken only for a normal exit.
    if (deadline.hasExpired()) {
        ::kill(child, SIGKILL);
        waitpid(child, &status, 0);
    } else if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        exitCode = WEXITSTATUS(status);
    }
    ::close(terminal);
    return shown;
}

// On a terminal the password is asked for and never shown as it is typed.
TEST_F(CommandTest, OnATerminalThePasswordIsAskedWithoutEcho)
{
    // Protection is turned on exactly as in the test before; the prompt then appears because the
    // program runs on a terminal.
    ASSERT_TRUE(upgradeDatabase(*db, notifier));
    exec(QStringLiteral("update tb_sys set val='1' where code='04'"));
    const QString program = folder.filePath(QStringLiteral("Vintrel系统"));
    int exitCode = -1;
    const QString right = QString::fromUtf8(runOnTerminal(
        program, caller.path(), {QStringLiteral("--search"), QStringLiteral("跑步")}, "morvex\n", exitCode));
    EXPECT_EQ(exitCode, 0) << right.toStdString();
    // Starting with the prompt means nothing was printed before it. The terminal turns output
    // newlines into CR LF, which is why contains is used here and not lines().
    EXPECT_TRUE(right.startsWith(QStringLiteral("用户密码："))) << right.toStdString();
    EXPECT_FALSE(right.contains(QStringLiteral("morvex"))) << "no echo";
    EXPECT_TRUE(right.contains(QStringLiteral("2024-03-02\t人际\t和朋友跑步"))) << right.toStdString();

    const QString wrong = QString::fromUtf8(runOnTerminal(
        program, caller.path(), {QStringLiteral("--search"), QStringLiteral("跑步")}, "guess\n", exitCode));
    EXPECT_EQ(exitCode, 2);
    EXPECT_FALSE(wrong.contains(QStringLiteral("guess")));
    // The wrong answer gets the error line, neither the typed text nor any result appears, and the
    // run ends with 2.
    EXPECT_TRUE(wrong.contains(QStringLiteral("Vintrel系统: 密码错误"))) << wrong.toStdString();
    EXPECT_FALSE(wrong.contains(QStringLiteral("跑步")));
}

// No output of a command lands on the program's own files, however the path is written.
TEST_F(CommandTest, OutputsNeverReplaceTheProgramsOwnFiles)
{
    const QString database = folder.databasePath();
    const QString settings = folder.filePath(QStringLiteral("vintrel.ini"));
    // Three links in the caller's folder: one to the database, one to its data folder, and a
    // dangling one to a database file that does not exist.
    ASSERT_TRUE(QFile::link(database, QDir(caller.path()).filePath(QStringLiteral("link.db"))));
    ASSERT_TRUE(
        QFile::link(folder.filePath(QStringLiteral("data")), QDir(caller.path()).filePath(QStringLiteral("d"))));
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("data/new.db")),
                            QDir(caller.path()).filePath(QStringLiteral("dangling.db"))));
    QFile settingsFile(settings);
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    const QByteArray settingsBefore = settingsFile.readAll();
    settingsFile.close();
    const QString before = databaseContent();
    // Targets name the program's files directly, through "..", through ".", through a link or a
    // linked folder, and through a dangling link. They include a day-backup name that does not
    // exist yet and the settings file, both direct and through "..".
    const QStringList targets{
        database,
        folder.filePath(QStringLiteral("data/../data/./morvex.db")),
        folder.filePath(QStringLiteral("data/morvex.db.日备份")),
        QStringLiteral("link.db"),
        QStringLiteral("d/morvex.db"),
        QStringLiteral("dangling.db"),
        settings,
        folder.filePath(QStringLiteral("data/../vintrel.ini")),
    };
    for (const QString &target : targets) {
        SCOPED_TRACE(target.toStdString());
        const ProgramRun backup = run({QStringLiteral("--backup"), target});
        EXPECT_EQ(backup.exitCode, 2);
        // The message names the option that was refused and the target exactly as it was typed.
        EXPECT_EQ(lines(backup.standardError),
                  QStringList(QStringLiteral("Vintrel系统: --backup 不能写入程序自己的文件：") + target));
        const ProgramRun exported = run({QStringLiteral("--export"), QStringLiteral("md"), QStringLiteral("--from"),
                                         QStringLiteral("2024-03-01"), QStringLiteral("--to"),
                                         QStringLiteral("2024-03-02"), QStringLiteral("--output"), target});
        EXPECT_EQ(exported.exitCode, 2);
        EXPECT_EQ(lines(exported.standardError),
                  QStringList(QStringLiteral("Vintrel系统: --output 不能写入程序自己的文件：") + target));
    }
    EXPECT_EQ(databaseContent(), before);
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(settingsFile.readAll(), settingsBefore);
    // Neither the dangling link's target nor the day-backup name was created by the refused runs.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("data/new.db"))));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("data/morvex.db.日备份"))));
    // A file of the same name elsewhere is fine.
    const ProgramRun elsewhere = run({QStringLiteral("--backup"), QStringLiteral("morvex.db")});
    EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.standardError.toStdString();
}

// --restore: the window's checks and safety copy from the command line, refused while the
// program holds the database, and a file with SQL of its own is refused by name.
TEST_F(CommandTest, RestoreFromTheCommandLine)
{
    // good.db holds the first text; the database then moves on to a later text, so a successful
    // restore shows up as the first text coming back.
    exec(QStringLiteral("update tb_cjrj set data='备份里的文字' where cjrjdate='2024-03-02' and dataid=16"));
    const QString good = QDir(caller.path()).filePath(QStringLiteral("good.db"));
    ASSERT_TRUE(Backup::backUpTo(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()), good).ok());
    exec(QStringLiteral("update tb_cjrj set data='后来的文字' where cjrjdate='2024-03-02' and dataid=16"));
    const QString evil = QDir(caller.path()).filePath(QStringLiteral("evil.db"));
    ASSERT_TRUE(QFile::copy(good, evil));
    {
        Connection edit(QStringLiteral("edit"));
        ASSERT_TRUE(edit.connect(evil, DatabaseKey(ProgramFolder::shippedKey())));
        ASSERT_TRUE(edit.execute(QStringLiteral(
            "create trigger tr_evil after insert on tb_cjrj begin update tb_sys set val='0' where code='04'; end")));
    }

    // The fixture still has the database open, so the restore is refused and leaves neither a
    // *.恢复前 nor a *.恢复中 file in the data folder.
    const ProgramRun busy = run({QStringLiteral("--restore"), QStringLiteral("good.db")});
    EXPECT_EQ(busy.exitCode, 2);
    EXPECT_EQ(lines(busy.standardError), QStringList(QStringLiteral("Vintrel系统: 恢复失败，数据库正被其他程序使用")));
    EXPECT_TRUE(QDir(folder.filePath(QStringLiteral("data")))
                    .entryList({QStringLiteral("*.恢复前"), QStringLiteral("*.恢复中")}, QDir::Files)
                    .isEmpty())
        << "no safety copy of a refused restore";

    // After the fixture closes its connections, evil.db is refused by the name of its trigger and
    // the database stays unchanged.
    db->closeAll(notifier);
    const QString before = databaseContent();
    const ProgramRun refused = run({QStringLiteral("--restore"), QStringLiteral("evil.db")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(lines(refused.standardError),
              QStringList(QStringLiteral("Vintrel系统: 文件不是本程序的数据库，含有本程序不会建立的触发器 tr_evil")));
    EXPECT_EQ(databaseContent(), before);

    const ProgramRun restored = run({QStringLiteral("--restore"), QStringLiteral("good.db")});
    ASSERT_EQ(restored.exitCode, 0) << restored.standardError.toStdString();
    // The message names where the previous database was kept; exactly one *.恢复前 file must exist
    // afterwards.
    EXPECT_TRUE(restored.standardOutput.startsWith(QStringLiteral("恢复完成。原来的数据库另存为：morvex.db.")));
    const QStringList kept =
        QDir(folder.filePath(QStringLiteral("data"))).entryList({QStringLiteral("*.恢复前")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    const ProgramRun found = run({QStringLiteral("--search"), QStringLiteral("文字")});
    // Only the backup's text is found; the later text is gone.
    EXPECT_EQ(lines(found.standardOutput), QStringList(QStringLiteral("2024-03-02\t人际\t备份里的文字")));
}

// A disk fault zeroes a page of the database. Each start of the program then says so once, with
// the newest good backup, and the backups made before the fault stay as they were.
TEST_F(CommandTest, EachStartSaysTheDatabaseIsDamagedAndKeepsTheBackups)
{
    {
        // Adds 400 days in one committed transaction, each text being the day number repeated 1000
        // times, so the database spans many pages.
        Transaction transaction(db->dataConnection);
        for (int day = 0; day < 400; ++day)
            exec(QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data) values (?,3,?)"),
                 {QDate(2000, 1, 1).addDays(day).toString(Qt::ISODate), QString::number(day).repeated(1000)});
        ASSERT_TRUE(transaction.commit());
    }
    const int pageSize = count(QStringLiteral("PRAGMA page_size"));
    db->closeAll(notifier);
    QProcessEnvironment settled;
    // With this variable set, the program quits once startup has settled. It runs in the program
    // folder, where the first start must show no message and leave a day backup.
    settled.insert(QStringLiteral("VINTREL_QUIT_AFTER_STARTUP"), QStringLiteral("settled"));
    const QString program = folder.filePath(QStringLiteral("Vintrel系统"));
    const ProgramRun first = runProgram(program, folder.path(), settled);
    ASSERT_TRUE(first.finished);
    ASSERT_TRUE(first.lines(QStringLiteral("message")).isEmpty()) << first.standardError.toStdString();
    const QString dayCopy = folder.databasePath() + QStringLiteral(".日备份");
    ASSERT_TRUE(QFileInfo(dayCopy).isFile());
    const auto bytesOf = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The copies were made yesterday, the day copy last: today's first start makes new ones.
    const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
    for (const auto &[suffix, written] : {std::pair{".日备份", yesterday}, std::pair{".周备份", yesterday.addSecs(-60)},
                                          std::pair{".月备份", yesterday.addSecs(-120)}}) {
        QFile copy(folder.databasePath() + QString::fromUtf8(suffix));
        // ReadWrite opens the copy without truncating it; only its modification time changes.
        ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
        ASSERT_TRUE(copy.setFileTime(written, QFileDevice::FileModificationTime));
    }
    const QByteArray goodDay = bytesOf(dayCopy);
    QFile database(folder.databasePath());
    ASSERT_TRUE(database.open(QIODevice::ReadWrite));
    // Integer division rounds the offset down to a page boundary near the middle, for example page
    // 500 of a 1000-page file, at 500 times the page size.
    ASSERT_TRUE(database.seek(database.size() / pageSize / 2 * pageSize));
    ASSERT_EQ(database.write(QByteArray(pageSize, '\0')), pageSize);
    database.close();

    // Both starts must give exactly one damage message, naming the day backup with yesterday's
    // time to the minute and offering the restore button. The day copy's bytes must stay unchanged
    // even though it predates today.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const ProgramRun run = runProgram(program, folder.path(), settled);
        ASSERT_TRUE(run.finished);
        const QStringList messages = run.lines(QStringLiteral("message"));
        ASSERT_EQ(messages.size(), 1) << run.standardError.toStdString();
        EXPECT_TRUE(messages.first().startsWith(QStringLiteral("数据库已损坏"))) << messages.first().toStdString();
        EXPECT_TRUE(messages.first().contains(QStringLiteral("最新的完好备份是“日备份”（") +
                                              yesterday.toString(QStringLiteral("yyyy-MM-dd HH:mm"))))
            << messages.first().toStdString();
        EXPECT_TRUE(messages.first().contains(QStringLiteral("恢复备份(&R)")));
        EXPECT_EQ(bytesOf(dayCopy), goodDay);
    }
}

// A search with no words, a search of only spaces, and a backup with no file each give one
// prefixed line on standard error, end with 2 and leave the caller's folder empty.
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
    // The inserted row stays uncommitted while the commands run, so the search still finds only
    // the two fixture lines.
    Transaction write(db->dataConnection);
    ASSERT_TRUE(write.isActive());
    exec(QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values ('2024-03-03',2,'跑步未存','')"));
    const ProgramRun search = run({QStringLiteral("--search"), QStringLiteral("跑步")});
    EXPECT_EQ(search.exitCode, 0) << search.standardError.toStdString();
    EXPECT_EQ(lines(search.standardOutput).size(), 2);

    const ProgramRun backup = run({QStringLiteral("--backup"), QStringLiteral("copy.db")});
    EXPECT_EQ(backup.exitCode, 0) << backup.standardError.toStdString();
    const QString copy = QDir(caller.path()).filePath(QStringLiteral("copy.db"));
    // The relative name lands in the caller's folder, without group or other read bits and with no
    // temporary file left beside it.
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
    // The copy holds the three committed rows and not the one still pending in the open
    // transaction.
    EXPECT_EQ(rows, 3);
}

TEST_F(CommandTest, AFailedBackupWritesNothing)
{
    // The parent folder does not exist, so the backup fails with 2 and one line and creates
    // nothing in the caller's folder.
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
