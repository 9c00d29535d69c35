// The auto-start entry and the options window's switch for it.
#include "common/files.h"
#include "platform/autostart.h"
#include "shell/autostart_switch.h"
#include "store/maintenance.h"
#include "support/database_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

#ifndef Q_OS_WIN
// Expects the path to be wrapped in double quotes on the Exec line with two escape layers: each
// quote inside the path becomes \" for Exec quoting, and that backslash is doubled for the file's
// string escapes.
TEST(AutoStartEntry, DesktopEntryQuotesTheProgramPath)
{
    const QString text =
        QString::fromUtf8(AutoStartEntry::desktopEntryText(QStringLiteral("/opt/my \"apps\"/Vintrel系统")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
    // In the C++ literal, \\\\\" is the text \\" in the file: unescapeString turns it into \", and
    // execArgument turns that into a plain quote.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/my \\\\\"apps\\\\\"/Vintrel系统\"\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
}

// The Desktop Entry format read back the way a launcher reads it: first the string escapes of the
// file, then the quoting of the Exec argument.
QString unescapeString(const QString &value)
{
    // Reverses the file's string escapes: "a\sb" gives "a b", and "\\" gives one backslash.
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end has nothing to escape, so it is kept as it is.
        if (value.at(i) != QLatin1Char('\\') || i + 1 == value.size()) {
            out += value.at(i);
            continue;
        }
        // The index moves past the escaped character, so each escape pair is read once; an unknown
        // escape such as \" yields the character itself.
        const QChar next = value.at(++i);
        if (next == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else
            out += next;
    }
    return out;
}

// The single quoted argument of an Exec value; empty when the value is not exactly one.
QString execArgument(const QString &exec)
{
    // Only a value that starts and ends with a quote is one argument; anything else, such as an
    // unquoted path, yields empty so the comparison fails.
    if (exec.size() < 2 || !exec.startsWith(QLatin1Char('"')) || !exec.endsWith(QLatin1Char('"')))
        return {};
    QString out;
    // The quotes are dropped; inside them a backslash takes the next character literally, and "%%"
    // stands for one "%".
    const QString inner = exec.mid(1, exec.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        QChar c = inner.at(i);
        if (c == QLatin1Char('\\') && i + 1 < inner.size())
            c = inner.at(++i);
        else if (c == QLatin1Char('"'))
            return {}; // an unescaped quote would end the argument early
        else if (c == QLatin1Char('%') && i + 1 < inner.size() && inner.at(i + 1) == QLatin1Char('%'))
            ++i;
        out += c;
    }
    return out;
}

// Folder names a user or an attacker may give the program folder.
TEST(AutoStartEntry, HostileFolderNamesAreEscapedOrRefused)
{
    struct Case {
        const char *folder;
        bool refused;
    };
    // Control characters (newline, carriage return, tab, DEL) must be refused; quotes, shell
    // syntax, backslashes, percent codes, operators, spaces and non-ASCII must be escaped instead.
    const Case cases[] = {
        {"/opt/a\nExec=sh -c 'touch /tmp/owned'", true},
        {"/opt/a\rExec=x", true},
        {"/opt/tab\there", true},
        {"/opt/del\x7f", true},
        {"/opt/my \"apps\"", false},
        {"/opt/$HOME `id` $(id)", false},
        {"/opt/back\\slash", false},
        {"/opt/100% %f %u", false},
        {"/opt/a;b|c&d<e>f", false},
        {"/opt/Vintrel 系统 #1", false},
    };
    // One config folder serves every case, so each accepted case overwrites the same entry file.
    QTemporaryDir config;
    for (const Case &c : cases) {
        const QString folder = QString::fromUtf8(c.folder);
        const QString program = folder + QStringLiteral("/Vintrel系统");
        const QByteArray text = AutoStartEntry::desktopEntryText(program);
        AutoStartEntry entry(config.filePath(QStringLiteral("autostart")));
        if (c.refused) {
            EXPECT_TRUE(text.isEmpty()) << c.folder;
            EXPECT_FALSE(entry.enable(program)) << c.folder;
            // This only holds because all refused cases come first in the array; after an accepted
            // case, the entry written by it would already be there.
            EXPECT_FALSE(entry.isEnabled()) << c.folder;
            continue;
        }
        // Empty lines are skipped, so a trailing newline adds no line to the count.
        const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Six lines, one key per line; a path that added a line would change this count.
        ASSERT_EQ(lines.size(), 6) << text.toStdString();
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Exec="))).size(), 1) << c.folder;
        // Index 3 is the Exec line, and mid(5) cuts its five-character key and "=". Both escape
        // layers are undone, and the result must be the exact program path.
        EXPECT_EQ(execArgument(unescapeString(lines.at(3).mid(5))), program) << lines.at(3).toStdString();
        // Index 4 holds the folder with only the string escapes and no quoting, so one unescape
        // must give the folder back.
        EXPECT_EQ(unescapeString(lines.at(4).mid(5)), folder) << lines.at(4).toStdString();
        EXPECT_TRUE(entry.enable(program)) << c.folder;
    }
}

// A real launcher runs the program of a strange folder from that folder, and nothing else.
TEST(AutoStartEntry, GioLaunchesTheProgramOfAStrangeFolder)
{
    // Searches PATH for the launcher tool; machines without it skip the test, they don't fail it.
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        GTEST_SKIP() << "no gio on this machine";
    QTemporaryDir root;
    // GLib looks the program up before expanding "%%", so "%" is left to the text test above.
    for (const QString &name : {QStringLiteral("my \"apps\""), QStringLiteral("$HOME `id` $(id)"),
                                QStringLiteral("back\\slash;x|y&z"), QStringLiteral("Vintrel 系统 #1")}) {
        // Each folder name holds quotes, shell substitution, a backslash with shell operators, or
        // spaces with non-ASCII.
        const QString folder = root.filePath(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString program = folder + QStringLiteral("/Vintrel系统");
        {
            // The program is a shell script that records its working directory, so the test can
            // check both that it ran and where it ran.
            QFile script(program);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            // The mark appears whole: the test waits for its name, not for its bytes.
            script.write("#!/bin/sh\npwd > started_here.tmp && mv started_here.tmp started_here.txt\n");
            // Without the owner execute bit the launcher could not start the script.
            script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        }
        AutoStartEntry entry(root.filePath(QStringLiteral("autostart")));
        ASSERT_TRUE(entry.enable(program));
        QProcess launch;
        // Runs the written entry file the way a desktop session would at login.
        launch.start(gio, {QStringLiteral("launch"), entry.desktopEntryPath()});
        ASSERT_TRUE(launch.waitForFinished(10000));
        EXPECT_EQ(launch.exitCode(), 0) << name.toStdString() << launch.readAllStandardError().toStdString();
        const QString marker = folder + QStringLiteral("/started_here.txt");
        QElapsedTimer timer;
        timer.start();
        // The launched script runs apart from gio, so the marker is polled every 20 ms for up to
        // 10 s.
        while (!QFile::exists(marker) && timer.elapsed() < 10000)
            QThread::msleep(20);
        // The recorded directory must equal the folder, which shows that the launcher used the
        // entry's folder as the working directory.
        EXPECT_EQ(QString::fromUtf8(readFileBytes(marker)).trimmed(), folder) << name.toStdString();
    }
}

TEST(AutoStartEntry, EnableWritesTheEntryAndDisableRemovesIt)
{
    QTemporaryDir config;
    AutoStartEntry entry(config.filePath(QStringLiteral("autostart")));
    // The entry file name is fixed and does not depend on the program path.
    EXPECT_EQ(QFileInfo(entry.desktopEntryPath()).fileName(), QStringLiteral("Vintrel系统morvex.desktop"));
    ASSERT_TRUE(entry.enable(QStringLiteral("/opt/vintrel/Vintrel系统")));
    EXPECT_TRUE(entry.isEnabled());
    // The file on disk is byte for byte the output of desktopEntryText for the same path.
    EXPECT_EQ(readFileBytes(entry.desktopEntryPath()),
              AutoStartEntry::desktopEntryText(QStringLiteral("/opt/vintrel/Vintrel系统")));
    ASSERT_TRUE(entry.disable());
    EXPECT_FALSE(entry.isEnabled());
    // Disabling is idempotent: a missing entry counts as success.
    EXPECT_TRUE(entry.disable()) << "an entry that is not there is off already";
}

// An installed copy registers the package's launcher as vintrel.desktop, beside (not over) an
// entry a portable copy of the same user may have.
TEST(AutoStartEntry, TheInstalledEntryIsVintrelDesktopRunningTheLauncher)
{
    QTemporaryDir config;
    const QString location = config.filePath(QStringLiteral("autostart"));
    AutoStartEntry portable(location);
    ASSERT_TRUE(portable.enable(QStringLiteral("/home/me/vintrel/Vintrel系统")));
    // The second argument picks the entry file name, so two entries can share one autostart
    // folder.
    AutoStartEntry installed(location, AutoStartEntry::installedEntryName());
    ASSERT_TRUE(installed.enable(QStringLiteral("/usr/bin/vintrel")));

    EXPECT_EQ(installed.desktopEntryPath(), location + QStringLiteral("/vintrel.desktop"));
    const QStringList lines = QString::fromUtf8(readFileBytes(installed.desktopEntryPath())).split(u'\n');
    const QStringList exec = lines.filter(QRegularExpression(QStringLiteral("^Exec=")));
    ASSERT_EQ(exec.size(), 1);
    EXPECT_EQ(execArgument(unescapeString(exec.first().mid(5))), QStringLiteral("/usr/bin/vintrel"));
    EXPECT_TRUE(portable.isEnabled());
    ASSERT_TRUE(installed.disable());
    EXPECT_FALSE(installed.isEnabled());
    // Removing the installed entry leaves the portable one in place.
    EXPECT_TRUE(portable.isEnabled());
}
#endif

// Runs on every platform: toNativeSeparators turns "/" into "\" only on Windows, so the
// expectation matches what runValueText gives there and elsewhere.
TEST(AutoStartEntry, TheRunValueIsTheQuotedPath)
{
    EXPECT_EQ(AutoStartEntry::runValueText(QStringLiteral("C:/Program Files/Vintrel/Vintrel系统.exe")),
              QDir::toNativeSeparators(QStringLiteral("\"C:/Program Files/Vintrel/Vintrel系统.exe\"")));
}

class AutoStartSwitchTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // The database is upgraded before any test, and the upgrade's messages are cleared, so
        // each test sees only what switchAutoStart reports.
        ASSERT_TRUE(upgradeDatabase(*db, notifier));
        notifier.clear();
    }
    // The auto-start parameter is the val of the tb_sys row with code '03', read back as text.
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
    // Ticking when off and unticking when on; each case sets up its own starting state.
    const SwitchCase cases[] = {
        {true, false, "选中开机启动项! 开机将启动!重启计算机即可", "1", true},
        {false, true, "关闭开机启动项!重启计算机即可", "0", false},
    };
    for (const SwitchCase &c : cases) {
        AutoStartEntry entry(config.filePath(QStringLiteral("autostart")));
        // The entry is set explicitly either way, so the second case does not depend on what the
        // first left behind.
        if (c.entryBefore)
            ASSERT_TRUE(entry.enable(folder.filePath(QStringLiteral("Vintrel系统"))));
        else
            ASSERT_TRUE(entry.disable());
        // The stored parameter is made to agree with the entry state before the switch runs.
        exec(QStringLiteral("update tb_sys set val=? where code='03'"),
             {c.entryBefore ? QStringLiteral("1") : QStringLiteral("0")});
        notifier.clear();

        switchAutoStart(c.ticked, folder.filePath(QStringLiteral("Vintrel系统")), entry, *db, notifier);
        // A successful switch reports exactly one message.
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
        // An empty file holds the autostart folder's path, so that folder cannot be created and
        // enable fails.
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    AutoStartEntry entry(blocked);
    switchAutoStart(true, folder.filePath(QStringLiteral("Vintrel系统")), entry, *db, notifier);
    // The tick message is still reported first, followed by the failure report.
    EXPECT_EQ(notifier.messages, QStringList({QStringLiteral("选中开机启动项! 开机将启动!重启计算机即可"),
                                              QStringLiteral("数据库连接1._选择框自动启动_被单击.写注册项失败")}));
    // The parameter is expected as "0", not "1", when registration fails.
    EXPECT_EQ(parameter(), QStringLiteral("0"));
}
#endif

TEST_F(AutoStartSwitchTest, FailedParameterUpdateIsReportedWithTheStatement)
{
    AutoStartEntry entry(config.filePath(QStringLiteral("autostart")));
    // Closing the connection makes the parameter update fail after the entry was written.
    db->systemConnection.close();
    switchAutoStart(true, folder.filePath(QStringLiteral("Vintrel系统")), entry, *db, notifier);
    ASSERT_EQ(notifier.messages.size(), 2);
    // The failure message must name the statement: a fixed prefix ending in "[" and, later, "]:"
    // followed by the error.
    EXPECT_TRUE(notifier.messages.at(1).startsWith(
        QStringLiteral("数据库连接1._选择框自动启动_被单击.更新系统参数代码自动启动[")))
        << notifier.messages.at(1).toStdString();
    EXPECT_TRUE(notifier.messages.at(1).contains(QStringLiteral("]:")));
}

} // namespace
