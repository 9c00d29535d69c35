// Exports on a real encrypted database, read back the way another program would read them.
#include "backup/backup.h"
#include "diary/diary_items.h"
#include "export/export_pdf.h"
#include "store/connection.h"
#include "support/database_fixture.h"
#include "support/run_program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>

namespace {

using DayItem = QPair<QString, int>; // day, item

// Returns the placeholder "<missing>" when the file can't be opened, so a test comparing contents
// fails with that readable value in its output instead of stopping.
QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(file.readAll());
}

// Reads an exported Markdown diary back through the program's own reader: the texts by day and
// item, and the item order of each day.
QMap<DayItem, QString> parseMarkdown(const QString &markdown, QMap<QString, QVector<int>> *order = nullptr)
{
    // Keyed by day text and item number; a second text under the same key replaces the first, so
    // comparing against stored() also catches a duplicated item only through the order map.
    QMap<DayItem, QString> texts;
    for (const ExportRules::MarkdownDay &day : ExportRules::readMarkdownDiary(markdown)) {
        for (const auto &[item, text] : day.items) {
            texts.insert({ExportRules::dayText(day.day), item}, text);
            // The order map is optional; when given, it gets the items of each day in the sequence
            // the file lists them, which is how the page-order test sees the output order.
            if (order)
                (*order)[ExportRules::dayText(day.day)].append(item);
        }
    }
    return texts;
}

// The pages of a PDF as pdftotext reads them (without -layout: one line of text a drawn line).
QStringList pdfPages(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // Waits at most 60 seconds; output of a process still running then is read as far as it got,
    // and the checks on it fail.
    process.waitForFinished(60000);
    // pdftotext ends every page with a form feed, so splitting leaves one empty piece after the
    // last page, which the next step drops so the page count is right.
    QStringList pages = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

class ExportTest : public DatabaseTest
{
protected:
    // The base fixture runs first so the database and its connection exist before rows are added.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // Every stored item of one day, in save order (not the page's), and awkward texts.
        for (int item = 1; item <= 22; ++item)
            addDay(QStringLiteral("2024-02-29"), item, QStringLiteral("第%1项").arg(item));
        // CRLF line ends and two trailing line breaks, plus an emoji, to check how line breaks and
        // non-BMP characters come through each format.
        addDay(QStringLiteral("2024-03-01"), 5, QStringLiteral("1. 写报告 OK\r\n2. 跑步😀\r\n\r\n"));
        // A heading marker and backtick runs that a Markdown export must not let turn into a
        // heading or a code fence.
        addDay(QStringLiteral("2024-03-01"), 1, QStringLiteral("# 不是标题\r\n```\r\n代码``块\r\n````"));
        // Leading and trailing spaces, an HTML entity, quotes and a comma, which HTML and CSV
        // writers must escape or quote.
        addDay(QStringLiteral("2024-03-01"), 16, QStringLiteral("  前后有空格  \r\n<b>&amp;</b> \"引号\", 逗号"));
        // A character outside the BMP, stored as a surrogate pair in a QString.
        addDay(QStringLiteral("2024-04-02"), 7, QStringLiteral("𠀀 outside the BMP\r\n"));
        // One day after the range end (to is 2024-04-30), so no export may contain this text.
        addDay(QStringLiteral("2024-05-01"), 7, QStringLiteral("range end excluded"));
        // One day before the range start (from is 2024-02-29).
        addDay(QStringLiteral("2024-02-28"), 7, QStringLiteral("range start excluded"));
        // Texts that mean something to Markdown, HTML or a notes program, and a habit.
        addDay(QStringLiteral("2024-03-02"), 1,
               QStringLiteral("<img src=x onerror=alert(1)> [链接](javascript:alert(1)) #标签 **粗** _斜_ `码` "
                              "~~删~~ $x$ ==亮== %%注%% | a | b | 50% a=b"));
        // Every line starts with something Markdown reads as a list, quote, rule, heading
        // underline or indented code.
        addDay(QStringLiteral("2024-03-02"), 2,
               QStringLiteral("- 不是列表\r\n+ 也不是\r\n1. 不是编号\r\n2) 也不是\r\n> 不是引用\r\n---\r\n===\r\n"
                              "    四个空格\r\n\t制表\r\n尾随空格  "));
        // Backslashes and entity text that a Markdown writer must escape, then two empty lines
        // kept as they are.
        addDay(QStringLiteral("2024-03-02"), 3,
               QStringLiteral("\\反斜杠\\ &amp; &#32; &lt;\r\n\r\n\r\n上面两行空行\r\n"));
        // A lone LF and a lone CR, which each export must treat as separate line breaks.
        addDay(QStringLiteral("2024-03-02"), 4, QStringLiteral("单独的\n换行和\r回车"));
        // Item 11 stores a number, a dot, then the name; the exports are expected to show only the
        // part after the dot, and the number nowhere.
        addDay(QStringLiteral("2024-03-02"), 11, QStringLiteral("5259.晨跑"));
        addDay(QStringLiteral("2024-03-02"), 12, QStringLiteral("已执行"));
    }
    // Values are bound, not spliced into the SQL, so the awkward texts reach the table unchanged;
    // opertime is fixed because no test reads it.
    void addDay(const QString &day, int item, const QString &text)
    {
        exec(QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values (?,?,?,'2024-01-01')"),
             {day, item, text});
    }
    // Builds the expected result straight from the table, inclusive of both end days, passed
    // through shownItemText so it matches what exports show rather than what is stored.
    QMap<DayItem, QString> stored(const QString &from, const QString &to)
    {
        Recordset rs(db->dataConnection);
        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
        // void.
        EXPECT_TRUE(rs.open(QStringLiteral("select cjrjdate,dataid,data from tb_cjrj where cjrjdate between ? and ?"),
                            {from, to}));
        QMap<DayItem, QString> texts;
        for (; !rs.atEnd(); rs.next()) {
            QString day;
            int item = 0;
            QString text;
            rs.readText(0, day);
            rs.readInt(1, item);
            rs.readText(2, text);
            // Item number and raw text both go to shownItemText, so the shown form can depend on
            // the item (as item 11's does).
            texts.insert({day, item}, ExportRules::shownItemText(item, text));
        }
        return texts;
    }
    // Every output goes into the temporary folder, which QTemporaryDir removes when the fixture is
    // destroyed.
    QString out(const QString &name) const { return dir.filePath(name); }

    // Range used by most tests: starts on a leap day and ends on the last day of April, leaving
    // out the 02-28 and 05-01 rows.
    const QDate from{2024, 2, 29};
    const QDate to{2024, 4, 30};
    QTemporaryDir dir;
};

