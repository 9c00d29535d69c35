/*
 * Checks HabitStore against a test database: listing a month's habits, the diary's slot habits,
 * inserting, updating and marking days, and how failures report themselves. Each test plants rows
 * in tb_plan with addHabit, calls the store, then reads columns back with plain SQL to see exactly
 * what the store wrote. Habit rows are told apart from plan rows by their target type, and updates
 * must name both the id and the uid that the page loaded.
 */
#include "habits/habit_rules.h"
#include "habits/habit_store.h"
#include "support/database_fixture.h"

namespace {

// The fixture supplies db, clock, exec, scalar and count; a fresh store is built on them for each
// test.
class HabitStoreTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // The base setup must run first, because the store is built on the database it opens.
        DatabaseTest::SetUp();
        store = std::make_unique<HabitStore>(*db, clock);
    }
    // Inserts a row directly, without the store. The path is the root prefix plus
    // HabitRules::pathSegment(id). Passing a type other than kHabitType plants a plan that habit
    // queries must skip.
    void addHabit(int id, const QString &name, const QString &start, const QString &record = HabitRules::emptyRecord(),
                  int type = HabitStore::kHabitType)
    {
        // opertime is fixed here, so only rows written by the store carry the clock's time.
        exec(QStringLiteral("insert into tb_plan (planid,planname,plancontent,timetypeid,targettypeid,pid,path,"
                            "startdate,state,pace,problem,solution,profit,method,opertime) "
                            "values (?,?,'',0,?,0,?,?,'正常',0,'','','',?,'2013-01-01 00:00:00')"),
             {id, name, type, QString(QStringLiteral("0-") + HabitRules::pathSegment(id)), start, record});
    }
    // Reads the day record (the method column) of one row.
    QString method(int id) { return scalar(QStringLiteral("select method from tb_plan where planid=?"), {id}); }

    std::unique_ptr<HabitStore> store;
};

// Rows are added out of id order, so the expected order can only come from the query's sort.
TEST_F(HabitStoreTest, MonthShowsHabitsByStartDateDescendingThenId)
{
    addHabit(5, QStringLiteral("e"), QStringLiteral("2013-04-01"));
    addHabit(3, QStringLiteral("c"), QStringLiteral("2013-04-01"));
    addHabit(9, QStringLiteral("i"), QStringLiteral("2013-04-15"));
    addHabit(4, QStringLiteral("d"), QStringLiteral("2013-04-01"));
    // Starts in May, so it must not appear in April's list.
    addHabit(6, QStringLiteral("other month"), QStringLiteral("2013-05-01"));
    // Type 1 makes this a plan with an April start, which the habit lists must leave out.
    addHabit(8, QStringLiteral("a plan"), QStringLiteral("2013-04-01"), QString(), 1);

    // The month is given as a year/month string such as 2013/04.
    const auto rows = store->monthHabits(QStringLiteral("2013/04"));
    ASSERT_TRUE(rows.ok());
    QVector<int> ids;
    for (const HabitRow &row : *rows)
        ids.append(row.planId);
    // Habit 9 starts last, on the 15th, so it comes first. The three habits that tie on the 1st
    // follow in ascending id order: 3, 4, 5.
    EXPECT_EQ(ids, QVector<int>({9, 3, 4, 5}));
    EXPECT_EQ(rows->at(0).newHabit, QStringLiteral("i"));
    EXPECT_EQ(rows->at(0).startDate, QDate(2013, 4, 15));

    // The diary's slotEntries see only the habits that start on the first, by id, at most three.
    const auto slotEntries = store->slotHabits(QDate(2013, 4, 1));
    ASSERT_TRUE(slotEntries.ok());
    // Habits 3, 4 and 5 start on the 1st. Habit 9 starts on the 15th, and 8 is a plan.
    ASSERT_EQ(slotEntries->size(), 3);
    // A slot label is the id, a dot, then the name.
    EXPECT_EQ(slotEntries->at(0).label(), QStringLiteral("3.c"));
    EXPECT_EQ(slotEntries->at(1).label(), QStringLiteral("4.d"));
    EXPECT_EQ(slotEntries->at(2).label(), QStringLiteral("5.e"));
}

