// The replacement scripts: the Windows batch text byte for byte, and the sh script really
// swapping a program here.
#include "common/files.h"
#include "common/textcodec.h"
#include "platform/replace.h"
#include "support/program_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

namespace {

// An ASSERT inside a void helper ends only the helper; the test records the failure and keeps
// running.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// running is the file name of the process to end, program is the name being installed, and
// expected is the whole batch text.
struct BatchCase {
    const char *running;
    const char *program;
    const char *expected; // UTF-8 text of the exact file
};

// Written out line by line as the file must read, so any change of a character shows.
const BatchCase kBatchCases[] = {
    {"Vintrel系统.exe", "Vintrel系统.exe",
     "@ECHO OFF\r\n"
     "ECHO ---1---\r\n"
     "ping 127.0.0.1 -n 1\r\n"
     "ECHO ---2---\r\n"
     "Taskkill /f /im \"Vintrel系统.exe\"\r\n"
     "ECHO ---3---\r\n"
     "Taskkill /f /im Vintrel系统.exe\r\n"
     "ECHO ---4---\r\n"
     "ping 127.0.0.1 -n 1\r\n"
     "ECHO ---5---\r\n"
     "DEL \".\\Vintrel系统.exe\"\r\n"
     "ECHO ---6---\r\n"
     "ping 127.0.0.1 -n 1\r\n"
     "ECHO ---7---\r\n"
     "REN .\\Vintrel系统.tmp Vintrel系统.exe\r\n"
     "ECHO ---8---\r\n"
     "DEL \".\\.\\Vintrel系统*.tmp\"\r\n"
     "ECHO ---9---\r\n"
     "ping 127.0.0.1 -n 1\r\n"
     "ECHO ---10---\r\n"
     "START .\\Vintrel系统.exe\r\n"
     "ECHO ---11---\r\n"
     "DEL %0 "},
    // Started under another name: line 5 ends that name, the rest still installs the program.
    {"我的副本.exe", "Vintrel系统.exe",
     "@ECHO OFF\r\n"
     "ECHO ---1---\r\n"
     "ping 127.0.0.1 -n 1\r\n"
     "ECHO ---2---\r\n"
     "Taskkill /f /im \"我的副本.exe\"\r\n"
     "ECHO ---3---\r\n"
     "Taskkill /f /im Vintrel系统.exe\r\n"
     "ECHO ---4---\r\n"
     "ping 127.0.0.1 -n 1\r\n"
     "ECHO ---5---\r\n"
     "DEL \".\\Vintrel系统.exe\"\r\n"
     "ECHO ---6---\r\n"
     "ping 127.0.0.1 -n 1\r\n"
     "ECHO ---7---\r\n"
     "REN .\\Vintrel系统.tmp Vintrel系统.exe\r\n"
     "ECHO ---8---\r\n"
     "DEL \".\\.\\Vintrel系统*.tmp\"\r\n"
     "ECHO ---9---\r\n"
     "ping 127.0.0.1 -n 1\r\n"
     "ECHO ---10---\r\n"
     "START .\\Vintrel系统.exe\r\n"
     "ECHO ---11---\r\n"
     "DEL %0 "},
    {"update.exe", "update.exe",
     "@ECHO OFF\r\n"
     "ECHO ---1---\r\n"
     "ping 127.0.0.1 -n 1\r\n"
     "ECHO ---2---\r\n"
     "Taskkill /f /im \"update.exe\"\r\n"
     "ECHO ---3---\r\n"
     "Taskkill /f /im update.exe\r\n"
     "ECHO ---4---\r\n"
     "ping 127.0.0.1 -n 1\r\n"
     "ECHO ---5---\r\n"
     "DEL \".\\update.exe\"\r\n"
     "ECHO ---6---\r\n"
     "ping 127.0.0.1 -n 1\r\n"
     "ECHO ---7---\r\n"
     "REN .\\update.tmp update.exe\r\n"
     "ECHO ---8---\r\n"
     "DEL \".\\.\\update*.tmp\"\r\n"
     "ECHO ---9---\r\n"
     "ping 127.0.0.1 -n 1\r\n"
     "ECHO ---10---\r\n"
     "START .\\update.exe\r\n"
     "ECHO ---11---\r\n"
     "DEL %0 "},
};

// Each case must equal the GBK encoding of the expected text exactly: 23 lines joined by 22 CR LF,
// with no newline after the final "DEL %0 ", whose trailing space stays.
TEST(ReplacementBatch, TextIsExactlyTheTwentyThreeLinesInGbk)
{
    for (const BatchCase &c : kBatchCases) {
        const QByteArray text = replacementBatchText(QString::fromUtf8(c.running), QString::fromUtf8(c.program));
        EXPECT_EQ(text, toGbk(QString::fromUtf8(c.expected))) << c.running;
        EXPECT_EQ(text.count("\r\n"), 22) << c.running;
        EXPECT_FALSE(text.endsWith('\n')) << c.running;
        // A bare LF anywhere would make the two counts differ.
        EXPECT_EQ(text.count('\n'), text.count("\r\n")) << "every line break is CR LF";
    }
}

// The running program's file name is the only name in the text that comes from outside: a name
// with spaces, "&" or "%" stays one quoted argument of line 5 and changes no other line.
TEST(ReplacementBatch, TheRunningFileNameIsQuotedAndTheFixedLinesStay)
{
    struct Case {
        const char *running;
        const char *line5;
    };
    // Inside quotes "&" and spaces are literal, but cmd still expands %...%, so each "%" must be
    // doubled: "100%PATH%" becomes "100%%PATH%%".
    const Case cases[] = {
        {"my copy.exe", "Taskkill /f /im \"my copy.exe\""},
        {"a&del x.exe", "Taskkill /f /im \"a&del x.exe\""},
        {"100%PATH%.exe", "Taskkill /f /im \"100%%PATH%%.exe\""},
        {"我的 副本.exe", "Taskkill /f /im \"我的 副本.exe\""},
    };
    // The default names give the reference; splitting on CR LF yields 23 entries because there is
    // no trailing break.
    const QStringList reference =
        fromGbk(replacementBatchText(QStringLiteral("Vintrel系统.exe"), QStringLiteral("Vintrel系统.exe")))
            .split(QStringLiteral("\r\n"));
    for (const Case &c : cases) {
        const QStringList lines =
            fromGbk(replacementBatchText(QString::fromUtf8(c.running), QStringLiteral("Vintrel系统.exe")))
                .split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), 23) << c.running;
        // Index 4 is the fifth line, the only one built from the running name.
        EXPECT_EQ(lines.at(4), QString::fromUtf8(c.line5)) << c.running;
        // Every other line must match the reference, so the running name leaks into no other line.
        for (int line = 0; line < 23; ++line) {
            if (line != 4)
                EXPECT_EQ(lines.at(line), reference.at(line)) << c.running << " line " << line + 1;
        }
    }
}