TEST_F(ExportTest, MarkdownReadsBackAsTheStoredTextsInThePageOrder)
{
    ASSERT_TRUE(
        Export::exportDiary(db->dataConnection, Export::Format::Markdown, from, to, out(QStringLiteral("d.md"))).ok());
    QMap<QString, QVector<int>> order;
    const QMap<DayItem, QString> texts = parseMarkdown(readFile(out(QStringLiteral("d.md"))), &order);
    // Every stored text in the range must read back exactly, after the reader undoes the export's
    // escaping.
    EXPECT_EQ(texts, stored(QStringLiteral("2024-02-29"), QStringLiteral("2024-04-30")));
    // Saved in order 1 to 22, written in the page's order: 17 and 18 after 4, and 19 to 22 after
    // 12.
    EXPECT_EQ(order.value(QStringLiteral("2024-02-29")),
              (QVector<int>{1, 2, 3, 4, 17, 18, 5, 6, 7, 8, 9, 10, 11, 12, 19, 20, 21, 22, 13, 14, 15, 16}));
    // Saved as 5, 1, 16, but written as 1, 5, 16.
    EXPECT_EQ(order.value(QStringLiteral("2024-03-01")), (QVector<int>{1, 5, 16}));
    // The exported file must be readable by its owner only: no group or other read bit.
    EXPECT_EQ(QFileInfo(out(QStringLiteral("d.md"))).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              0);
}

