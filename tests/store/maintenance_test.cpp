/*
 * Tests the maintenance around a start: upgrading an older file, adding the habit target type,
 * removing blank diary rows, encrypting a plain file in place, and the day, week and month
 * backups. The backups are judged through their files next to the database: which copies a given
 * time refreshes, that a copy taken in steps while the program writes holds one snapshot, and that
 * a cancel leaves the old copies and no temporary file. They also check that a damaged database
 * never overwrites a good backup. The fixture's helpers read bytes, integrity and row counts from
 * the copies with the database's key.
 */
#include "store/maintenance.h"
#include "store/password_hash.h"
#include "store/system_parameters.h"
#include "support/database_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <sqlite3.h>
#include <thread>

namespace {

// The schema of a file written by an older version: no fweibo column, another root name.
QString olderSchema()
{
    // The older schema is made by replacing exact text in the shipped schema, so it depends on
    // that schema's layout. If the text no longer matches, the replace does nothing, and
    // useOlderFile's asserts on fweibo and tb_cjrjday catch it.
    QString schema = ProgramFolder::schemaSql();
    schema.replace(QStringLiteral("    opertime text,\n    fweibo   text\n"), QStringLiteral("    opertime text\n"));
    schema.replace(QStringLiteral("'无上级计划'"), QStringLiteral("'根'"));
    // Nor the day table and its triggers.
    const int dayTable = schema.indexOf(QStringLiteral("create table tb_cjrjday"));
    // The +5 steps past "end;\n", so the cut ends after the last trigger, and everything from the
    // day table up to there is removed.
    const int triggersEnd = schema.lastIndexOf(QStringLiteral("end;\n")) + 5;
    // If "create table tb_cjrjday" is not found, indexOf gives -1 and nothing is removed.
    if (dayTable >= 0 && triggersEnd > dayTable)
        schema.remove(dayTable, triggersEnd - dayTable);
    return schema;
}

bool fileIsPlain(const QString &path)
{
    QFile file(path);
    // A file that does not open counts as not plain.
    return file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3\0", 16);
}

class UpgradeTest : public DatabaseTest
{
protected:
    // Empty, so no file is opened before a test picks one. useOlderFile writes its own file, and
    // the other tests call DatabaseTest::SetUp themselves.
    void SetUp() override {}
    void useOlderFile()
    {
        const QString schema = olderSchema();
        ASSERT_FALSE(schema.contains(QStringLiteral("fweibo")));
        ASSERT_FALSE(schema.contains(QStringLiteral("tb_cjrjday")));
        ASSERT_TRUE(writeDatabase(folder.databasePath(), schema, ProgramFolder::shippedKey()));
        openDatabase();
        // One old diary row gives the day table something to be filled from when the upgrade
        // creates it.
        exec(QStringLiteral("insert into tb_cjrj (cjrjdate, dataid, data) values ('2013-05-01', 1, 'old day')"));
    }
};

TEST_F(UpgradeTest, OlderFileGetsTableColumnRootNameAndTheNineteenParametersOnce)
{
    useOlderFile();
    ASSERT_TRUE(upgradeDatabase(*db, notifier));
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(QLatin1Char('|')).toStdString();

    EXPECT_EQ(scalar(QStringLiteral("select planname from tb_plan where planid=0")), QStringLiteral("无上级计划"));
    // The upgrade adds the fweibo column, and the existing row gets null in it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_cjrj where fweibo is null")), 1);
    Recordset rs(db->dataConnection);
    // In rowid order, the rows come out in the order they were inserted, which must be the order
    // of parameterDefinitions.
    ASSERT_TRUE(rs.open(QStringLiteral("select code, val, remark from tb_sys order by rowid")));
    const auto &expected = parameterDefinitions();
    ASSERT_EQ(rs.recordCount(), expected.size());
    for (const ParameterDefinition &parameter : expected) {
        QString code, value, remark;
        rs.readText(0, code);
        rs.readText(1, value);
        rs.readText(2, remark);
        EXPECT_EQ(code, parameter.code);
        if (code == ParameterCode::UserPassword) {
            // The password parameter is stored as a hash that matches its default, never as the
            // default text itself.
            EXPECT_TRUE(isPasswordHash(value)) << "never in the clear: " << value.toStdString();
            EXPECT_TRUE(passwordMatches(value, QStringLiteral("morvex")));
        } else {
            EXPECT_EQ(value, parameter.defaultValue) << code.toStdString();
        }
        EXPECT_EQ(remark, parameter.remark) << code.toStdString();
        rs.next();
    }
    // The codes run from 03 to 21, which is 21 - 3 + 1 = 19 parameters, the count checked below.
    EXPECT_EQ(expected.first().code, QStringLiteral("03"));
    EXPECT_EQ(expected.last().code, QStringLiteral("21"));

    // The day table is made and filled from the diary, and kept from then on.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_cjrjday")), 1);
    // Once the day table exists, each new diary date adds a row to it: one from the old file, then
    // two.
    exec(QStringLiteral("insert into tb_cjrj (cjrjdate, dataid, data) values ('2013-05-02', 1, 'new day')"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_cjrjday")), 2);

    // A second start finds everything in place and adds nothing.
    ASSERT_TRUE(upgradeDatabase(*db, notifier));
    // The second upgrade adds no parameter twice and no day row.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_sys")), 19);
    EXPECT_EQ(count(QStringLiteral("select count(distinct code) from tb_sys")), 19);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_cjrjday")), 2);
}

TEST_F(UpgradeTest, FailedParameterInsertStopsTheUpgradeAtThatCode)
{
    // Uses the shipped file. tb_sys is created by hand with no rows, and a trigger fails only the
    // insert for code 09.
    DatabaseTest::SetUp();
    exec(QStringLiteral("create table tb_sys (code text,val text,remark text)"));
    exec(QStringLiteral("create trigger no_09 before insert on tb_sys when new.code='09' "
                        "begin select raise(fail, 'disk says no'); end"));
    // The parameters go in in order, so the upgrade stops at 09. Codes 03 to 08 are stored, and
    // the one message names the parameter by its description and ends with the trigger's error.
    EXPECT_FALSE(upgradeDatabase(*db, notifier));
    ASSERT_EQ(notifier.messages.size(), 1);
    EXPECT_EQ(notifier.messages.first(), QStringLiteral("外部数据库,插入sys表季度计划提醒间隔(天)失败,disk says no"));
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(code) from tb_sys")), QStringLiteral("03,04,05,06,07,08"));
}

TEST_F(UpgradeTest, MissingFileFailsWithItsQuestion)
{
    DatabaseTest::SetUp();
    ASSERT_TRUE(QFile::remove(folder.databasePath()));
    EXPECT_FALSE(upgradeDatabase(*db, notifier));
    // The message is the database path followed by a question.
    EXPECT_EQ(notifier.messages, QStringList(folder.databasePath() + QStringLiteral("  文件是否存在？")));
}

class HabitTypeTest : public DatabaseTest
{
};

TEST_F(HabitTypeTest, AddedOnceWithItsPathAndTime)
{
    // The second call finds type 100 and adds nothing.
    ASSERT_TRUE(ensureHabitTargetType(*db, clock).ok());
    ASSERT_TRUE(ensureHabitTargetType(*db, clock).ok());
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_targettype where targettypeid=100")), 1);
    // opertime is taken from the fake clock. The path is the root path 0 and the id joined by a
    // hyphen.
    EXPECT_EQ(scalar(QStringLiteral("select targetname||'|'||pid||'|'||path||'|'||opertime from tb_targettype "
                                    "where targettypeid=100")),
              QStringLiteral("习惯培养|0|0-100|2026-12-13 09:30:00"));
    EXPECT_EQ(scalar(QStringLiteral("select targetidname from v_targetidname where targetidname like '100:%'")),
              QStringLiteral("100:习惯培养"));
    EXPECT_TRUE(notifier.messages.isEmpty());
}

TEST_F(HabitTypeTest, FailedInsertReportsTheStatementAndStops)
{
    exec(QStringLiteral("create trigger no_types before insert on tb_targettype begin select raise(fail, 'no'); end"));
    const StoreStatus added = ensureHabitTargetType(*db, clock);
    ASSERT_FALSE(added.ok());
    // The statement in the message carries its values in place, including the clock's time.
    EXPECT_TRUE(added.failure().text().startsWith(
        QStringLiteral("增加习惯培养目标类型,数据库连接1.执行SQL失败[insert into tb_targettype "
                       "(targettypeid,targetname,pid,path,opertime) values(100,'习惯培养',0,'0-100',"
                       "'2026-12-13 09:30:00')]:")));
}

class EmptyDiaryRowsTest : public DatabaseTest
{
};

TEST_F(EmptyDiaryRowsTest, EmptyAndBlankRowsGoNullRowsStay)
{
    const QVariantList texts = {QString(), QString(QLatin1String("")), QStringLiteral("   "), QStringLiteral(" x "),
                                QStringLiteral("\t")};
    int item = 1;
    for (const QVariant &text : texts) {
        // Only a null QString is bound as SQL null, which makes items 1 and 2 differ. The empty
        // QString from QLatin1String("") is bound as empty text. The removal deletes where
        // trim(data)='', and for null that comparison is not true, so the null row stays.
        exec(QStringLiteral("insert into tb_cjrj (cjrjdate, dataid, data) values ('2026-12-01', ?, ?)"),
             {item++, text.toString().isNull() ? QVariant() : text});
    }
    ASSERT_TRUE(removeEmptyDiaryRows(*db).ok());
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(dataid) from (select dataid from tb_cjrj order by dataid)")),
              QStringLiteral("1,4,5"))
        << "null stays, blank goes, text and a tab stay (only spaces are trimmed)";
}

TEST_F(EmptyDiaryRowsTest, AFailedRemovalComesBackWithTheStatement)
{
    exec(QStringLiteral("insert into tb_cjrj (cjrjdate, dataid, data) values ('2026-12-01', 1, ' ')"));
    exec(QStringLiteral("create trigger keep_rows before delete on tb_cjrj begin select raise(fail, 'kept'); end"));
    const StoreStatus removed = removeEmptyDiaryRows(*db);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(
        removed.failure().text(),
        QStringLiteral("数据库连接2._删除无用的晨间日记数据.删除失败[delete from tb_cjrj where trim(data)='']:kept"));
    // The trigger refused the delete, so the row is still there.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_cjrj")), 1);
}

TEST(PasswordProbe, PlainFileIsEncryptedInPlaceWithBothMessagesAndKeepsItsData)
{
    ProgramFolder folder(ProgramFolder::Database::None);
    const QString path = folder.databasePath();
    // An empty key makes writeDatabase leave the file plain, as the next line checks.
    ASSERT_TRUE(writeDatabase(path,
                              ProgramFolder::schemaSql() +
                                  QStringLiteral("insert into tb_cjrj values ('2013-01-02', 3, '老数据', "
                                                 "'2013-01-02 07:00:00', null);"),
                              QString()));
    ASSERT_TRUE(fileIsPlain(path));

    RecordingNotifier notifier;
    const DatabaseKey key(ProgramFolder::shippedKey());
    // The probe finds the file plain and encrypts it in place with the key. It reports a warning
    // and then a piece of information, and leaves no ".encrypting" file behind.
    passwordProbe(path, key, notifier);
    EXPECT_EQ(notifier.messages, QStringList({QStringLiteral("数据库还没有密码，下面对数据库设密码"),
                                              QStringLiteral("增加Access密码成功")}));
    EXPECT_EQ(notifier.icons, QList<Notifier::Icon>({Notifier::Icon::Warning, Notifier::Icon::Information}));
    EXPECT_FALSE(fileIsPlain(path));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".encrypting")));

    Database db(path, key);
    ASSERT_TRUE(db.openShared(notifier));
    Recordset rows(db.dataConnection);
    ASSERT_TRUE(rows.open(QStringLiteral("select data from tb_cjrj where dataid=3")));
    QString data;
    rows.readText(0, data);
    EXPECT_EQ(data, QStringLiteral("老数据"));
    db.closeAll(notifier);

    notifier.clear();
    // A second probe on the now-encrypted file says nothing.
    passwordProbe(path, key, notifier);
    EXPECT_TRUE(notifier.messages.isEmpty()) << "an encrypted file is left alone";
}

