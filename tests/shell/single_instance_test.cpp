// Another local user tries to stop the main program from starting by planting the single-instance
// lock where the program looks for it. Run as root, with the attacker played by uid 65534.
#include "shell/gui/single_instance.h"
#include "support/program_folder.h"
#include "support/run_program.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kAttacker = 65534;

// Runs a shell script as the attacker; true when it ended with 0.
bool runAsAttacker(const QString &script)
{
    return QProcess::execute(QStringLiteral("setpriv"),
                             {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"), QStringLiteral("sh"), QStringLiteral("-c"), script}) ==
           0;
}

// A process of the attacker that lives as long as the test: its pid makes a planted lock look held.
class AttackerProcess
{
public:
    explicit AttackerProcess(const QStringList &command)
    {
        process_.start(QStringLiteral("setpriv"),
                       QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                   QStringLiteral("--clear-groups")} +
                           command);
        started_ = process_.waitForStarted(10000);
    }
    ~AttackerProcess()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    bool started() const { return started_; }
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
    bool started_ = false;
};

ProgramRun startPlainly(const ProgramFolder &folder, const QString &runtimeFolder)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("VINTREL_QUIT_AFTER_STARTUP"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    return runProgram(folder.filePath(QStringLiteral("Vintrel系统")), folder.path(), environment, 60000);
}

bool started(const ProgramRun &run)
{
    return run.finished && run.exitCode == 0 && run.standardError.contains(QStringLiteral("quit: "));
}

uid_t ownerOf(const QString &path)
{
    struct stat status {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_uid : uid_t(-1);
}

unsigned modeOf(const QString &path)
{
    struct stat status {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class PlantedLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "playing another user needs root";
        folder.installPrograms();
        // Folders the attacker can reach.
        ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0755), 0);
    }

    QString name() const { return SingleInstance(folder.path()).serverName(); }

    ProgramFolder folder;
    QTemporaryDir shared;
};

TEST_F(PlantedLockTest, ALockPlantedInTheSharedTemporaryFolderDoesNotStopTheStart)
{
    // The name the program used there, computable by anyone: its home folder and program folder.
    const QByteArray identity =
        (QDir::homePath() + QLatin1Char('\n') + QFileInfo(folder.path()).canonicalFilePath()).toUtf8();
    const QString oldName =
        QStringLiteral("vintrel-") +
        QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(24));
    const QString lock = QDir(QDir::tempPath()).filePath(oldName + QStringLiteral(".lock"));
    QFile::remove(lock);
    // A lock naming a live process of the attacker's with the name it runs under.
    AttackerProcess holder({QStringLiteral("sleep"), QStringLiteral("120")});
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(runAsAttacker(
        QStringLiteral("printf '%1\\nsleep\\n%2\\n' > '%3'").arg(holder.pid()).arg(QSysInfo::machineHostName(), lock)));
    ASSERT_EQ(ownerOf(lock), kAttacker);

    const ProgramRun run = startPlainly(folder, QString());
    QFile::remove(lock);
    EXPECT_TRUE(started(run)) << run.standardError.toStdString();
}

