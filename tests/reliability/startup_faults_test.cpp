// The built main program started on a database file that is damaged, locked by another process
// or read-only: one clear message, the program ends, and the file is exactly as it was.
#include "reliability/reliability_support.h"
#include "store/connection.h"
#include "store/database_key.h"
#include "support/program_folder.h"
#include "support/run_program.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

// The exact single message expected when the start cannot connect to the database file.
const QString kConnectFailed = QStringLiteral("数据库连接1连接失败");

// Asks the program to end once its start is settled, so each run finishes by itself and its
// messages can be checked.
QProcessEnvironment quitAfterStartup()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("VINTREL_QUIT_AFTER_STARTUP"), QStringLiteral("settled"));
    return environment;
}

// An unreadable file gives an empty array, which then simply differs from any expected content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates first, so a shorter damaged copy leaves none of the old bytes behind, and checks that
// every byte was written.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A fixed seed gives the same bytes on every run, so a failing case can be repeated; bounded(256)
// yields 0 to 255.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, '\0');
    for (char &byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

// Each damage maps the bytes of the freshly installed, sound database to the bytes written back in
// their place.
struct Damage {
    const char *name;
    std::function<QByteArray(const QByteArray &)> apply;
};

// LastPageCut drops the final 1024 bytes and HalfAPageCut the final 512; FirstPageZeroed keeps the
// size but zeroes bytes 0 to 4095.
const Damage kDamages[] = {
    {"EmptyFile", [](const QByteArray &) { return QByteArray(); }},
    {"FirstHundredBytes", [](const QByteArray &good) { return good.left(100); }},
    {"FirstPage", [](const QByteArray &good) { return good.left(4096); }},
    {"LastPageCut", [](const QByteArray &good) { return good.left(good.size() - 1024); }},
    {"HalfAPageCut", [](const QByteArray &good) { return good.left(good.size() - 512); }},
    {"RandomBytesSameSize", [](const QByteArray &good) { return randomBytes(good.size(), 7); }},
    {"RandomBytesLarge", [](const QByteArray &) { return randomBytes(50000, 11); }},
    {"PlainTextFile", [](const QByteArray &) { return QByteArray("not a database\r\n"); }},
    {"FirstPageZeroed", [](const QByteArray &good) -> QByteArray { return QByteArray(4096, '\0') + good.mid(4096); }},
};

// Prints only the case's name, not the raw bytes of the struct and its std::function, when gtest
// shows the parameter.
void PrintTo(const Damage &damage, std::ostream *out)
{
    *out << damage.name;
}

class DamagedDatabase : public ::testing::TestWithParam<Damage>
{
};

TEST_P(DamagedDatabase, StartSaysItCannotConnectAndLeavesTheFileAsItWas)
{
    ProgramFolder folder;
    folder.installPrograms();
    // The damage is applied to the sound file just installed, so every case starts from the same
    // good bytes.
    const QByteArray damaged = GetParam().apply(readAll(folder.databasePath()));
    writeAll(folder.databasePath(), damaged);

    const ProgramRun run =
        runProgram(folder.filePath(QStringLiteral("Vintrel系统")), folder.path(), quitAfterStartup());
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    // Exactly one message, and exactly the connect failure, not a later step's.
    EXPECT_EQ(run.lines(QStringLiteral("message")), QStringList(kConnectFailed)) << run.standardError.toStdString();
    EXPECT_EQ(readAll(folder.databasePath()), damaged) << "the damaged file must stay for recovery";
    // Nothing beside the database file in the data folder: no backup copy and no journal.
    EXPECT_EQ(filesIn(folder.filePath(QStringLiteral("data"))), QStringList(QStringLiteral("morvex.db")))
        << "no backup made of a damaged file, no journal left behind";
}

// Uses each case's name as the test name; the names hold no spaces, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Start, DamagedDatabase, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage> &info) { return std::string(info.param.name); });

// A page in the middle overwritten: the key still opens the file, the first statement that
// touches the damaged page fails, and the start stops there with that step's message.
TEST(DamagedDatabaseInside, StartStopsAtTheFirstFailedReadBeforeAnyBackup)
{
    ProgramFolder folder;
    folder.installPrograms();
    QByteArray bytes = readAll(folder.databasePath());
    // More than 8192 bytes means the file is larger than two 4096-byte blocks, so offset 6000
    // falls inside the second block rather than in the first.
    ASSERT_GT(bytes.size(), 8192);
    // Overwrites 16 bytes at offset 6000 with 'X', which lies between 4096 and 8191, inside the
    // second block.
    bytes.replace(6000, 16, QByteArray(16, 'X'));
    writeAll(folder.databasePath(), bytes);

    const ProgramRun run =
        runProgram(folder.filePath(QStringLiteral("Vintrel系统")), folder.path(), quitAfterStartup());
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    const QStringList messages = run.lines(QStringLiteral("message"));
    ASSERT_EQ(messages.size(), 1) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    // Checks only for the fixed substring, since which step fails depends on the statement that
    // first reads the damaged block.
    EXPECT_TRUE(messages.first().contains(QStringLiteral("失败"))) << messages.first().toStdString();
    EXPECT_EQ(filesIn(folder.filePath(QStringLiteral("data"))), QStringList(QStringLiteral("morvex.db")))
        << "a damaged file must never rotate over the backups";
}

TEST(LockedDatabase, StartWaitsItsBusyTimeThenNamesTheStepAndChangesNothing)
{
    ProgramFolder folder;
    folder.installPrograms();
    // Another process holds the file: this test process, with an exclusive transaction open.
    Connection holder(QStringLiteral("holder"));
    // The holder connects with the shipped key, so it opens the same encrypted file the program
    // will use.
    ASSERT_TRUE(holder.connect(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey())));
    // The exclusive transaction together with an uncommitted insert keeps the file locked against
    // other writers.
    ASSERT_TRUE(holder.execute(QStringLiteral("begin exclusive")));
    ASSERT_TRUE(holder.execute(QStringLiteral(
        "insert into tb_cjrj (cjrjdate,dataid,data,opertime) values ('2013-01-01',1,'held','2013-01-01 00:00:00')")))
        << holder.errorText().toStdString();
    // The snapshot is taken while the lock is held, so it includes whatever the holder's insert
    // has already put in the file.
    const QByteArray before = readAll(folder.databasePath());

    const ProgramRun run =
        runProgram(folder.filePath(QStringLiteral("Vintrel系统")), folder.path(), quitAfterStartup(), 60000);
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    const QStringList messages = run.lines(QStringLiteral("message"));
    // Reading goes on beside the holder; the first change (the upgrade's new table) waits out
    // the busy time and names the step that could not be done.
    EXPECT_EQ(messages, QStringList(QStringLiteral("外部数据库,创建sys表失败"))) << run.standardError.toStdString();
    // The program's failed start must leave the file byte for byte as the holder left it.
    EXPECT_EQ(readAll(folder.databasePath()), before);

    // The holder's work is untouched and still commits.
    ASSERT_TRUE(holder.execute(QStringLiteral("commit"))) << holder.errorText().toStdString();
    holder.close();
    // After the holder closes, the file must still pass integrity_check.
    EXPECT_EQ(integrityCheck(folder.databasePath(), ProgramFolder::shippedKey()), QStringLiteral("ok"));
}

