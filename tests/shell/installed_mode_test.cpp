// The built programs run from an installed copy: a program folder the user cannot write to (or
// one the package marked), with the data in the user's own folder.
#include "store/connection.h"
#include "store/recordset.h"
#include "support/program_folder.h"
#include "support/run_program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace {

const QString kMainProgram = QStringLiteral("Vintrel系统");

// The folder made immutable (chattr +i) for the life of the object: root, who runs these tests
// here, is not stopped by permission bits. Not active where the flag cannot be set.
class ImmutableFolder
{
public:
    explicit ImmutableFolder(const QString &path) : path_(path) { active_ = chattr(QStringLiteral("+i")); }
    ~ImmutableFolder()
    {
        if (active_)
            chattr(QStringLiteral("-i"));
    }
    ImmutableFolder(const ImmutableFolder &) = delete;
    ImmutableFolder &operator=(const ImmutableFolder &) = delete;
    bool active() const { return active_; }

private:
    bool chattr(const QString &flag) const
    {
        QProcess process;
        process.start(QStringLiteral("chattr"), {flag, path_});
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }
    QString path_;
    bool active_ = false;
};

int modeOf(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

bool copyBuiltProgram(const ProgramFolder &folder, const QString &name)
{
    return QFile::copy(QStringLiteral(VINTREL_BUILT_PROGRAM_DIR "/") + name, folder.filePath(name));
}

int diaryRowsWith(const QString &database, const QString &text)
{
    Connection connection(QStringLiteral("check"));
    if (!connection.connect(database, DatabaseKey(ProgramFolder::shippedKey())))
        return -1;
    Recordset rs(QStringLiteral("check"));
    rs.bind(connection);
    if (!rs.open(QStringLiteral("select count(*) from tb_cjrj where data=?"), {text}))
        return -1;
    int n = -1;
    rs.readInt(0, n);
    return n;
}

// How the program folder is an installed copy: immutable (not writable, as /usr/lib/vintrel is
// for its users) or holding the package's marker file "packaged".
enum class Installed { ReadOnly, Marked };

class InstalledMode : public ::testing::TestWithParam<Installed>
{
protected:
    void SetUp() override
    {
        // The main program without its real companions: a user's first vintrel.ini leaves the
        // maker's addresses at their defaults, which no test may reach.
        ASSERT_TRUE(copyBuiltProgram(folder, kMainProgram));
        ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("vintrel.ini"))));
        if (GetParam() == Installed::Marked) {
            QFile marker(folder.filePath(QStringLiteral("packaged")));
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        }
        programEntries = entriesOf(folder.path());
        templateBytes = readAll(folder.databasePath());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("share")));
        environment.insert(QStringLiteral("VINTREL_QUIT_AFTER_STARTUP"), QStringLiteral("settled"));
    }

    QString dataFolder() const { return home.filePath(QStringLiteral("share/vintrel")); }
    QString homeDatabase() const { return dataFolder() + QStringLiteral("/data/morvex.db"); }
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    ProgramRun start(const QStringList &arguments = {})
    {
        return runProgram(folder.filePath(kMainProgram), caller.path(), environment, 60000, arguments);
    }

    ProgramFolder folder;
    QTemporaryDir home;
    QTemporaryDir caller;
    QProcessEnvironment environment;
    QStringList programEntries;
    QByteArray templateBytes;
};

