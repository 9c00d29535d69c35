// The auto-start entry and the options window's switch for it.
#include "autostart.h"
#include "autostart_switch.h"
#include "database_fixture.h"
#include "files.h"
#include "maintenance.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

#ifndef Q_OS_WIN
TEST(AutoStartEntry, DesktopEntryQuotesTheProgramPath)
{
    const QString text = QString::fromUtf8(AutoStartEntry::desktopEntryText(QStringLiteral("/opt/my \"apps\"/Vintrel系统")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/my \\\\\"apps\\\\\"/Vintrel系统\"\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
}

TEST(AutoStartEntry, EnableWritesTheEntryAndDisableRemovesIt)
{
    QTemporaryDir config;
    AutoStartEntry entry(config.filePath(QStringLiteral("autostart")));
    EXPECT_EQ(QFileInfo(entry.desktopEntryPath()).fileName(), QStringLiteral("Vintrel系统morvex.desktop"));
    ASSERT_TRUE(entry.enable(QStringLiteral("/opt/vintrel/Vintrel系统")));
    EXPECT_TRUE(entry.isEnabled());
    EXPECT_EQ(readFileBytes(entry.desktopEntryPath()), AutoStartEntry::desktopEntryText(QStringLiteral("/opt/vintrel/Vintrel系统")));
    ASSERT_TRUE(entry.disable());
    EXPECT_FALSE(entry.isEnabled());
    EXPECT_TRUE(entry.disable()) << "an entry that is not there is off already";
}
#endif

class AutoStartSwitchTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        ASSERT_TRUE(upgradeDatabase(*db, notifier));
        notifier.clear();
    }
    QString parameter() { return scalar(QStringLiteral("select val from tb_sys where code='03'")); }
    QTemporaryDir config;
};

struct SwitchCase {
    bool ticked;
    bool entryBefore;
    const char *message;
    const char *parameterAfter;
    bool entryAfter;
};

TEST_F(AutoStartSwitchTest, TickingAndUntickingSetEntryAndParameter)
{
    const SwitchCase cases[] = {
        {true, false, "选中开机启动项! 开机将启动!重启计算机即可", "1", true},
        {false, true, "关闭开机启动项!重启计算机即可", "0", false},
    };
    for (const SwitchCase &c : cases) {
        AutoStartEntry entry(config.filePath(QStringLiteral("autostart")));
        if (c.entryBefore)
            ASSERT_TRUE(entry.enable(folder.filePath(QStringLiteral("Vintrel系统"))));
        else
            ASSERT_TRUE(entry.disable());
        exec(QStringLiteral("update tb_sys set val=? where code='03'"), {c.entryBefore ? QStringLiteral("1") : QStringLiteral("0")});
        notifier.clear();

        switchAutoStart(c.ticked, folder.filePath(QStringLiteral("Vintrel系统")), entry, *db, notifier);
        EXPECT_EQ(notifier.messages, QStringList(QString::fromUtf8(c.message)));
        EXPECT_EQ(parameter(), QString::fromUtf8(c.parameterAfter));
        EXPECT_EQ(entry.isEnabled(), c.entryAfter);
    }
}

#ifndef Q_OS_WIN
TEST_F(AutoStartSwitchTest, FailedRegistrationKeepsTheParameter)
{
    // A file where the autostart folder should be: the entry cannot be written.
    const QString blocked = config.filePath(QStringLiteral("autostart"));
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    AutoStartEntry entry(blocked);
    switchAutoStart(true, folder.filePath(QStringLiteral("Vintrel系统")), entry, *db, notifier);
    EXPECT_EQ(notifier.messages, QStringList({QStringLiteral("选中开机启动项! 开机将启动!重启计算机即可"),
                                              QStringLiteral("数据库连接1._选择框自动启动_被单击.写注册项失败")}));
    EXPECT_EQ(parameter(), QStringLiteral("0"));
}
#endif

TEST_F(AutoStartSwitchTest, FailedParameterUpdateIsReportedWithTheStatement)
{
    AutoStartEntry entry(config.filePath(QStringLiteral("autostart")));
    db->conn1.close();
    switchAutoStart(true, folder.filePath(QStringLiteral("Vintrel系统")), entry, *db, notifier);
    ASSERT_EQ(notifier.messages.size(), 2);
    EXPECT_TRUE(notifier.messages.at(1).startsWith(QStringLiteral("数据库连接1._选择框自动启动_被单击.更新系统参数代码自动启动[")))
        << notifier.messages.at(1).toStdString();
    EXPECT_TRUE(notifier.messages.at(1).contains(QStringLiteral("]:")));
}

} // namespace