TEST(PasswordProbe, FileInUseOrMissingIsLeftAloneSilently)
{
    ProgramFolder folder(ProgramFolder::Database::None);
    const QString path = folder.databasePath();
    RecordingNotifier notifier;
    const DatabaseKey key(ProgramFolder::shippedKey());
    // With no file, the probe creates none and reports nothing.
    passwordProbe(path, key, notifier);
    EXPECT_FALSE(QFile::exists(path));

    ASSERT_TRUE(writeDatabase(path, ProgramFolder::schemaSql(), QString()));
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    // BEGIN EXCLUSIVE locks out every other reader and writer until the commit, so the probe meets
    // the file in use during this call.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    passwordProbe(path, key, notifier);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(notifier.messages.isEmpty());
    EXPECT_TRUE(fileIsPlain(path));
}

TEST(BackupKeys, DayWeekAndMonthKeysAsIntegers)
{
    const QDateTime sunday(QDate(2026, 12, 13), QTime(23, 59));
    // The day key is yyyymmdd.
    EXPECT_EQ(backupDayKey(sunday), 20261213);
    // The week key is yyyymm times 100 plus the weekday, counting Sunday as 1: 202612 × 100 + 1 =
    // 20261201.
    EXPECT_EQ(backupWeekKey(sunday), 20261201) << "Sunday is 01";
    // Six days later is Saturday the 19th, which gives 202612 × 100 + 7 = 20261207.
    EXPECT_EQ(backupWeekKey(sunday.addDays(6)), 20261207) << "Saturday is 07";
    EXPECT_EQ(backupMonthKey(sunday), 202612);
}