// A stand-in companion that leaves a mark in the folder it was started in.
void putMarkingProgram(const ProgramFolder &folder, const QString &name)
{
    QFile script(folder.filePath(name));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QByteArray("#!/bin/sh\necho started > \"") + name.toUtf8() + ".started\"\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool appears(const QString &path)
{
    for (int i = 0; i < 100 && !QFile::exists(path); ++i)
        QThread::msleep(50);
    return QFile::exists(path);
}

TEST_P(InstalledMode, FirstStartMakesThePrivateDataFolderAndLaterStartsUseIt)
{
    // The companions are found beside the program and work in the data folder; the updater is
    // not started at all.
    putMarkingProgram(folder, QStringLiteral("update"));
    putMarkingProgram(folder, QStringLiteral("_通知_"));
    programEntries = entriesOf(folder.path());
    std::optional<ImmutableFolder> readOnly;
    if (GetParam() == Installed::ReadOnly) {
        readOnly.emplace(folder.path());
        if (!readOnly->active())
            GTEST_SKIP() << "chattr +i is not available here; root ignores permission bits";
    }

    const ProgramRun first = start();
    ASSERT_TRUE(first.finished) << first.standardError.toStdString();
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_TRUE(first.lines(QStringLiteral("message")).isEmpty()) << first.standardError.toStdString();
    EXPECT_EQ(modeOf(dataFolder()), 0700);
    EXPECT_EQ(modeOf(dataFolder() + QStringLiteral("/data")), 0700);
    EXPECT_EQ(modeOf(homeDatabase()), 0600);
    EXPECT_EQ(modeOf(dataFolder() + QStringLiteral("/vintrel.ini")), 0600);
    // The day's backups go beside the user's database; the template and the program folder stay
    // as they were, and nothing lands in the caller's folder.
    for (const char *suffix : {".日备份", ".周备份", ".月备份"})
        EXPECT_EQ(modeOf(homeDatabase() + QString::fromUtf8(suffix)), 0600) << suffix;
    EXPECT_EQ(entriesOf(folder.path()), programEntries);
    EXPECT_EQ(readAll(folder.databasePath()), templateBytes);
    EXPECT_TRUE(appears(dataFolder() + QStringLiteral("/_通知_.started")));
    QThread::msleep(200);
    EXPECT_FALSE(QFile::exists(dataFolder() + QStringLiteral("/update.started"))) << "the updater was started";
    EXPECT_TRUE(entriesOf(caller.path()).isEmpty()) << entriesOf(caller.path()).join(u' ').toStdString();

    // The user's own day, then a second start and the command line: both find it.
    {
        Connection connection(QStringLiteral("day"));
        ASSERT_TRUE(connection.connect(homeDatabase(), DatabaseKey(ProgramFolder::shippedKey())));
        ASSERT_TRUE(connection.execute(
            QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values ('2024-03-01',1,?,'')"),
            {QStringLiteral("早上跑步五公里")}));
    }
    const ProgramRun second = start();
    ASSERT_TRUE(second.finished) << second.standardError.toStdString();
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(second.lines(QStringLiteral("message")).isEmpty()) << second.standardError.toStdString();
    EXPECT_EQ(diaryRowsWith(homeDatabase(), QStringLiteral("早上跑步五公里")), 1);

    const ProgramRun search = start({QStringLiteral("--search"), QStringLiteral("跑步")});
    ASSERT_TRUE(search.finished);
    EXPECT_EQ(search.exitCode, 0) << search.standardError.toStdString();
    EXPECT_EQ(search.standardOutput, QStringLiteral("2024-03-01\t成功三事\t早上跑步五公里\n"));
    EXPECT_EQ(entriesOf(folder.path()), programEntries);
}

TEST_P(InstalledMode, TheUpdaterRefusesAndTouchesNothing)
{
    ASSERT_TRUE(copyBuiltProgram(folder, QStringLiteral("update")));
    std::optional<ImmutableFolder> readOnly;
    if (GetParam() == Installed::ReadOnly) {
        readOnly.emplace(folder.path());
        if (!readOnly->active())
            GTEST_SKIP() << "chattr +i is not available here; root ignores permission bits";
    }
    const QStringList before = entriesOf(folder.path());

    const ProgramRun run = runProgram(folder.filePath(QStringLiteral("update")), caller.path(), environment, 30000);
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines(QStringLiteral("message")),
              QStringList(QStringLiteral("Vintrel系统由软件包安装,请用软件包管理器(如apt)升级,自动升级程序不再运行")));
    EXPECT_EQ(entriesOf(folder.path()), before);
    EXPECT_FALSE(QFileInfo::exists(dataFolder()));
}

INSTANTIATE_TEST_SUITE_P(Copy, InstalledMode, ::testing::Values(Installed::ReadOnly, Installed::Marked),
                         [](const ::testing::TestParamInfo<Installed> &info) {
                             return std::string(info.param == Installed::ReadOnly ? "ReadOnly" : "Marked");
                         });

// A writable program folder is a portable copy, as it always was: its own data/ and vintrel.ini,
// nothing in the user's data folder.
TEST(PortableMode, AWritableFolderKeepsItsDataAndLeavesTheUsersFolderAlone)
{
    ProgramFolder folder;
    ASSERT_TRUE(copyBuiltProgram(folder, kMainProgram));
    QTemporaryDir home;
    QTemporaryDir caller;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    environment.insert(QStringLiteral("VINTREL_QUIT_AFTER_STARTUP"), QStringLiteral("settled"));

    const ProgramRun run = runProgram(folder.filePath(kMainProgram), caller.path(), environment, 60000);
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.lines(QStringLiteral("message")).isEmpty()) << run.standardError.toStdString();
    EXPECT_TRUE(QFile::exists(folder.databasePath() + QStringLiteral(".日备份")));
    EXPECT_TRUE(entriesOf(home.path()).isEmpty()) << entriesOf(home.path()).join(u' ').toStdString();
    EXPECT_TRUE(entriesOf(caller.path()).isEmpty());
}

} // namespace
