// The replacement scripts: the Windows batch text byte for byte, and the sh script really
// swapping a program here.
#include "files.h"
#include "program_folder.h"
#include "replace.h"
#include "textcodec.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

struct BatchCase {
    const char *running;
    const char *program;
    const char *expected;  // UTF-8 text of the exact file
};

// Written out line by line as the file must read, so any change of a character shows.
const BatchCase kBatchCases[] = {
    {"Vintrel系统.exe", "Vintrel系统.exe",
     "@ECHO OFF\r\n"
     "ECHO ---1---\r\n"
     "ping 127.0.0.1 -n 1\r\n"
     "ECHO ---2---\r\n"
     "Taskkill /f /im Vintrel系统.exe\r\n"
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
     "Taskkill /f /im 我的副本.exe\r\n"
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
     "Taskkill /f /im update.exe\r\n"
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

TEST(ReplacementBatch, TextIsExactlyTheTwentyThreeLinesInGbk)
{
    for (const BatchCase &c : kBatchCases) {
        const QByteArray text = replacementBatchText(QString::fromUtf8(c.running), QString::fromUtf8(c.program));
        EXPECT_EQ(text, toGbk(QString::fromUtf8(c.expected))) << c.running;
        EXPECT_EQ(text.count("\r\n"), 22) << c.running;
        EXPECT_FALSE(text.endsWith('\n')) << c.running;
        EXPECT_EQ(text.count('\n'), text.count("\r\n")) << "every line break is CR LF";
    }
}

TEST(ReplacementBatch, WaitingCopyAndScriptNames)
{
    EXPECT_EQ(waitingCopyName(QStringLiteral("Vintrel系统.exe")), QStringLiteral("Vintrel系统.tmp"));
    EXPECT_EQ(waitingCopyName(QStringLiteral("Vintrel系统")), QStringLiteral("Vintrel系统.tmp"));
    EXPECT_EQ(waitingCopyName(QStringLiteral("update")), QStringLiteral("update.tmp"));
#ifdef Q_OS_WIN
    EXPECT_EQ(replacementScriptName(QStringLiteral("更新BAT")), QStringLiteral("更新BAT.bat"));
#else
    EXPECT_EQ(replacementScriptName(QStringLiteral("更新BAT")), QStringLiteral("更新BAT.sh"));
#endif
}

#ifndef Q_OS_WIN

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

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
    const QByteArray newProgram = "#!/bin/sh\necho started > started.txt\n";
    writeFile(folder.filePath(QStringLiteral("Vintrel系统.tmp")), newProgram);
    writeFile(folder.filePath(QStringLiteral("Vintrel系统2.tmp")), "older waiting copy");
    writeFile(folder.filePath(QStringLiteral("other.tmp")), "not ours");

    QProcess oldProgram;
    oldProgram.start(QStringLiteral("sleep"), {QStringLiteral("0.3")});
    ASSERT_TRUE(oldProgram.waitForStarted());
    writeFile(folder.filePath(QStringLiteral("更新BAT.sh")), replacementShellText(oldProgram.processId(), program));

    QProcess script;
    script.setWorkingDirectory(folder.path());
    script.start(QStringLiteral("/bin/sh"), {QStringLiteral("./更新BAT.sh")});
    ASSERT_TRUE(script.waitForStarted());
    // The script must not swap while the old program lives.
    EXPECT_FALSE(script.waitForFinished(100));
    EXPECT_EQ(readFileBytes(folder.filePath(program)), QByteArray("old program"));
    ASSERT_TRUE(oldProgram.waitForFinished(5000));
    ASSERT_TRUE(script.waitForFinished(10000));
    EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();

    ASSERT_TRUE(waitForFile(folder.filePath(QStringLiteral("started.txt"))));
    EXPECT_EQ(readFileBytes(folder.filePath(program)), newProgram);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("Vintrel系统.tmp"))));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("Vintrel系统2.tmp"))));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("other.tmp"))));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("更新BAT.sh"))));
}

TEST(ReplacementShellScript, KeepsTheProgramWhenTheWaitingCopyIsGone)
{
    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("update")), "installed");
    writeFile(folder.filePath(QStringLiteral("s.sh")), replacementShellText(0x7ffffff0, QStringLiteral("update")));
    QProcess script;
    script.setWorkingDirectory(folder.path());
    script.start(QStringLiteral("/bin/sh"), {QStringLiteral("./s.sh")});
    ASSERT_TRUE(script.waitForFinished(10000));
    EXPECT_EQ(readFileBytes(folder.filePath(QStringLiteral("update"))), QByteArray("installed"));
}

#endif

} // namespace
