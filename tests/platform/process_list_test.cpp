/*
 * Checks that runningProcesses lists this test process and a freshly started child under their
 * executable file names. The snapshot is taken while the child lives, and the child is killed
 * before the pids are matched.
 */
#include "platform/process_list.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

TEST(ProcessList, FindsThisProcessAndAChildByName)
{
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("5")});
    ASSERT_TRUE(child.waitForStarted());
    const qint64 childPid = child.processId();
    const QList<RunningProcess> processes = runningProcesses();
    // The list was taken before the kill, so the child must still appear in it.
    child.kill();
    child.waitForFinished();

    bool foundSelf = false;
    bool foundChild = false;
    for (const RunningProcess &process : processes) {
        if (process.pid == QCoreApplication::applicationPid()) {
            foundSelf = true;
            EXPECT_EQ(process.name, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        }
        if (process.pid == childPid) {
            foundChild = true;
            EXPECT_EQ(process.name, QStringLiteral("sleep"));
        }
    }
    EXPECT_TRUE(foundSelf);
    EXPECT_TRUE(foundChild);
}

} // namespace