// $XDG_RUNTIME_DIR is used only when it is the user's own and 0700; otherwise the lock goes into
// data/.instance, whatever the attacker left in the folder the variable names.
TEST_F(PlantedLockTest, ARuntimeFolderThatIsNotPrivateIsPassedOver)
{
    struct Case {
        const char *what;
        mode_t mode;
        bool attackersOwn;
    };
    const Case cases[] = {
        {"a world-writable sticky folder", 01777, false},
        {"a folder of the attacker's", 0700, true},
        {"the user's own folder open to others", 0755, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString runtime =
            QDir(shared.path()).filePath(QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('_')));
        ASSERT_TRUE(QDir().mkpath(runtime));
        const QByteArray runtimePath = QFile::encodeName(runtime);
        ASSERT_EQ(::chmod(runtimePath.constData(), c.mode), 0);
        if (c.attackersOwn)
            ASSERT_EQ(::chown(runtimePath.constData(), kAttacker, kAttacker), 0);
        const QString lock = QDir(runtime).filePath(name() + QStringLiteral(".lock"));
        if (c.mode & 0002) {
            // The attacker holds a lock of that name and answers nothing.
            ASSERT_TRUE(runAsAttacker(QStringLiteral("touch '%1'").arg(lock)));
        } else {
            QFile planted(lock);
            ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
            planted.close();
            ASSERT_EQ(::chown(QFile::encodeName(lock).constData(), kAttacker, kAttacker), 0);
        }
        AttackerProcess holder(
            {QStringLiteral("flock"), QStringLiteral("-n"), lock, QStringLiteral("sleep"), QStringLiteral("120")});
        ASSERT_TRUE(holder.started());

        const ProgramRun run = startPlainly(folder, runtime);
        EXPECT_TRUE(started(run)) << run.standardError.toStdString();
        EXPECT_EQ(QDir(runtime).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList(QFileInfo(lock).fileName()))
            << "nothing of the program's in that folder";
        const QString own = folder.filePath(QStringLiteral("data/.instance"));
        EXPECT_EQ(modeOf(own), 0700u);
        EXPECT_EQ(ownerOf(own), ::geteuid());
        EXPECT_TRUE(QFile::exists(QDir(own).filePath(name() + QStringLiteral(".lock"))));
    }
}

TEST_F(PlantedLockTest, APrivateFolderOfAnotherUserIsNotUsedAndTheProgramStillStarts)
{
    const QString own = folder.filePath(QStringLiteral("data/.instance"));
    ASSERT_TRUE(QDir().mkpath(own));
    const QByteArray ownPath = QFile::encodeName(own);
    ASSERT_EQ(::chmod(ownPath.constData(), 0700), 0);
    ASSERT_EQ(::chown(ownPath.constData(), kAttacker, kAttacker), 0);
    // A held lock of the attacker's in it (placed by root: the program folder is closed to the
    // attacker, who got the folder in by other means).
    const QString lock = QDir(own).filePath(name() + QStringLiteral(".lock"));
    const QByteArray lockPath = QFile::encodeName(lock);
    const int held = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::fchown(held, kAttacker, kAttacker), 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    const ProgramRun run = startPlainly(folder, QString());
    ::close(held);
    EXPECT_TRUE(started(run)) << run.standardError.toStdString();
    EXPECT_EQ(QDir(own).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList(QFileInfo(lock).fileName()));
}

// A copy that holds the lock but does not answer (hung, or stopped) does not make later starts
// end unseen: after a second without an answer the start takes the lock over.
TEST(SingleInstanceTakeOver, ALockNobodyAnswersIsTakenOverAfterASecond)
{
    ProgramFolder folder;
    folder.installPrograms();
    const QString own = folder.filePath(QStringLiteral("data/.instance"));
    ASSERT_EQ(::mkdir(QFile::encodeName(own).constData(), 0700), 0);
    const QString name = SingleInstance(folder.path()).serverName();
    const QByteArray lock = QFile::encodeName(QDir(own).filePath(name + QStringLiteral(".lock")));
    const int held = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // A socket left behind that nobody listens on any more.
    {
        QFile stale(QDir(own).filePath(name));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }

    const ProgramRun run = startPlainly(folder, QString());
    ::close(held);
    EXPECT_TRUE(started(run)) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardError.contains(QStringLiteral("takes it over"))) << run.standardError.toStdString();
}

// Two plain starts at once from one folder: one runs, the other hands over to it and ends.
TEST(SingleInstanceTakeOver, ARunningCopyIsAskedAndNotTakenOver)
{
    ProgramFolder folder;
    folder.installPrograms();
    // The data folder's own private folder, as the program started below uses it.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    SingleInstance running(folder.path());
    if (!runtime.isEmpty())
        qputenv("XDG_RUNTIME_DIR", runtime);
    ASSERT_FALSE(running.handOverToRunningCopy());
    bool asked = false;
    QObject::connect(&running, &SingleInstance::showRequested, &running, [&asked] { asked = true; });

    const ProgramRun second = startPlainly(folder, QString());
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_FALSE(second.standardError.contains(QStringLiteral("quit: "))) << "no second window";
    for (int i = 0; i < 100 && !asked; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(asked);
}

} // namespace