class BackupTest : public DatabaseTest
{
protected:
    QString backup(const char *suffix) const { return folder.databasePath() + QString::fromUtf8(suffix); }
    // Writes a marker text and stamps the file's modification time, from which the backup judges
    // which copies are due.
    void putOldBackup(const char *suffix, const QDateTime &written)
    {
        QFile file(backup(suffix));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old copy");
        file.flush();
        ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    // True only if the file exists and no longer holds the marker.
    bool refreshed(const char *suffix) const
    {
        QFile file(backup(suffix));
        return file.open(QIODevice::ReadOnly) && file.readAll() != "old copy";
    }
    // Some megabytes of diary, so that a copy takes many steps.
    void fillDiary(int days)
    {
        Connection &connection = db->dataConnection;
        Transaction transaction(connection);
        ASSERT_TRUE(transaction.isActive());
        for (int day = 0; day < days; ++day) {
            // Each row's text is the day number repeated to just under 4096 characters. Day 123 is
            // "123" repeated 1365 times, 4095 characters.
            const QString text = QString::number(day).repeated(4096 / (QString::number(day).size()));
            ASSERT_TRUE(
                connection.execute(QStringLiteral("insert into tb_cjrj (cjrjdate, dataid, data) values (?, 1, ?)"),
                                   {QDate(2000, 1, 1).addDays(day).toString(Qt::ISODate), text}));
        }
        ASSERT_TRUE(transaction.commit());
    }
    QStringList temporaryCopies() const
    {
        // Lists the temporary files of a copy under way, journals included, in the data folder.
        return QDir(folder.filePath(QStringLiteral("data"))).entryList({QStringLiteral("*.copying*")}, QDir::Files);
    }
    // Waits (a bounded while) until a copy is under way, seen by its temporary file.
    bool copyUnderWay() const
    {
        // 20000 tries with 100 µs pauses bound the wait to about two seconds plus the listing
        // time.
        for (int i = 0; i < 20000; ++i) {
            if (!temporaryCopies().isEmpty())
                return true;
            QThread::usleep(100);
        }
        return false;
    }
    // Waits (a bounded while) until a copy has written its first pages: its read snapshot of the
    // database is taken by then (the temporary file alone appears just before it).
    bool copyHasItsSnapshot() const
    {
        const QDir data(folder.filePath(QStringLiteral("data")));
        for (int i = 0; i < 20000; ++i) {
            for (const QString &name : temporaryCopies()) {
                // A journal or any bytes in the temporary file mean that pages are being written.
                if (name.endsWith(QStringLiteral("-journal")) || QFileInfo(data.filePath(name)).size() > 0)
                    return true;
            }
            QThread::usleep(100);
        }
        return false;
    }
    // Returns "ok" for a whole file, otherwise the first line of the check, the open error, or
    // "does not open".
    QString integrityOf(const QString &path)
    {
        Connection copy(QStringLiteral("copy"));
        if (!copy.connect(path, db->key()))
            return QStringLiteral("does not open");
        Recordset rs(QStringLiteral("copy"));
        rs.bind(copy);
        if (!rs.open(QStringLiteral("pragma integrity_check")))
            return rs.errorText();
        QString result;
        rs.readText(0, result);
        return result;
    }
    // Returns -1 if the file does not open or the count cannot be read.
    int diaryRowsIn(const QString &path)
    {
        Connection copy(QStringLiteral("copy"));
        if (!copy.connect(path, db->key()))
            return -1;
        Recordset rs(QStringLiteral("copy"));
        rs.bind(copy);
        if (!rs.open(QStringLiteral("select count(*) from tb_cjrj")))
            return -1;
        int n = -1;
        rs.readInt(0, n);
        return n;
    }
};

// The copy made in the background reads one snapshot in small steps: the program's own writes go
// on meanwhile and are neither blocked nor half taken into the copy.
TEST_F(BackupTest, ACopyInStepsHoldsOneSnapshotWhileTheProgramWrites)
{
    fillDiary(2000);
    const int before = diaryRowsIn(folder.databasePath());
    ASSERT_EQ(before, 2000);
    std::atomic<bool> cancel{false};
    bool complete = false;
    // The cancel flag is never set here, so the worker runs the backup to the end.
    std::thread worker([&] { complete = backupDatabaseFile(folder.databasePath(), db->key(), clock.now(), &cancel); });
    // The write comes only after the copy holds its snapshot. It must succeed without waiting, and
    // it must not reach the copies.
    const bool sawCopy = copyHasItsSnapshot();
    const bool wrote = db->dataConnection.execute(
        QStringLiteral("insert into tb_cjrj (cjrjdate, dataid, data) values ('2026-12-13', 2, '复制时写的')"));
    worker.join();
    ASSERT_TRUE(sawCopy);
    EXPECT_TRUE(wrote) << db->dataConnection.errorText().toStdString();
    EXPECT_TRUE(complete);
    for (const char *suffix : {".日备份", ".周备份", ".月备份"}) {
        SCOPED_TRACE(suffix);
        // Each copy holds the 2000 rows of the snapshot, not the row written during the copy.
        EXPECT_EQ(diaryRowsIn(backup(suffix)), before);
        EXPECT_EQ(integrityOf(backup(suffix)), QStringLiteral("ok"));
    }
    EXPECT_EQ(diaryRowsIn(folder.databasePath()), before + 1);
    EXPECT_TRUE(temporaryCopies().isEmpty());
}

// The end of the program cancels a copy under way: the old copies stay as they were and nothing
// half-written is left, whether the cancel comes before the first step or in the middle.
TEST_F(BackupTest, ACancelledCopyLeavesTheOldCopiesAndNoTemporaryFile)
{
    fillDiary(2000);
    // One month and one day back, the day, week and month keys all differ from now's, so every
    // copy is due.
    const QDateTime yesterday = clock.now().addDays(-1).addMonths(-1);
    for (const bool midway : {false, true}) {
        SCOPED_TRACE(midway ? "in the middle" : "before the first step");
        for (const char *suffix : {".日备份", ".周备份", ".月备份"})
            putOldBackup(suffix, yesterday);
        // Set before the start, the flag cancels before the first step. Otherwise it is set once a
        // temporary file shows the copy under way.
        std::atomic<bool> cancel{!midway};
        // Preset to true, so the false expected after the join proves the worker set it.
        bool complete = true;
        std::thread worker(
            [&] { complete = backupDatabaseFile(folder.databasePath(), db->key(), clock.now(), &cancel); });
        if (midway) {
            EXPECT_TRUE(copyUnderWay());
            cancel = true;
        }
        worker.join();
        EXPECT_FALSE(complete);
        for (const char *suffix : {".日备份", ".周备份", ".月备份"})
            EXPECT_FALSE(refreshed(suffix)) << suffix;
        EXPECT_EQ(temporaryCopies(), QStringList());
        // Nothing is lost by it: the next run makes every copy.
        EXPECT_TRUE(backupDatabaseFile(folder.databasePath(), db->key(), clock.now()));
        // The uncancelled run has made every copy with all 2000 rows.
        for (const char *suffix : {".日备份", ".周备份", ".月备份"})
            EXPECT_EQ(diaryRowsIn(backup(suffix)), 2000) << suffix;
    }
}

TEST_F(BackupTest, CopiesExactlyWhereTheKeysDiffer)
{
    const QDateTime now(QDate(2026, 12, 13), QTime(9, 30)); // a Sunday
    struct Case {
        const char *what;
        QDateTime lastCopy;
        bool daily, weekly, monthly;
    };
    // Now is Sunday 2026-12-13, which gives the keys 20261213, 20261201 and 202612. Seven days
    // back is Sunday 12-06, so only the day key differs. Yesterday, Saturday 12-12, has week key
    // 20261207, so the day and week copies are due. Twenty-eight days back is Sunday 11-15 with
    // week key 20261101, and a year back differs in every key.
    const Case cases[] = {
        {"earlier the same day", now.addSecs(-8 * 3600), false, false, false},
        {"a week earlier: same weekday in the same month", now.addDays(-7), true, false, false},
        {"yesterday", now.addDays(-1), true, true, false},
        {"same weekday in the month before", now.addDays(-28), true, true, true},
        {"same date a year earlier", now.addYears(-1), true, true, true},
    };
    clock.set(now);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        putOldBackup(".日备份", c.lastCopy);
        putOldBackup(".周备份", c.lastCopy);
        putOldBackup(".月备份", c.lastCopy);
        // The return value is not checked here; only the files tell which copies were refreshed.
        backupDatabaseFile(db->path(), db->key(), clock.now());
        EXPECT_EQ(refreshed(".日备份"), c.daily);
        EXPECT_EQ(refreshed(".周备份"), c.weekly);
        EXPECT_EQ(refreshed(".月备份"), c.monthly);
    }
}

