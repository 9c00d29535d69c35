// The store when the disk or the process fails under it: backups into a read-only folder or onto
// a full disk, save day onto a full disk, the program killed in the middle of save day, and
// texts at the limits (1 MB items, characters outside GBK, awkward plan names).
#include "diary/diary_store.h"
#include "goals/goal_model.h"
#include "goals/plan_store.h"
#include "reliability/reliability_support.h"
#include "store/maintenance.h"
#include "support/database_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

namespace {

// Tests the store against failures beneath it: a read-only folder or a full disk during the three
// backups, a full disk during a day's save, and a process killed mid-save. Other tests cover long
// texts, names that are awkward in SQL, and an upgrade that cannot connect. Each fixture pins the
// clock to 2013-04-08 07:30 and works on the shared test database. Every fault is held only inside
// a scoped guard, and the same call is then repeated without it to show that work resumes.
// Throughout, each diary item must read back as wholly old or wholly new, and the file must pass
// its integrity check.
const QString kDaily = QStringLiteral(".日备份");
const QString kWeekly = QStringLiteral(".周备份");
const QString kMonthly = QStringLiteral(".月备份");

// Returns an empty array when the file cannot be opened, so a missing copy fails the comparison in
// expectOldCopiesUntouched rather than throwing.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives each test the three backup copies with known contents and an old time, plus a listing of
// the data folder taken before any backup runs.
class BackupFaults : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        clock.set(QDateTime(QDate(2013, 4, 8), QTime(7, 30)));
        // Last month's copies, all three due for a refresh today.
        for (const QString &suffix : {kDaily, kWeekly, kMonthly}) {
            // The file is written, closed and opened again because setFileTime works only on an
            // open file. The time of 2013-03-01 08:00 is over a month before the pinned clock.
            QFile old(db->path() + suffix);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("last month's copy " + suffix.toUtf8());
            old.close();
            ASSERT_TRUE(old.open(QIODevice::ReadWrite));
            ASSERT_TRUE(old.setFileTime(QDateTime(QDate(2013, 3, 1), QTime(8, 0)), QFileDevice::FileModificationTime));
        }
        dataFolder = QFileInfo(db->path()).absolutePath();
        // The listing is compared again after a failed backup, so any leftover file, such as a
        // partly written copy, shows up as a difference.
        before = filesIn(dataFolder);
    }
    void expectOldCopiesUntouched()
    {
        for (const QString &suffix : {kDaily, kWeekly, kMonthly})
            EXPECT_EQ(readAll(db->path() + suffix), "last month's copy " + suffix.toUtf8()) << suffix.toStdString();
        EXPECT_EQ(filesIn(dataFolder), before) << "no half-written copy or temporary file left";
    }
    // The copies are made page by page from the open database (never by reading its file), so
    // they are checked by what they hold rather than byte for byte.
    void expectFreshCopies()
    {
        for (const QString &suffix : {kDaily, kWeekly, kMonthly}) {
            SCOPED_TRACE(suffix.toStdString());
            // Each copy is opened with the main database's key, so a copy that is not a readable
            // encrypted database fails here, before its contents are compared.
            Connection copy(QStringLiteral("copy"));
            ASSERT_TRUE(copy.connect(db->path() + suffix, db->key())) << copy.errorText().toStdString();
            Recordset rs(QStringLiteral("copy"));
            rs.bind(copy);
            // Both counts come back as one text, such as "6 N", so a single comparison covers both
            // tables.
            ASSERT_TRUE(rs.open(QStringLiteral("select (select count(*) from tb_targettype) || ' ' || "
                                               "(select count(*) from tb_timetype)")));
            QString counts;
            rs.readText(0, counts);
            EXPECT_EQ(counts, scalar(QStringLiteral("select (select count(*) from tb_targettype) || ' ' || "
                                                    "(select count(*) from tb_timetype)")));
        }
    }

    QString dataFolder;
    QStringList before;
};

TEST_F(BackupFaults, ReadOnlyFolderKeepsTheOldCopiesAndTheNextStartCatchesUp)
{
    {
        // The guard lives only in this block, so the folder is writable again for the catch-up
        // backup further down. When the guard cannot take effect, the test is skipped rather than
        // passed.
        ImmutableGuard readOnly(dataFolder);
        if (!readOnly.active())
            GTEST_SKIP() << "chattr +i is not available here; root ignores permission bits";
        // The return value is not checked; the test judges the failed backup only by its effects
        // on the folder and the database.
        backupDatabaseFile(db->path(), db->key(), clock.now());
    }
    expectOldCopiesUntouched();
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_targettype")), 6) << "the database itself still works";

    // This runs with the same clock time as the failed run, so the copies still count as due, and
    // this run must replace all three.
    backupDatabaseFile(db->path(), db->key(), clock.now());
    expectFreshCopies();
}

TEST_F(BackupFaults, FullDiskKeepsTheOldCopiesAndTheNextStartCatchesUp)
{
    // If the database fit under the 4096-byte limit, the backup could succeed and the test would
    // prove nothing.
    ASSERT_GT(QFileInfo(db->path()).size(), 4096);
    {
        const FileSizeLimit full(4096);
        backupDatabaseFile(db->path(), db->key(), clock.now());
    }
    expectOldCopiesUntouched();

    backupDatabaseFile(db->path(), db->key(), clock.now());
    expectFreshCopies();
}