// The parameter picks the target: true marks the database file itself immutable, false marks the
// data folder.
class ReadOnlyDatabase : public ::testing::TestWithParam<bool>
{
};

TEST_P(ReadOnlyDatabase, StartSaysItCannotConnectAndWritesNothing)
{
    ProgramFolder folder;
    folder.installPrograms();
    const QByteArray before = readAll(folder.databasePath());
    const QString target = GetParam() ? folder.databasePath() : folder.filePath(QStringLiteral("data"));
    ImmutableGuard readOnly(target);
    // Without the flag the case cannot be made read-only, so it is skipped rather than passed.
    if (!readOnly.active())
        GTEST_SKIP() << "chattr +i is not available here; root ignores permission bits, so nothing else makes "
                        "the file read-only";

    const ProgramRun run =
        runProgram(folder.filePath(QStringLiteral("Vintrel系统")), folder.path(), quitAfterStartup());
    // Released as soon as the program ends, so the checks below and the folder's removal do not
    // meet an immutable path.
    readOnly.release();
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines(QStringLiteral("message")), QStringList(kConnectFailed)) << run.standardError.toStdString();
    EXPECT_EQ(readAll(folder.databasePath()), before);
    // The data folder holds only the database file, so no backup or journal was made.
    EXPECT_EQ(filesIn(folder.filePath(QStringLiteral("data"))), QStringList(QStringLiteral("morvex.db")));
}

// Gives the two cases the names File and DataFolder.
INSTANTIATE_TEST_SUITE_P(Start, ReadOnlyDatabase, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "File" : "DataFolder");
                         });

// A program folder whose path holds quotes, "%", "_", "-", "\\", spaces and characters outside
// GBK starts, upgrades and backs up like any other.
TEST(UnusualProgramFolder, StartsAndBacksUpFromAPathWithAwkwardCharacters)
{
    ProgramFolder outer;
    // The folder name holds quotes, a percent sign, an underscore, a hyphen, a backslash, spaces
    // and characters outside GBK.
    const QString path = outer.filePath(QStringLiteral("a'b\"c %d_e-f\\g 😀𠀀"));
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/data")));
    // Copies the outer folder's database into the new folder's data directory.
    ASSERT_TRUE(QFile::copy(outer.databasePath(), path + QStringLiteral("/data/morvex.db")));
    for (const QString &name : {QStringLiteral("Vintrel系统"), QStringLiteral("update"), QStringLiteral("_通知_"),
                                QStringLiteral("vintrel.ini")}) {
        // The settings file comes from the outer folder; the three programs come from the build
        // directory.
        const QString source = name == QStringLiteral("vintrel.ini")
                                   ? outer.filePath(name)
                                   : QStringLiteral(VINTREL_BUILT_PROGRAM_DIR "/") + name;
        ASSERT_TRUE(QFile::copy(source, path + QLatin1Char('/') + name)) << name.toStdString();
    }

    // Starts the copy from inside the awkward path, while the second argument is the outer folder.
    const ProgramRun run = runProgram(path + QStringLiteral("/Vintrel系统"), outer.path(), quitAfterStartup());
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.lines(QStringLiteral("message")).isEmpty()) << run.standardError.toStdString();
    // A daily, a weekly and a monthly backup must each appear beside the database file.
    for (const char *suffix : {".日备份", ".周备份", ".月备份"})
        EXPECT_TRUE(QFile::exists(path + QStringLiteral("/data/morvex.db") + QString::fromUtf8(suffix))) << suffix;
    // After the start's upgrade and backups, the database must still pass integrity_check.
    EXPECT_EQ(integrityCheck(path + QStringLiteral("/data/morvex.db"), ProgramFolder::shippedKey()),
              QStringLiteral("ok"));
}

} // namespace