TEST_F(BackupTest, MissingCopiesAreMadeAsFullCopiesThatOpenWithTheKeyAndHoldTheLatestWrites)
{
    exec(QStringLiteral("insert into tb_cjrj (cjrjdate, dataid, data) values ('2026-12-13', 1, '刚写的')"));
    backupDatabaseFile(db->path(), db->key(), clock.now());
    for (const char *suffix : {".日备份", ".周备份", ".月备份"}) {
        SCOPED_TRACE(suffix);
        ASSERT_TRUE(QFile::exists(backup(suffix)));
        // A new copy is stamped with the time passed in, not the time of writing, and later calls
        // judge its age by that stamp.
        EXPECT_EQ(QFileInfo(backup(suffix)).lastModified(), clock.now());
        Connection copy(QStringLiteral("copy"));
        ASSERT_TRUE(copy.connect(backup(suffix), db->key()));
        Recordset rs(QStringLiteral("copy"));
        rs.bind(copy);
        ASSERT_TRUE(rs.open(QStringLiteral("select data from tb_cjrj where dataid=1")));
        QString data;
        rs.readText(0, data);
        EXPECT_EQ(data, QStringLiteral("刚写的"));
    }
}

} // namespace

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    // Gives empty bytes if the file does not open.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A page of the database turned to zeros on the disk: SQLCipher reads such a page without its
// checksum, so the file still opens and an online copy carries the damage. The new copy is
// checked before it replaces anything: every good backup stays, and the message names the newest
// one and the way back.
TEST_F(BackupTest, ADamagedDatabaseNeverReplacesAGoodBackup)
{
    fillDiary(400);
    const QDateTime first(QDate(2024, 3, 9), QTime(8, 0));
    ASSERT_TRUE(backupDatabaseFile(folder.databasePath(), db->key(), first));
    // count returns the first column as a number, here the page size.
    const int pageSize = count(QStringLiteral("PRAGMA page_size"));
    // The database is closed, so its file can be edited directly below.
    db->closeAll(notifier);
    // The week copy a day older than the day copy and the month copy older still: the day copy
    // is the newest good one.
    for (const auto &[suffix, written] :
         {std::pair{".周备份", first.addDays(-1)}, std::pair{".月备份", first.addDays(-8)}}) {
        // The file must be opened before setFileTime can change the time. The week copy is set a
        // day before the first backup and the month copy eight days before it.
        QFile copy(backup(suffix));
        ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
        ASSERT_TRUE(copy.setFileTime(written, QFileDevice::FileModificationTime));
    }
    const QByteArray goodDay = bytesOf(backup(".日备份"));
    const QByteArray goodWeek = bytesOf(backup(".周备份"));
    const QByteArray goodMonth = bytesOf(backup(".月备份"));
    ASSERT_FALSE(goodDay.isEmpty());

    QFile database(folder.databasePath());
    ASSERT_TRUE(database.open(QIODevice::ReadWrite));
    // Requiring more than 100 pages keeps the zeroed page in the middle of the data, far from the
    // header page.
    const qint64 pages = database.size() / pageSize;
    ASSERT_GT(pages, 100);
    // pages / 2 * pageSize is a whole page boundary, so exactly one page is zeroed.
    ASSERT_TRUE(database.seek(pages / 2 * pageSize));
    ASSERT_EQ(database.write(QByteArray(pageSize, '\0')), pageSize);
    database.close();
    ASSERT_EQ(integrityOf(folder.databasePath()) == QStringLiteral("ok"), false) << "the page is really lost";

    // The first of the next month: every copy is due.
    QString damage;
    // On 2024-04-01, the day, week and month keys all differ from those of 03-09, so every copy is
    // due. The call must still fail and keep all three old files byte for byte.
    EXPECT_FALSE(backupDatabaseFile(folder.databasePath(), db->key(), QDateTime(QDate(2024, 4, 1), QTime(8, 0)),
                                    nullptr, &damage));
    EXPECT_EQ(bytesOf(backup(".日备份")), goodDay);
    EXPECT_EQ(bytesOf(backup(".周备份")), goodWeek);
    EXPECT_EQ(bytesOf(backup(".月备份")), goodMonth);
    EXPECT_TRUE(temporaryCopies().isEmpty());
    // The message names the day copy, with its time, as the newest good one.
    EXPECT_EQ(damage,
              QStringLiteral("数据库已损坏（有的数据页读不出来），这次没有用它更新备份，原来的备份都保留着。"
                             "最新的完好备份是“日备份”（2024-03-09 08:00），请用“文件(&F)”菜单中的“恢复备份(&R)”"
                             "把它换回来。"));
    // The copies stay due: the next start checks and says it again.
    EXPECT_TRUE(backupDue(folder.databasePath(), QDateTime(QDate(2024, 4, 1), QTime(9, 0))));

    // With the day copy damaged too, the week copy is the newest good one.
    QFile day(backup(".日备份"));
    // The day copy gets a zeroed page in its middle too.
    ASSERT_TRUE(day.open(QIODevice::ReadWrite));
    ASSERT_TRUE(day.seek(day.size() / pageSize / 2 * pageSize));
    day.write(QByteArray(pageSize, '\0'));
    day.close();
    // Writing changed the modification time, so the first backup time is set back for the choice
    // of the newest good copy.
    ASSERT_TRUE(day.open(QIODevice::ReadWrite));
    ASSERT_TRUE(day.setFileTime(first, QFileDevice::FileModificationTime));
    day.close();
    damage.clear();
    EXPECT_FALSE(backupDatabaseFile(folder.databasePath(), db->key(), QDateTime(QDate(2024, 4, 2), QTime(8, 0)),
                                    nullptr, &damage));
    // With the day copy damaged, the week copy, stamped 03-08 08:00, is named instead.
    EXPECT_TRUE(damage.contains(QStringLiteral("最新的完好备份是“周备份”（2024-03-08 08:00）")))
        << damage.toStdString();
    EXPECT_EQ(bytesOf(backup(".周备份")), goodWeek);
}

// A database that reads whole gets its three copies, each read whole, and no message.
TEST_F(BackupTest, AnUndamagedDatabaseGivesNoDamageMessage)
{
    fillDiary(50);
    QString damage;
    EXPECT_TRUE(backupDatabaseFile(folder.databasePath(), db->key(), QDateTime(QDate(2024, 4, 1), QTime(8, 0)), nullptr,
                                   &damage));
    EXPECT_TRUE(damage.isEmpty());
    // Each of the three copies passes the integrity check.
    for (const char *suffix : {".日备份", ".周备份", ".月备份"})
        EXPECT_EQ(integrityOf(backup(suffix)), QStringLiteral("ok")) << suffix;
}

} // namespace