TEST_F(HabitStoreTest, InsertTakesNextIdPathStartAndEmptyRecord)
{
    // The clock sets opertime: the row must read 2013-03-09 08:00:00.
    clock.set(QDateTime(QDate(2013, 3, 9), QTime(8, 0)));
    // The highest id so far is 6, so the store should hand out 7.
    addHabit(6, QStringLiteral("old"), QStringLiteral("2013-02-01"));
    // The arguments are start date, name, content, profit and problem, in the order the
    // concatenated columns below expect them.
    const int id = *store->insertHabit(QDate(2013, 3, 1), QStringLiteral("早起"), QStringLiteral("晚起"),
                                       QStringLiteral("7@#看电影@#@#"), QStringLiteral("3@#跑步@#@#"));
    EXPECT_EQ(id, 7);
    // One concatenated string checks every column at once: path 0-07, target type 100, time type
    // 0, parent 0, the normal state, pace 0 (shown as 1 by pace=0), then the texts and the clock
    // time.
    EXPECT_EQ(
        scalar(QStringLiteral("select path||'|'||startdate||'|'||targettypeid||'|'||timetypeid||'|'||pid||'|'||"
                              "state||'|'||(pace=0)||'|'||planname||'|'||plancontent||'|'||profit||'|'||problem||'|'||"
                              "opertime from tb_plan where planid=7")),
        QStringLiteral("0-07|2013-03-01|100|0|0|正常|1|早起|晚起|7@#看电影@#@#|3@#跑步@#@#|2013-03-09 08:00:00"));
    EXPECT_EQ(method(7), HabitRules::emptyRecord());

    // Ids from 100 on keep all their digits in the path.
    addHabit(106, QStringLiteral("x"), QStringLiteral("2013-02-01"));
    // With 106 the highest id, the next is 107.
    EXPECT_EQ(store->insertHabit(QDate(2013, 3, 1), QStringLiteral("n"), QString(), QString(), QString()).value(), 107);
    EXPECT_EQ(scalar(QStringLiteral("select path from tb_plan where planid=107")), QStringLiteral("0-107"));
}

TEST_F(HabitStoreTest, FirstHabitOfAnEmptyPlanTableGetsAValidId)
{
    // The table is emptied so the store has no existing row to count from.
    exec(QStringLiteral("delete from tb_plan"));
    EXPECT_EQ(store->insertHabit(QDate(2013, 3, 1), QStringLiteral("n"), QString(), QString(), QString()).value(), 1);
    // The first id is 1, and its path is padded the same way as id 7: 0-01.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan where planid=1 and path='0-01'")), 1);
}

TEST_F(HabitStoreTest, UpdateRewritesNamesAndSettingsButNotTheRecord)
{
    // Day 2 is ticked, so the test can see that an update leaves the record alone.
    const QString marked = HabitRules::markDay(HabitRules::emptyRecord(), 2, QLatin1Char('1'));
    addHabit(4, QStringLiteral("a"), QStringLiteral("2013-04-01"), marked);
    // updateHabit needs the row's uid as well as its id.
    const QString uid = scalar(QStringLiteral("select uid from tb_plan where planid=4"));
    ASSERT_EQ(store
                  ->updateHabit(4, uid, QStringLiteral("b's"), QStringLiteral("c"), QStringLiteral("1@#r@#@#"),
                                QStringLiteral("2@#p@#@#"))
                  .value(),
              true);
    // The apostrophe in the name shows that the text reaches the column unchanged.
    EXPECT_EQ(scalar(QStringLiteral("select planname||'|'||plancontent||'|'||profit||'|'||problem from tb_plan "
                                    "where planid=4")),
              QStringLiteral("b's|c|1@#r@#@#|2@#p@#@#"));
    // The record keeps its tick even though the other columns were rewritten.
    EXPECT_EQ(method(4), marked);
}