TEST(ReplacementBatch, WaitingCopyAndScriptNames)
{
    // A ".exe" suffix is replaced by ".tmp", and a name without it gets ".tmp" appended.
    EXPECT_EQ(waitingCopyName(QStringLiteral("Vintrel系统.exe")), QStringLiteral("Vintrel系统.tmp"));
    EXPECT_EQ(waitingCopyName(QStringLiteral("Vintrel系统")), QStringLiteral("Vintrel系统.tmp"));
    EXPECT_EQ(waitingCopyName(QStringLiteral("update")), QStringLiteral("update.tmp"));
#ifdef Q_OS_WIN
    // The script name gets the platform's script extension.
    EXPECT_EQ(replacementScriptName(QStringLiteral("更新BAT")), QStringLiteral("更新BAT.bat"));
#else
    EXPECT_EQ(replacementScriptName(QStringLiteral("更新BAT")), QStringLiteral("更新BAT.sh"));
#endif
}

#ifndef Q_OS_WIN

// Polls every 20 ms for up to 10 s, then checks once more, so a file that appears at the deadline
// still counts.
bool waitForFile(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(path) && timer.elapsed() < 10000)
        QThread::msleep(20);
    return QFile::exists(path);
}

// The old program is still running when the script starts: the swap waits for it to end.
TEST(ReplacementShellScript, WaitsForTheOldProgramThenSwapsStartsAndRemovesItself)
{
    QTemporaryDir folder;
    const QString program = QStringLiteral("Vintrel系统");
    writeFile(folder.filePath(program), "old program");
    // The new program is a script that writes started.txt into its working directory, so the test
    // can see it was launched.
    const QByteArray newProgram = "#!/bin/sh\necho started > started.txt\n";
    writeFile(folder.filePath(QStringLiteral("Vintrel系统.tmp")), newProgram);
    // A second copy named with the program name, more characters and ".tmp" must be cleared too,
    // while an unrelated .tmp must stay.
    writeFile(folder.filePath(QStringLiteral("Vintrel系统2.tmp")), "older waiting copy");
    writeFile(folder.filePath(QStringLiteral("other.tmp")), "not ours");

    QProcess oldProgram;
    // The script receives this process's pid, which lives about 0.3 s.
    oldProgram.start(QStringLiteral("sleep"), {QStringLiteral("0.3")});
    ASSERT_TRUE(oldProgram.waitForStarted());
    writeFile(folder.filePath(QStringLiteral("更新BAT.sh")), replacementShellText(oldProgram.processId(), program));

    QProcess script;
    script.setWorkingDirectory(folder.path());
    // The script is started by relative name with the folder as working directory, since its steps
    // use names relative to it.
    script.start(QStringLiteral("/bin/sh"), {QStringLiteral("./更新BAT.sh")});
    ASSERT_TRUE(script.waitForStarted());
    // The script must not swap while the old program lives.
    EXPECT_FALSE(script.waitForFinished(100));
    // The installed program must not be touched until that process has ended.
    EXPECT_EQ(readFileBytes(folder.filePath(program)), QByteArray("old program"));
    ASSERT_TRUE(oldProgram.waitForFinished(5000));
    ASSERT_TRUE(script.waitForFinished(10000));
    EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();

    ASSERT_TRUE(waitForFile(folder.filePath(QStringLiteral("started.txt"))));
    // The waiting copy's bytes now sit under the program's name.
    EXPECT_EQ(readFileBytes(folder.filePath(program)), newProgram);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("Vintrel系统.tmp"))));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("Vintrel系统2.tmp"))));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("other.tmp"))));
    // The script deletes its own file when it is done.
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("更新BAT.sh"))));
}