// What a viewer shows: the day with its weekday and the item words as headings, every stored line
// as a line of text (LF), no fence, no HTML, no habit id, and no line a viewer would take for a
// list, a quote, a rule, a heading underline or code.
TEST_F(ExportTest, MarkdownReadsWellInAViewer)
{
    ASSERT_TRUE(
        Export::exportDiary(db->dataConnection, Export::Format::Markdown, from, to, out(QStringLiteral("d.md"))).ok());
    const QString markdown = readFile(out(QStringLiteral("d.md")));
    // The title line carries the whole range, with a dash between the two dates.
    EXPECT_TRUE(markdown.startsWith(QStringLiteral("# 晨间日记 2024-02-29 — 2024-04-30\n")));
    // Day headings carry the weekday; 2024-03-01 was a Friday.
    EXPECT_TRUE(markdown.contains(QStringLiteral("\n\n## 2024-03-01 星期五\n\n### 成功三事\n\n")));
    // The stored text ends in two line breaks: two empty lines, then the blank line before the next heading.
    EXPECT_TRUE(markdown.contains(QStringLiteral("\n\n### 今日计划\n\n1\\. 写报告 OK\n2\\. 跑步😀\n\n\n\n### ")))
        << markdown.toStdString();
    // Item 11 appears under its habit heading with only the text after the dot.
    EXPECT_TRUE(markdown.contains(QStringLiteral("\n### 习惯名称1\n\n晨跑\n")));
    EXPECT_FALSE(markdown.contains(QStringLiteral("5259")));
    // Every CR, alone or in CRLF, becomes LF.
    EXPECT_FALSE(markdown.contains(QLatin1Char('\r')));
    // No '<' survives, so no stored text can open an HTML tag in a viewer; it is written as &lt;
    // instead.
    EXPECT_FALSE(markdown.contains(QLatin1Char('<')));
    EXPECT_FALSE(markdown.contains(QStringLiteral("```")));
    // Escaping depends on context: doubled marks such as == and %% get backslashes, while the lone
    // % in 50% and the = in a=b are left as they are.
    EXPECT_TRUE(markdown.contains(QStringLiteral("&lt;img src=x onerror=alert(1)&gt; \\[链接\\](javascript:alert(1)) "
                                                 "\\#标签 \\*\\*粗\\*\\* \\_斜\\_ \\`码\\` \\~\\~删\\~\\~ "
                                                 "\\$x\\$ \\=\\=亮\\=\\= \\%\\%注\\%\\% \\| a \\| b \\| 50% a=b")))
        << markdown.toStdString();
    // Matches lines starting with -, +, >, =, |, a tab or space, a number with . or ), a #
    // followed by something other than # or space (a tag), or a backtick; "# " and "## " headings
    // and empty lines don't match.
    static const QRegularExpression active(QStringLiteral("^([-+>=|\\t ]|\\d+[.)]|#[^# ]|`)"));
    for (const QString &line : markdown.split(QLatin1Char('\n')))
        EXPECT_FALSE(active.match(line).hasMatch()) << line.toStdString();
}

// The day files of a notes program's journal folder: one a day, named by the date, each read back
// as the day's stored texts.
TEST_F(ExportTest, DayFilesHoldOneDayEach)
{
    ASSERT_TRUE(Export::exportDiaryDays(db->dataConnection, from, to, dir.path()).ok());
    // Sorted by name, which for ISO date names is date order.
    const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    // Only days with rows in the range get a file; the out-of-range days get none, and days
    // without rows are skipped.
    EXPECT_EQ(files, (QStringList{QStringLiteral("2024-02-29.md"), QStringLiteral("2024-03-01.md"),
                                  QStringLiteral("2024-03-02.md"), QStringLiteral("2024-04-02.md")}));
    QMap<DayItem, QString> texts;
    for (const QString &file : files) {
        const QString markdown = readFile(out(file));
        // Each file opens with its own date and weekday as the only first-level heading.
        EXPECT_TRUE(markdown.startsWith(QStringLiteral("# ") + file.left(10) + QLatin1Char(' ') +
                                        ExportRules::weekdayName(QDate::fromString(file.left(10), Qt::ISODate)) +
                                        QLatin1Char('\n')))
            << markdown.toStdString();
        // Merges each day's texts; the keys hold the day, so files can't overwrite each other's
        // entries.
        texts.insert(parseMarkdown(markdown));
    }
    EXPECT_EQ(texts, stored(QStringLiteral("2024-02-29"), QStringLiteral("2024-04-30")));
    // A folder that doesn't exist is an error; the export doesn't create it.
    EXPECT_FALSE(Export::exportDiaryDays(db->dataConnection, from, to, out(QStringLiteral("missing"))).ok());
}