// The habit page and the diary name a habit by its id (and the page by the uid it loaded): a goal
// that has the id, or a habit renumbered meanwhile, is never written.
TEST_F(HabitStoreTest, OnlyTheHabitThePageLoadedIsWritten)
{
    // A goal (type 1) holds id 4, so id 4 names no habit.
    addHabit(4, QStringLiteral("goal"), QStringLiteral("2013-04-01"), HabitRules::emptyRecord(), 1);
    addHabit(6, QStringLiteral("habit"), QStringLiteral("2013-04-01"));
    const QString goalUid = scalar(QStringLiteral("select uid from tb_plan where planid=4"));
    const QString habitUid = scalar(QStringLiteral("select uid from tb_plan where planid=6"));
    // The cases are the goal's id with its own uid, the habit's id with the goal's uid, and the
    // habit's id with a uid no row has. Each must return false rather than fail.
    const struct {
        int id;
        QString uid;
    } cases[] = {{4, goalUid}, {6, goalUid}, {6, QStringLiteral("0123")}};
    for (const auto &c : cases) {
        EXPECT_EQ(
            store->updateHabit(c.id, c.uid, QStringLiteral("x"), QStringLiteral("y"), QString(), QString()).value(),
            false)
            << c.id;
    }
    // Marking the goal's id still reports success; the next check shows that nothing was written.
    ASSERT_TRUE(store->markDay(4, 3, true, 1));
    // Both rows must still hold their names, empty content and empty records.
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(planname||plancontent||method,',') from tb_plan"
                                    " where planid in (4,6)")),
              QStringLiteral("goal") + HabitRules::emptyRecord() + QStringLiteral(",habit") +
                  HabitRules::emptyRecord());
    // The habit's own id and uid together are accepted.
    EXPECT_EQ(store->updateHabit(6, habitUid, QStringLiteral("x"), QStringLiteral("y"), QString(), QString()).value(),
              true);
    // A deleted habit's id is not given again.
    exec(QStringLiteral("delete from tb_plan where planid=6"));
    // With id 6 deleted and 4 the highest left, the next id is still 7. So the next id does not
    // come from the rows that remain.
    EXPECT_EQ(store->insertHabit(QDate(2013, 5, 1), QStringLiteral("n"), QString(), QString(), QString()).value(), 7);
}

TEST_F(HabitStoreTest, MarkingSetsOneDayAndKeepsTheLength)
{
    // before is the stored record and after is the record expected once the day has been marked.
    struct Case {
        QString before;
        int day;
        bool executed;
        QString after;
    };
    const QString zeros = HabitRules::emptyRecord();
    // The cases are: set day 8; clear it again; mark day 31 on a two-character record; mark day 1
    // on a record four characters longer than an empty one, which must come back at the empty
    // record's length; and mark day 3 on a null record, which is read as all zeros.
    const Case cases[] = {
        {zeros, 8, true, HabitRules::markDay(zeros, 8, QLatin1Char('1'))},
        {HabitRules::markDay(zeros, 8, QLatin1Char('1')), 8, false, zeros},
        {QStringLiteral("11"), 31, true, HabitRules::markDay(QStringLiteral("11"), 31, QLatin1Char('1'))},
        {zeros + QStringLiteral("1111"), 1, true, HabitRules::markDay(zeros, 1, QLatin1Char('1'))},
        {QString(), 3, true, HabitRules::markDay(zeros, 3, QLatin1Char('1'))},
    };
    for (const Case &c : cases) {
        // Habit 4 is removed and planted again, so each case starts from its own record.
        exec(QStringLiteral("delete from tb_plan where planid=4"));
        addHabit(4, QStringLiteral("a"), QStringLiteral("2013-04-01"), c.before);
        ASSERT_TRUE(store->markDay(4, c.day, c.executed, 1));
        // Only the first 8 characters of the record go into the message, to keep it short.
        EXPECT_EQ(method(4), c.after) << c.before.left(8).toStdString() << " day " << c.day;
    }
}

TEST_F(HabitStoreTest, FailuresComeBackWithTheirContext)
{
    // With both tables gone, every store call has to fail.
    exec(QStringLiteral("drop table tb_plan"));
    exec(QStringLiteral("drop table tb_planlastid"));
    const auto month = store->monthHabits(QStringLiteral("2013/04"));
    // markDay returns a status with no value, while insertHabit returns a StoreResult holding the
    // new id.
    const StoreStatus marked = store->markDay(4, 8, true, 2);
    const StoreResult<int> inserted =
        store->insertHabit(QDate(2013, 3, 1), QStringLiteral("n"), QString(), QString(), QString());
    ASSERT_FALSE(month.ok());
    ASSERT_FALSE(marked.ok());
    ASSERT_FALSE(inserted.ok());
    // The month listing's message starts with a fixed prefix naming the step that failed, followed
    // by a bracket that opens the details.
    EXPECT_TRUE(month.failure().text().startsWith(QStringLiteral("记录集2.打开失败。习惯养成初始化。[")));
    EXPECT_TRUE(
        marked.failure().text().startsWith(QStringLiteral("数据库连接2.更新习惯2执行情况.执行SQL失败[update tb_plan")));
    // After the closing bracket comes the database's own error text.
    EXPECT_TRUE(marked.failure().text().contains(QStringLiteral("]:no such table")));
    // The insert fails while reading the next plan id, and its message names that step.
    EXPECT_TRUE(inserted.failure().text().startsWith(
        QStringLiteral("记录集2.打开失败。_高表习惯_结束编辑.取新计划序号失败。[")));
}

} // namespace