// Joins all failure texts with newlines, for use as an assertion message. The result is empty when
// the save reported no failures.
QString failureTexts(const DiaryStore::SaveResult &result)
{
    QStringList texts;
    for (const StoreFailure &failure : result.failures)
        texts.append(failure.text());
    return texts.join(QLatin1Char('\n'));
}

// Builds a DiaryStore on the fixture's database and pinned clock. All its tests save to one day,
// 2013-04-08.
class SaveFaults : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        clock.set(QDateTime(QDate(2013, 4, 8), QTime(7, 30)));
        store = std::make_unique<DiaryStore>(*db, clock);
    }
    // Reopens the file with new connections, as the next start would.
    std::optional<DiaryStore::DayTexts> reloaded(const QDate &day)
    {
        // A separate Database object on the same file, with its own connections, so the texts come
        // from disk and not from any state held by the store under test.
        Database fresh(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()));
        RecordingNotifier quiet;
        // An open failure and a load failure both give nullopt, so a caller's has_value check
        // catches either one.
        if (!fresh.openShared(quiet))
            return std::nullopt;
        const auto texts = DiaryStore(fresh, clock).loadDay(day);
        if (!texts)
            return std::nullopt;
        return *texts;
    }

    std::unique_ptr<DiaryStore> store;
    const QDate day{2013, 4, 8};
};

TEST_F(SaveFaults, FullDiskReportsTheFailureAndLeavesEveryItemWholeAndReadable)
{
    const DiaryStore::DayTexts first = daySet(0, 2000);
    ASSERT_TRUE(store->saveDay(day, first).ok);
    const DiaryStore::DayTexts second = daySet(1, 1 << 20);
    DiaryStore::SaveResult result;
    {
        // The limit is the largest file in the data folder plus 262144 bytes (256 × 1024). Files
        // can still grow somewhat, but by only a quarter of the 1 << 20 = 1048576 passed to daySet
        // for the second set.
        qint64 biggest = 0;
        for (const QString &name : filesIn(QFileInfo(db->path()).absolutePath()))
            biggest = qMax(biggest, QFileInfo(QFileInfo(db->path()).absolutePath() + QLatin1Char('/') + name).size());
        const FileSizeLimit full(biggest + 256 * 1024);
        result = store->saveDay(day, second);
    }
    EXPECT_FALSE(result.ok);
    ASSERT_FALSE(result.failures.isEmpty()) << "the failure is reported, not swallowed";

    const auto after = reloaded(day);
    ASSERT_TRUE(after.has_value());
    int saved = 0;
    // Items run from 1 to 22. An item that matches neither set was only partly written.
    for (int item = 1; item <= 22; ++item) {
        const QString &text = after->at(item);
        EXPECT_TRUE(text == first.at(item) || text == second.at(item)) << "item " << item << " is torn";
        saved += text == second.at(item) ? 1 : 0;
    }
    // At least one item must still hold the first set; otherwise the limit stopped nothing and the
    // test proved nothing.
    EXPECT_LT(saved, 22);
    EXPECT_EQ(integrityCheck(db->path(), ProgramFolder::shippedKey()), QStringLiteral("ok"));

    // Room again: the same save now goes through.
    result = store->saveDay(day, second);
    EXPECT_TRUE(result.ok) << failureTexts(result).toStdString();
    EXPECT_EQ(reloaded(day), std::optional(second));
}

TEST_F(SaveFaults, KilledInTheMiddleOfSaveDayLeavesEveryItemAsBeforeOrAsSaved)
{
    const DiaryStore::DayTexts sets[2] = {daySet(0, 64 * 1024), daySet(1, 64 * 1024)};
    // Both are released before the child process starts, so the test holds no connection to the
    // file while the child saves.
    store.reset();
    db.reset(); // the saving process is the only writer
    // With a fixed seed, every run sleeps for the same sequence of times before each kill, so a
    // failing kill can be reproduced.
    QRandomGenerator random(20130408);
    constexpr int kKills = 6;
    int tornItems = 0;
    int itemsOfBoth = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        QProcess saver;
        // The helper executable's path comes from the VINTREL_SAVE_LOOP build macro. It is given
        // the database path, the key and the item size.
        saver.start(QStringLiteral(VINTREL_SAVE_LOOP),
                    {folder.databasePath(), ProgramFolder::shippedKey(), QString::number(64 * 1024)});
        ASSERT_TRUE(saver.waitForStarted());
        // Let it save a few days, then kill it at a random moment of the next one.
        QByteArray output;
        // Each read waits up to 20 seconds. The loop stops once two newline-ended lines have
        // arrived, or when no more output comes.
        while (output.count('\n') < 2 && saver.waitForReadyRead(20000))
            output += saver.readAllStandardOutput();
        ASSERT_GE(output.count('\n'), 2) << saver.readAllStandardError().toStdString();
        // bounded(1, 120) excludes its upper bound, so the sleep lasts 1 to 119 ms.
        QThread::msleep(random.bounded(1, 120));
        saver.kill();
        ASSERT_TRUE(saver.waitForFinished(10000));
        // A crash exit shows the kill reached a running process, rather than one that had already
        // ended normally.
        ASSERT_EQ(saver.exitStatus(), QProcess::CrashExit);

        EXPECT_EQ(integrityCheck(folder.databasePath(), ProgramFolder::shippedKey()), QStringLiteral("ok"));
        const auto after = reloaded(day);
        ASSERT_TRUE(after.has_value());
        bool sawFirst = false;
        bool sawSecond = false;
        for (int item = 1; item <= 22; ++item) {
            const QString &text = after->at(item);
            const bool asFirst = text == sets[0].at(item);
            const bool asSecond = text == sets[1].at(item);
            // tornItems adds up across all six kills and must still be 0 at the end.
            tornItems += asFirst || asSecond ? 0 : 1;
            sawFirst = sawFirst || asFirst;
            sawSecond = sawSecond || asSecond;
        }
        // This counts kills that left the day holding items from both sets. It is only recorded,
        // because the random timing decides whether it happens.
        itemsOfBoth += sawFirst && sawSecond ? 1 : 0;
    }
    EXPECT_EQ(tornItems, 0);
    RecordProperty("kills_with_a_day_half_saved", itemsOfBoth);
}