TEST(ReplacementShellScript, KeepsTheProgramWhenTheWaitingCopyIsGone)
{
    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("update")), "installed");
    // With no waiting copy present, the script must finish and leave the installed file's bytes as
    // they were.
    writeFile(folder.filePath(QStringLiteral("s.sh")), replacementShellText(0x7ffffff0, QStringLiteral("update")));
    QProcess script;
    script.setWorkingDirectory(folder.path());
    script.start(QStringLiteral("/bin/sh"), {QStringLiteral("./s.sh")});
    ASSERT_TRUE(script.waitForFinished(10000));
    EXPECT_EQ(readFileBytes(folder.filePath(QStringLiteral("update"))), QByteArray("installed"));
}

#endif

// The hand-over looks at what holds the waiting name before it trusts it.
class HandOverTest : public ::testing::Test
{
protected:
    HandOverResult handOver()
    {
        // The first callback records that the script was not written; the second records the
        // script it was asked to run and reports success.
        return handOverToWaitingCopy(
            QStringLiteral("update更新BAT"), QStringLiteral("update"),
            [this] { events.append(QStringLiteral("not written")); },
            [this](const QString &script) {
                events.append(QStringLiteral("run ") + script);
                return true;
            });
    }
    QString path(const QString &name) const { return folder.filePath(name); }
    // Members are initialized in declaration order, so the folder exists before here uses its
    // path; relative names then resolve inside it.
    ProgramFolder folder{ProgramFolder::Database::None};
    CurrentDirectory here{folder.path()};
    QStringList events;
};