TEST_F(ExportTest, HtmlHasTheHeadingsAndEscapedTexts)
{
    ASSERT_TRUE(
        Export::exportDiary(db->dataConnection, Export::Format::Html, from, to, out(QStringLiteral("d.html"))).ok());
    const QString html = readFile(out(QStringLiteral("d.html")));
    // HTML lines end with CRLF, and the day heading is followed directly by the first item
    // heading.
    EXPECT_TRUE(html.contains(QStringLiteral("<h2>2024-03-01</h2>\r\n<h3>成功三事</h3>")));
    // The stored "&amp;" is escaped once more to "&amp;amp;", so a viewer shows the entity text
    // exactly as stored.
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;&amp;amp;&lt;/b&gt; &quot;引号&quot;, 逗号")));
    // A non-BMP character is written as the character itself, not as an entity.
    EXPECT_TRUE(html.contains(QStringLiteral("𠀀 outside the BMP")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;img src=x onerror=alert(1)&gt;")));
    EXPECT_FALSE(html.contains(QStringLiteral("excluded")));
    // The document is closed and ends with a CRLF.
    EXPECT_TRUE(html.endsWith(QStringLiteral("</html>\r\n")));
}

// Read back, the CSV holds the execution records up to today: today empty until ticked, the days
// to come left out, and a name a spreadsheet would run as a formula kept as text.
TEST_F(ExportTest, HabitCsvReadsBackAsTheExecutionRecords)
{
    // Adds a habit row whose last bound value is the record: one character per day counted from
    // the start date, '1' for done.
    const auto addHabit = [this](int id, const QString &name, const QString &start, const QString &record) {
        exec(QStringLiteral("insert into tb_plan (planid,planname,plancontent,timetypeid,targettypeid,pid,path,"
                            "startdate,state,pace,problem,solution,profit,method,opertime) values "
                            "(?,?,'',0,100,0,'0-x',?,'正常',0,'','','',?,'')"),
             {id, name, start, record});
    };
    // 93 days of record, all not done to begin with.
    QString march(93, QLatin1Char('0'));
    // Index 0 is the start date, 2024-03-01.
    march[0] = QLatin1Char('1');
    // Index 19 is 2024-03-20, the "today" passed below.
    march[19] = QLatin1Char('1');
    const QString formula = QStringLiteral("=HYPERLINK(\"http://x\",\"点\")");
    const QString command = QStringLiteral("-2+3+cmd|' /C calc'!A0");
    // A name with a comma, quotes, a CRLF and an emoji, to check CSV quoting.
    addHabit(20, QStringLiteral("早起, \"真的\"\r\n😀"), QStringLiteral("2024-03-01"), march);
    addHabit(21, QStringLiteral("读书"), QStringLiteral("2024-03-01"), QString(93, QLatin1Char('1')));
    // Starts in February, so 02-28 and 02-29 of the export range have records for it.
    addHabit(22, QStringLiteral("二月"), QStringLiteral("2024-02-01"), QString(93, QLatin1Char('1')));
    // Starts after today, so it produces no rows at all.
    addHabit(23, QStringLiteral("五月"), QStringLiteral("2024-05-01"), QString(93, QLatin1Char('1')));
    // A name starting with '=' and one starting with '-', which a spreadsheet would evaluate.
    addHabit(24, formula, QStringLiteral("2024-03-01"), QString(93, QLatin1Char('0')));
    addHabit(25, command, QStringLiteral("2024-03-01"), QString(93, QLatin1Char('0')));
    const QDate today(2024, 3, 20);
    // The range runs to May 31, but rows stop at today.
    ASSERT_TRUE(Export::exportHabits(db->dataConnection, QDate(2024, 2, 28), QDate(2024, 5, 31), today,
                                     out(QStringLiteral("h.csv")))
                    .ok());
    const QString csv = readFile(out(QStringLiteral("h.csv")));
    // Checks the raw text: the awkward name is quoted, inner quotes are doubled, and rows end with
    // CRLF.
    EXPECT_TRUE(csv.contains(QStringLiteral("2024-03-01,\"早起, \"\"真的\"\"\r\n😀\",1\r\n")));
    const QVector<QStringList> rows = ExportRules::parseCsv(csv);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first(), (QStringList{QStringLiteral("日期"), QStringLiteral("习惯"), QStringLiteral("完成")}));
    QVector<QStringList> expected;
    // Only the February habit has rows before March 1.
    for (const int day : {28, 29})
        expected << QStringList{QStringLiteral("2024-02-%1").arg(day), QStringLiteral("二月"), QStringLiteral("1")};
    for (int day = 1; day <= 20; ++day) {
        const QString date = QStringLiteral("2024-03-%1").arg(day, 2, 10, QLatin1Char('0'));
        // On today a habit not yet done has an empty cell; earlier days show 0.
        const QString missed = day == 20 ? QString() : QStringLiteral("0");
        // The first habit's record has '1' only at March 1 and March 20.
        expected << QStringList{date, QStringLiteral("早起, \"真的\"\r\n😀"),
                                day == 1 || day == 20 ? QStringLiteral("1") : QStringLiteral("0")};
        expected << QStringList{date, QStringLiteral("读书"), QStringLiteral("1")};
        // The formula name comes back with a leading apostrophe, so it stays text.
        expected << QStringList{date, QLatin1Char('\'') + formula, missed};
        expected << QStringList{date, QLatin1Char('\'') + command, missed};
    }
    // Rows come ordered by date, then by habit in id order, and none after today.
    EXPECT_EQ(rows.mid(1), expected);
}

// Every cell a spreadsheet would run (=, +, -, @, a tab or a CR first) starts with "'"; the
// rest are as given.
TEST(CsvFieldTest, FormulaCellsAreKeptAsText)
{
    const QPair<QString, QString> cases[] = {
        {QStringLiteral("=1+2"), QStringLiteral("'=1+2")},
        {QStringLiteral("+1"), QStringLiteral("'+1")},
        {QStringLiteral("-2+3+cmd|' /C calc'!A0"), QStringLiteral("'-2+3+cmd|' /C calc'!A0")},
        {QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
        {QStringLiteral("\t=1"), QStringLiteral("'\t=1")},
        {QStringLiteral("\r=1"), QStringLiteral("\"'\r=1\"")},
        {QStringLiteral("a=1"), QStringLiteral("a=1")},
        {QStringLiteral("2024-03-01"), QStringLiteral("2024-03-01")},
        {QString(), QString()},
    };
    for (const auto &[field, written] : cases)
        EXPECT_EQ(ExportRules::csvField(field), written) << field.toStdString();
}

TEST_F(ExportTest, GoalTreeIsNestedByPathWithTheNamesEscaped)
{
    // Plans 8 and 10 sit under 7 by path; plan 9 has targettypeid 100, the value the habit rows
    // above use.
    exec(QStringLiteral("insert into tb_plan (planid,planname,timetypeid,targettypeid,pid,path,state,pace) values "
                        "(7,'健康一生',1,6,0,'0-07','正常',0.25),(8,'十年跑马',2,6,7,'0-07-08','完成',1),"
                        "(9,'习惯',0,100,0,'0-09','正常',0),"
                        "(10,'<img src=x onerror=alert(1)> [点](javascript:alert(1))',3,6,7,'0-07-10','正常',0)"));
    ASSERT_TRUE(Export::exportGoalTree(db->dataConnection, out(QStringLiteral("t.md"))).ok());
    // Children are indented two spaces under their parent; each line carries a label that depends
    // on timetypeid, then the id and name, then state and pace as a percent (0.25 gives 25%); plan
    // 9 doesn't appear.
    EXPECT_EQ(readFile(out(QStringLiteral("t.md"))),
              QStringLiteral(
                  "# 目标树\n\n- 终极目标 7.健康一生（正常，25%）\n  - 10年目标 8.十年跑马（完成，100%）\n"
                  "  - 5年目标 10.&lt;img src=x onerror=alert(1)&gt; \\[点\\](javascript:alert(1))（正常，0%）\n"));
}

// A cancel or a failure leaves no file: neither a half-written one nor a temporary; a file that
// was there stays as it was.
TEST_F(ExportTest, ACancelledExportLeavesNothing)
{
    // A file already at the target name, which a cancelled export must leave untouched.
    QFile earlier(out(QStringLiteral("earlier.md")));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    for (const QString &name : {QStringLiteral("new.md"), QStringLiteral("earlier.md")}) {
        for (const Export::Format format : {Export::Format::Markdown, Export::Format::Html, Export::Format::Pdf}) {
            int steps = 0;
            // Returns false on its second call (steps becomes 2), which cancels the export partway
            // through; the export reports three steps for this range.
            const Export::Progress cancelAtSecond = [&steps](int, int total) {
                EXPECT_EQ(total, 3);
                return ++steps < 2;
            };
            const StoreStatus status =
                format == Export::Format::Pdf
                    ? Export::exportDiaryPdf(db->dataConnection, from, to, out(name), cancelAtSecond)
                    : Export::exportDiary(db->dataConnection, format, from, to, out(name), cancelAtSecond);
            ASSERT_FALSE(status.ok());
            // A cancel must come back as the cancel message, not as a generic write failure.
            EXPECT_EQ(status.failure().text(), Export::cancelledText());
        }
        int steps = 0;
        // The habit export is cancelled the same way, with today set to the range end; only its
        // failure is checked.
        EXPECT_FALSE(Export::exportHabits(db->dataConnection, from, to, to, out(name), [&steps](int, int) {
                         return ++steps < 2;
                     }).ok());
    }
    // No partial output and no temporary file remain next to the original file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList(QStringLiteral("earlier.md")));
    EXPECT_EQ(readFile(out(QStringLiteral("earlier.md"))), QStringLiteral("earlier"));
    // A target inside a folder that doesn't exist fails rather than creating the folder.
    EXPECT_FALSE(Export::exportDiary(db->dataConnection, Export::Format::Markdown, from, to,
                                     out(QStringLiteral("no/such/folder.md")))
                     .ok());
}

// Limits the size of any file this process writes, as a full disk would; writes past it fail
// (EFBIG) instead of ending the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The default action for SIGXFSZ ends the process; ignoring it turns a write past the
        // limit into a failed write.
        std::signal(SIGXFSZ, SIG_IGN);
        // Keeps the current limits so the destructor can restore them.
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // Only the soft limit changes; the hard limit stays, so the old soft limit can be set
        // back.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restored when the object leaves scope, so later writes in this process aren't limited.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &previous_); }

private:
    rlimit previous_{};
};

// On a full disk every export and the backup fail with a message, and leave nothing behind: a
// file that was there stays as it was.
TEST_F(ExportTest, AFullDiskLeavesNothingBehind)
{
    // 300000 three-byte UTF-8 characters, far more than the 64 KiB limit, so every export of this
    // range exceeds it.
    addDay(QStringLiteral("2024-03-05"), 14, QString(300000, QChar(u'梦')));
    QFile earlier(out(QStringLiteral("earlier.md")));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    QStringList failures;
    {
        // The braces end the limit before the checks below and before any later test.
        const FileSizeLimit limit(64 * 1024);
        for (const QString &name : {QStringLiteral("new.md"), QStringLiteral("earlier.md")}) {
            const StoreStatus markdown =
                Export::exportDiary(db->dataConnection, Export::Format::Markdown, from, to, out(name));
            const StoreStatus html = Export::exportDiary(db->dataConnection, Export::Format::Html, from, to, out(name));
            const StoreStatus pdf = Export::exportDiaryPdf(db->dataConnection, from, to, out(name));
            // The backup is written to the same names, under the same limit as the exports.
            const StoreStatus backup =
                Backup::backUpTo(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()), out(name));
            for (const StoreStatus *status : {&markdown, &html, &pdf, &backup})
                failures << (status->ok() ? QStringLiteral("written") : status->failure().text().left(2));
        }
    }
    // For both a new and an existing target, the three exports give the write-failure message and
    // the backup its own.
    EXPECT_EQ(failures, QStringList({QStringLiteral("写文"), QStringLiteral("写文"), QStringLiteral("写文"),
                                     QStringLiteral("备份"), QStringLiteral("写文"), QStringLiteral("写文"),
                                     QStringLiteral("写文"), QStringLiteral("备份")}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList(QStringLiteral("earlier.md")));
    EXPECT_EQ(readFile(out(QStringLiteral("earlier.md"))), QStringLiteral("earlier"));
}

// Returns only standard output; the process gets at most 60 seconds.
QString runTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST_F(ExportTest, PdfHasItsFontAndItsTextExtractsBackALineAStoredLine)
{
    ASSERT_TRUE(Export::exportDiaryPdf(db->dataConnection, from, to, out(QStringLiteral("d.pdf"))).ok());
    const QString pdf = out(QStringLiteral("d.pdf"));
    // pdffonts lists each font in the file, one per line, after two header lines.
    const QString fonts = runTool(QStringLiteral("pdffonts"), {pdf});
    EXPECT_TRUE(fonts.contains(QStringLiteral("WenQuanYi"))) << fonts.toStdString();
    // Skips the column header and its dashed rule.
    for (const QString &line : fonts.split(QLatin1Char('\n')).mid(2)) {
        if (!line.trimmed().isEmpty()) {
            // The last five columns are emb, sub, uni, object and generation numbers; the first
            // must be "yes", so every font is embedded.
            EXPECT_TRUE(line.contains(
                QRegularExpression(QStringLiteral("\\byes\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$"))))
                << "embedded: " << line.toStdString();
        }
    }
    // Characters outside the BMP (the emoji) are drawn with an embedded font, but Qt's PDF writer
    // maps them to no text, so only the rest is read back.
    const QStringList pages = pdfPages(pdf);
    // Joined with form feeds, so an expected string can't match across a page break.
    const QString text = pages.join(QLatin1Char('\f'));
    // The PDF shows texts as stored: no Markdown backslashes, no entity escaping, and a lone CR as
    // a line break.
    for (const QString &expected :
         {QStringLiteral("2024-02-29 星期四"), QStringLiteral("第22项"), QStringLiteral("今日计划"),
          QStringLiteral("1. 写报告 OK\n2. 跑步"), QStringLiteral("前后有空格"), QStringLiteral("<b>&amp;</b>"),
          QStringLiteral("2024-04-02 星期二"), QStringLiteral("人际"), QStringLiteral("<img src=x onerror=alert(1)>"),
          QStringLiteral("- 不是列表\n+ 也不是\n1. 不是编号\n2) 也不是\n> 不是引用\n"),
          QStringLiteral("\\反斜杠\\ &amp; &#32; &lt;\n"), QStringLiteral("单独的\n换行和\n回车"),
          QStringLiteral("晨跑")}) {
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    }
    EXPECT_FALSE(text.contains(QStringLiteral("excluded")));
    EXPECT_FALSE(text.contains(QStringLiteral("5259")));
    // Each month from a page of its own; every page numbered at its foot.
    for (int i = 0; i < pages.size(); ++i)
        EXPECT_TRUE(pages.at(i).contains(QStringLiteral("第%1页").arg(i + 1))) << pages.at(i).toStdString();
    // The first row of March and of April must each begin a page, not follow the previous month on
    // one.
    for (const QString &day : {QStringLiteral("2024-03-01 星期五"), QStringLiteral("2024-04-02 星期二")}) {
        const auto page =
            std::find_if(pages.begin(), pages.end(), [&day](const QString &p) { return p.contains(day); });
        ASSERT_NE(page, pages.end());
        // The day heading is the first text on that page.
        EXPECT_TRUE(page->startsWith(day)) << page->toStdString();
    }
}

// A month of full days: about as many pages as its lines fill (one line a stored line), a day
// that goes on to the next page named at that page's top, and no heading left alone at a foot.
TEST_F(ExportTest, PdfOfAMonthFillsItsPagesAndNamesTheDayOnContinuedPages)
{
    // Removes the fixture's rows so only the January month below is exported.
    exec(QStringLiteral("delete from tb_cjrj"));
    QStringList allLines;
    for (int day = 1; day <= 31; ++day) {
        QStringList lines;
        for (int line = 1; line <= 20; ++line)
            lines << QStringLiteral("%1日第%2件 跑步五公里").arg(day).arg(line);
        // Twenty lines a day in item 5, joined with CRLF as the page would store them.
        addDay(QStringLiteral("2024-01-%1").arg(day, 2, 10, QLatin1Char('0')), 5, lines.join(QStringLiteral("\r\n")));
        addDay(QStringLiteral("2024-01-%1").arg(day, 2, 10, QLatin1Char('0')), 7, QStringLiteral("%1日读书").arg(day));
        // Expected content in page order: each day's item 5 lines, then its item 7 line.
        allLines << lines << QStringLiteral("%1日读书").arg(day);
    }
    ASSERT_TRUE(
        Export::exportDiaryPdf(db->dataConnection, QDate(2024, 1, 1), QDate(2024, 1, 31), out(QStringLiteral("m.pdf")))
            .ok());
    const QStringList pages = pdfPages(out(QStringLiteral("m.pdf")));
    // 651 lines of text, 62 item headings and 31 day headings: 13 full pages of about 55 lines.
    // (A doubled line break made twice as many.)
    EXPECT_GE(pages.size(), 12);
    // The upper bound catches a line break drawn as two lines.
    EXPECT_LE(pages.size(), 15);
    QStringList seen;
    QString lastDay;
    // A day heading is the whole line: the date and a weekday.
    static const QRegularExpression dayHeading(QStringLiteral("^2024-01-\\d\\d 星期.$"));
    for (int i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(QStringLiteral("page %1").arg(i + 1).toStdString());
        // Empty lines are dropped, so only drawn text is compared.
        QStringList lines = pages.at(i).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Each page holds at least one line of content and the page number.
        ASSERT_GE(lines.size(), 2);
        // The last line is the page number.
        EXPECT_EQ(lines.takeLast(), QStringLiteral("第%1页").arg(i + 1));
        const QString &first = lines.first();
        // A page not starting with a day heading must start with the continued day's name and a
        // continuation mark, which is then left out of the content.
        if (i > 0 && !dayHeading.match(first).hasMatch()) {
            EXPECT_EQ(first, lastDay + QStringLiteral("（续）"));
            lines.removeFirst();
        }
        // The last line must not be a day heading or an item heading with its content on the next
        // page.
        const QString &foot = lines.last();
        EXPECT_FALSE(dayHeading.match(foot).hasMatch() || foot == QStringLiteral("今日计划") ||
                     foot == QStringLiteral("心情"))
            << foot.toStdString();
        // Headings and the title are set aside, so seen holds only stored lines.
        for (const QString &line : lines) {
            if (dayHeading.match(line).hasMatch())
                lastDay = line;
            else if (line != QStringLiteral("今日计划") && line != QStringLiteral("心情") &&
                     !line.startsWith(QStringLiteral("晨间日记")))
                seen << line;
        }
    }
    // Every stored line appears once, in order, across all pages.
    EXPECT_EQ(seen, allLines);
}

// The command-line form on the built program: what it writes is what the export writes.
TEST_F(ExportTest, TheCommandLineFormWritesTheExport)
{
    const QString program = QStringLiteral("Vintrel系统");
    // Copies the built program into the fixture's folder, so it runs there.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VINTREL_BUILT_PROGRAM_DIR "/") + program, folder.filePath(program)));
    const auto run = [&](const QStringList &arguments) {
        // Output names below are relative, and the test looks for them in dir.
        return runProgram(folder.filePath(program), dir.path(), {}, 60000, arguments);
    };
    for (const QString &format :
         {QStringLiteral("md"), QStringLiteral("html"), QStringLiteral("pdf"), QStringLiteral("csv")}) {
        SCOPED_TRACE(format.toStdString());
        const ProgramRun result =
            run({QStringLiteral("--export"), format, QStringLiteral("--from"), QStringLiteral("2024-02-29"),
                 QStringLiteral("--to"), QStringLiteral("2024-04-30"), QStringLiteral("--output"),
                 QStringLiteral("cli.") + format});
        // A successful run exits 0 and writes nothing to standard error.
        EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();
        EXPECT_GT(QFileInfo(out(QStringLiteral("cli.") + format)).size(), 0);
    }
    // The command-line Markdown reads back as the same texts as the stored rows.
    EXPECT_EQ(parseMarkdown(readFile(out(QStringLiteral("cli.md")))),
              stored(QStringLiteral("2024-02-29"), QStringLiteral("2024-04-30")));

    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    // In turn: an unknown format, a date that doesn't exist, a start after the end, no output, and
    // an output in a folder that doesn't exist.
    const QStringList bad[] = {
        {QStringLiteral("--export"), QStringLiteral("doc"), QStringLiteral("--from"), QStringLiteral("2024-01-01"),
         QStringLiteral("--to"), QStringLiteral("2024-01-02"), QStringLiteral("--output"), QStringLiteral("x")},
        {QStringLiteral("--export"), QStringLiteral("md"), QStringLiteral("--from"), QStringLiteral("2024-02-30"),
         QStringLiteral("--to"), QStringLiteral("2024-03-02"), QStringLiteral("--output"), QStringLiteral("x")},
        {QStringLiteral("--export"), QStringLiteral("md"), QStringLiteral("--from"), QStringLiteral("2024-03-02"),
         QStringLiteral("--to"), QStringLiteral("2024-03-01"), QStringLiteral("--output"), QStringLiteral("x")},
        {QStringLiteral("--export"), QStringLiteral("md"), QStringLiteral("--from"), QStringLiteral("2024-03-01"),
         QStringLiteral("--to"), QStringLiteral("2024-03-02")},
        {QStringLiteral("--export"), QStringLiteral("pdf"), QStringLiteral("--from"), QStringLiteral("2024-03-01"),
         QStringLiteral("--to"), QStringLiteral("2024-03-02"), QStringLiteral("--output"),
         QStringLiteral("missing/x.pdf")},
    };
    for (const QStringList &arguments : bad) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun result = run(arguments);
        // Each bad call exits with 2 and gives exactly one line of error.
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.standardError.count(QLatin1Char('\n')), 1) << result.standardError.toStdString();
    }
    // No bad call leaves a file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
}

} // namespace