// Runs with SaveFaults' store, day and reloaded(), under its own test name.
class LimitTexts : public SaveFaults
{
};

TEST_F(LimitTexts, MegabyteItemsWithTextsOutsideGbkComeBackExactly)
{
    // A successful save must also report no failures. The reload must then match every item
    // exactly, including any character beyond GBK.
    const DiaryStore::DayTexts texts = daySet(0, 1 << 20);
    const DiaryStore::SaveResult result = store->saveDay(day, texts);
    ASSERT_TRUE(result.ok) << failureTexts(result).toStdString();
    EXPECT_TRUE(result.failures.isEmpty());
    EXPECT_EQ(reloaded(day), std::optional(texts));
    EXPECT_EQ(integrityCheck(db->path(), ProgramFolder::shippedKey()), QStringLiteral("ok"));
}

TEST_F(LimitTexts, PlanNamesWithQuotesPercentUnderscoreDashAndBackslashStayApart)
{
    PlanStore plans(*db, clock);
    // The names contain an SQL quote, LIKE wildcards, a backslash and characters outside the Basic
    // Multilingual Plane.
    const QStringList names = {QStringLiteral("it's"), QStringLiteral("say \"no\""), QStringLiteral("100%"),
                               QStringLiteral("a_b"),  QStringLiteral("-x-"),        QStringLiteral("c:\\dir\\"),
                               QStringLiteral("%_%"),  QStringLiteral("😀𠀀")};
    QList<int> ids;
    for (const QString &name : names) {
        // A fresh id is taken before each insert, so each of the eight plans has its own id.
        const StoreResult<int> nextId = plans.newPlanId(QStringLiteral("test"));
        ASSERT_TRUE(nextId);
        const int id = *nextId;
        NewPlan plan;
        plan.id = id;
        plan.name = name;
        plan.level = 1;
        plan.typeId = 1;
        plan.path = goals::newPlanPath(QString(), id);
        plan.startDate = QDate(2013, 4, 8);
        const StoreStatus inserted = plans.insertGoal(plan, QStringLiteral("test"));
        ASSERT_TRUE(inserted) << inserted.failure().text().toStdString();
        ids.append(id);
    }
    // Each name is read back by its id, so a name changed by escaping would fail here.
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(scalar(QStringLiteral("select planname from tb_plan where planid=?"), {ids.at(i)}), names.at(i));

    // Deleting one plan takes exactly that plan.
    const PlanRef sixth{ids.at(6), scalar(QStringLiteral("select uid from tb_plan where planid=?"), {ids.at(6)})};
    ASSERT_EQ(plans.deleteSubtree(1, sixth, QStringLiteral("test")).value(), true);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan where planid=?"), {ids.at(6)}), 0);
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i != 6) {
            EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan where planid=?"), {ids.at(i)}), 1) << i;
        }
    }
    // None of the inserts or the delete may have sent a message through the fixture's notifier.
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(QLatin1Char('\n')).toStdString();
}

} // namespace

namespace {

// The upgrade opens a connection of its own; when that fails the start ends, and says so.
TEST_F(BackupFaults, UpgradeThatCannotConnectSaysSoBeforeTheStartEnds)
{
    // The wrong key makes the upgrade's connection fail. The test expects exactly one message,
    // carrying the connection-failure prefix.
    Database wrongKey(db->path(), DatabaseKey(QStringLiteral("not the key")));
    RecordingNotifier messages;
    EXPECT_FALSE(upgradeDatabase(wrongKey, messages));
    ASSERT_EQ(messages.messages.size(), 1);
    EXPECT_TRUE(messages.messages.first().startsWith(QStringLiteral("外部数据库1连接失败:")))
        << messages.messages.first().toStdString();
}

} // namespace