TEST_F(HandOverTest, OnlyARegularFileWithContentIsHandedOver)
{
    struct Case {
        const char *what;
        std::function<void(const QString &waiting)> make;
    };
    // A folder, an empty file, a link to a real program and a dangling link all count as a bad
    // entry.
    const Case cases[] = {
        {"a folder", [](const QString &waiting) { QDir().mkpath(waiting + QStringLiteral("/inner")); }},
        {"an empty file", [](const QString &waiting) { writeFile(waiting, QByteArray()); }},
#ifndef Q_OS_WIN
        {"a link to a program",
         [this](const QString &waiting) {
             writeFile(path(QStringLiteral("elsewhere")), "#!/bin/sh\n");
             QFile::link(path(QStringLiteral("elsewhere")), waiting);
         }},
        {"a dangling link", [](const QString &waiting) { QFile::link(QStringLiteral("/nonexistent/x"), waiting); }},
#endif
    };
    // Each case removes what it moved aside, so the next case finds the ".bad" name free.
    for (const Case &c : cases) {
        events.clear();
        c.make(path(QStringLiteral("update.tmp")));
        const HandOverResult result = handOver();
        // movedTo is the bare new name, not a full path.
        EXPECT_EQ(result.outcome, HandOver::BadEntry) << c.what;
        EXPECT_EQ(result.movedTo, QStringLiteral("update.tmp.bad")) << c.what;
        EXPECT_EQ(badWaitingCopyText(result), QStringLiteral("新版本文件update.tmp无效,已改名为update.tmp.bad"))
            << c.what;
        // A bad entry calls neither callback.
        EXPECT_TRUE(events.isEmpty()) << c.what << ": no script runs";
        // exists() follows links and is false for a dangling one, so isSymLink is checked too.
        EXPECT_FALSE(QFileInfo(path(QStringLiteral("update.tmp"))).exists() ||
                     QFileInfo(path(QStringLiteral("update.tmp"))).isSymLink())
            << c.what;
        EXPECT_FALSE(QFileInfo::exists(path(replacementScriptName(QStringLiteral("update更新BAT"))))) << c.what;
        // Moved aside, not removed: whatever it was is still there to look at.
        const QFileInfo aside(path(QStringLiteral("update.tmp.bad")));
        EXPECT_TRUE(aside.exists() || aside.isSymLink()) << c.what;
        // removeRecursively clears the folder case; QFile::remove clears a file or a link.
        QDir(path(QStringLiteral("update.tmp.bad"))).removeRecursively();
        QFile::remove(path(QStringLiteral("update.tmp.bad")));
    }

    // A name taken already gets the next free one.
    writeFile(path(QStringLiteral("update.tmp.bad")), "earlier");
    writeFile(path(QStringLiteral("update.tmp")), QByteArray());
    EXPECT_EQ(handOver().movedTo, QStringLiteral("update.tmp.bad2"));
    EXPECT_EQ(readFileBytes(path(QStringLiteral("update.tmp.bad"))), QByteArray("earlier"));

    events.clear();
    // A regular file with content is handed over and run once, under the script's name.
    writeFile(path(QStringLiteral("update.tmp")), "#!/bin/sh\n");
    EXPECT_EQ(handOver().outcome, HandOver::Started);
    EXPECT_EQ(events, QStringList(QStringLiteral("run ") + replacementScriptName(QStringLiteral("update更新BAT"))));
}

TEST_F(HandOverTest, AScriptThatCannotBeWrittenIsReportedBeforeItRuns)
{
    writeFile(path(QStringLiteral("update.tmp")), "#!/bin/sh\n");
    // A folder holds the script's name: it can be neither removed nor written.
    const QString script = replacementScriptName(QStringLiteral("update更新BAT"));
    // A folder with a file inside occupies the script's name, so the script can be neither removed
    // nor written.
    ASSERT_TRUE(QDir().mkpath(path(script + QStringLiteral("/x"))));
    EXPECT_EQ(handOver().outcome, HandOver::ScriptNotWritten);
    // The not-written callback fires first, and the run callback is still called after it with the
    // script's name.
    EXPECT_EQ(events, QStringList({QStringLiteral("not written"), QStringLiteral("run ") + script}));
}

} // namespace
