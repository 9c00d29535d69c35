/*
 * Tests DiaryStore against a real database: saving and loading a day's items, the day count, the
 * habit marks written by saving a habit slot, and the carry-over of the latest open plan. Every
 * test writes and reads tb_cjrj and tb_plan directly through the fixture's SQL helpers. In this
 * way the store's results are checked against the stored rows, not against the store itself. The
 * fixture clock is 07:30 on 2013-04-08, and every opertime the store writes takes that value.
 */
#include "diary/diary_items.h"
#include "diary/diary_store.h"
#include "habits/habit_rules.h"
#include "support/database_fixture.h"

namespace {

class DiaryStoreTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // The store shares the fixture's database and clock; the clock is set before any save, so
        // store-written times are always 2013-04-08 07:30:00.
        store = std::make_unique<DiaryStore>(*db, clock);
        clock.set(QDateTime(QDate(2013, 4, 8), QTime(7, 30)));
    }
    int rows(const QString &day)
    {
        return count(QStringLiteral("select count(*) from tb_cjrj where cjrjdate=?"), {day});
    }
    QString data(const QString &day, int item)
    {
        return scalar(QStringLiteral("select data from tb_cjrj where cjrjdate=? and dataid=?"), {day, item});
    }
    void addRow(const QString &day, int item, const QString &text)
    {
        // The fixed opertime of 2013-01-01 tells seeded rows apart from rows the store writes.
        exec(QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values (?,?,?,'2013-01-01 00:00:00')"),
             {day, item, text});
    }
    void addHabit(int id, const QString &name, const QString &start)
    {
        // A habit row whose path is '0-' plus the id's path segment and whose method starts as the
        // empty record.
        exec(QStringLiteral("insert into tb_plan (planid,planname,plancontent,timetypeid,targettypeid,pid,path,"
                            "startdate,state,pace,problem,solution,profit,method,opertime) "
                            "values (?,?,'',0,100,0,?,?,'正常',0,'','','',?,'2013-01-01 00:00:00')"),
             {id, name, QString(QStringLiteral("0-") + HabitRules::pathSegment(id)), start, HabitRules::emptyRecord()});
    }
    QString method(int id) { return scalar(QStringLiteral("select method from tb_plan where planid=?"), {id}); }

    std::unique_ptr<DiaryStore> store;
    const QDate april8{2013, 4, 8};
};

TEST_F(DiaryStoreTest, OneItemInsertsUpdatesAndDeletesItsRow)
{
    // emptyDay leaves every item empty, so only item 3 produces a row.
    DiaryStore::DayTexts page = DiaryStore::emptyDay();
    page[3] = QStringLiteral("跑步 5 公里");
    ASSERT_TRUE(store->saveDay(april8, page).ok);
    EXPECT_EQ(rows(QStringLiteral("2013-04-08")), 1);
    EXPECT_EQ(data(QStringLiteral("2013-04-08"), 3), page[3]);
    EXPECT_EQ(scalar(QStringLiteral("select opertime from tb_cjrj")), QStringLiteral("2013-04-08 07:30:00"));

    // An update keeps the row's insertion time and its sent flag.
    exec(QStringLiteral("update tb_cjrj set fweibo='1'"));
    // The clock moves one minute, but the update must keep both the first opertime and the fweibo
    // flag set by hand.
    clock.advanceSeconds(60);
    page[3] = QStringLiteral("游泳");
    ASSERT_TRUE(store->saveDay(april8, page).ok);
    EXPECT_EQ(scalar(QStringLiteral("select data||'|'||opertime||'|'||fweibo from tb_cjrj")),
              QStringLiteral("游泳|2013-04-08 07:30:00|1"));

    // Clearing the item deletes its row; a second save of the empty page, with nothing left to
    // delete, must still succeed.
    page[3] = QString();
    ASSERT_TRUE(store->saveDay(april8, page).ok);
    EXPECT_EQ(rows(QStringLiteral("2013-04-08")), 0);
    ASSERT_TRUE(store->saveDay(april8, page).ok);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_cjrj")), 0);
}

TEST_F(DiaryStoreTest, BlanksAreEmptyExceptForThePlanAndTheHabitNames)
{
    // The table is emptied for each item, so each item is judged alone; only items 5, 11, 19 and
    // 21 keep a row of three spaces.
    for (int item : DiaryItems::saveOrder()) {
        exec(QStringLiteral("delete from tb_cjrj"));
        DiaryStore::DayTexts page = DiaryStore::emptyDay();
        page[item] = QStringLiteral("   ");
        ASSERT_TRUE(store->saveDay(april8, page).ok) << item;
        const bool stored = item == 5 || item == 11 || item == 19 || item == 21;
        EXPECT_EQ(rows(QStringLiteral("2013-04-08")), stored ? 1 : 0) << item;
    }
}

TEST_F(DiaryStoreTest, BoxShowingItsTipIsNeitherStoredNorDeleted)
{
    DiaryStore::DayTexts page = DiaryStore::emptyDay();
    // A box showing its tip counts as empty for inserting, so no row is written.
    page[6] = DiaryItems::tipOfItem(6);
    page[12] = DiaryItems::tipOfItem(12);
    ASSERT_TRUE(store->saveDay(april8, page).ok);
    EXPECT_EQ(rows(QStringLiteral("2013-04-08")), 0);

    // Yet a stored row is not deleted when its box shows the tip: the stored text survives the
    // save.
    addRow(QStringLiteral("2013-04-08"), 7, QStringLiteral("晴"));
    page[7] = DiaryItems::tipOfItem(7);
    ASSERT_TRUE(store->saveDay(april8, page).ok);
    EXPECT_EQ(data(QStringLiteral("2013-04-08"), 7), QStringLiteral("晴"));
}

TEST_F(DiaryStoreTest, PlanIsStoredWithoutItsBlankLines)
{
    DiaryStore::DayTexts page = DiaryStore::emptyDay();
    // The line of spaces in the middle is removed; the other lines keep their CR LF.
    page[5] = QStringLiteral("1.写报告\r\n  \r\n2.跑步");
    ASSERT_TRUE(store->saveDay(april8, page).ok);
    EXPECT_EQ(data(QStringLiteral("2013-04-08"), 5), QStringLiteral("1.写报告\r\n2.跑步"));
}

TEST_F(DiaryStoreTest, AnyTextComesBackUnchanged)
{
    DiaryStore::DayTexts page = DiaryStore::emptyDay();
    // Quotes, SQL-like text, an emoji, a no-break space, a backslash, % and _ must all come back
    // exactly, so the whole loaded page equals the saved one.
    page[1] = QStringLiteral("It's \"done\"'); drop table tb_cjrj; --");
    page[14] = QStringLiteral("😀 梦想\r\n\u00a0第二行 \\ % _");
    page[17] = QStringLiteral("100");
    ASSERT_TRUE(store->saveDay(april8, page).ok);
    const auto loaded = store->loadDay(april8);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded, page);
}

TEST_F(DiaryStoreTest, LoadDayShowsTheFirstOfTwoRowsAndEmptiesTheRest)
{
    // A duplicate row for item 2, an id outside the page and a row of another day: only the first
    // row of item 2 is shown, and everything else stays empty.
    addRow(QStringLiteral("2013-04-08"), 2, QStringLiteral("first"));
    addRow(QStringLiteral("2013-04-08"), 2, QStringLiteral("second"));
    addRow(QStringLiteral("2013-04-08"), 23, QStringLiteral("not an item"));
    addRow(QStringLiteral("2013-04-07"), 3, QStringLiteral("other day"));
    const auto loaded = store->loadDay(april8);
    ASSERT_TRUE(loaded.ok());
    DiaryStore::DayTexts expected = DiaryStore::emptyDay();
    expected[2] = QStringLiteral("first");
    EXPECT_EQ(*loaded, expected);

    // Saving updates both rows of the pair alike.
    DiaryStore::DayTexts page = DiaryStore::emptyDay();
    page[2] = QStringLiteral("both");
    ASSERT_TRUE(store->saveDay(april8, page).ok);
    // Both rows of the duplicate pair get the new text, not just the one shown.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_cjrj where dataid=2 and data='both'")), 2);
}

TEST_F(DiaryStoreTest, DayCountCountsDistinctDates)
{
    // An empty table gives 0; rows with empty text still count their day.
    EXPECT_EQ(store->dayCount().value(), 0);
    addRow(QStringLiteral("2013-04-07"), 1, QStringLiteral("a"));
    addRow(QStringLiteral("2013-04-07"), 2, QString());
    addRow(QStringLiteral("2013-04-08"), 2, QString());
    EXPECT_EQ(store->dayCount().value(), 2);
}

// The count comes from the day table the diary's triggers keep; whatever is written, deleted or
// re-dated, it must stay the number of distinct dates in the diary itself.
TEST_F(DiaryStoreTest, DayCountFollowsEveryChangeOfTheDiary)
{
    // The reference count comes straight from the distinct dates of tb_cjrj.
    const auto distinctDates = [this] {
        return count(QStringLiteral("select count(*) from (select distinct cjrjdate from tb_cjrj)"));
    };
    // Each step gives its expected count. A null date counts as one more day, and the step that
    // removes blank rows also removes that undated row, whose text is one space.
    const struct {
        const char *what;
        QString sql;
        int days;
    } steps[] = {
        {"first row", QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data) values ('2013-04-07',1,'a')"), 1},
        {"second row, same day",
         QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data) values ('2013-04-07',2,'b')"), 1},
        {"another day", QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data) values ('2013-04-08',1,'c')"), 2},
        {"one row of a day moves to a new day",
         QStringLiteral("update tb_cjrj set cjrjdate='2013-05-01' where dataid=2"), 3},
        {"the only row of a day moves to another day",
         QStringLiteral("update tb_cjrj set cjrjdate='2013-05-01' where cjrjdate='2013-04-08'"), 2},
        {"a text change keeps the day", QStringLiteral("update tb_cjrj set data='x' where dataid=1"), 2},
        {"one of two rows of a day goes",
         QStringLiteral("delete from tb_cjrj where cjrjdate='2013-05-01' and dataid=2"), 2},
        {"the last row of a day goes", QStringLiteral("delete from tb_cjrj where cjrjdate='2013-04-07'"), 1},
        {"a row without a date", QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data) values (null,3,' ')"), 2},
        {"blank rows removed at start-up", QStringLiteral("delete from tb_cjrj where trim(data)=''"), 1},
        {"everything goes", QStringLiteral("delete from tb_cjrj"), 0},
    };
    // The steps run in order on one table, and each one is checked against both the fixed number
    // and the direct query.
    for (const auto &step : steps) {
        exec(step.sql);
        EXPECT_EQ(store->dayCount().value(), step.days) << step.what;
        EXPECT_EQ(store->dayCount().value(), distinctDates()) << step.what;
    }
}

// Saving a new day through the page counts it at once.
TEST_F(DiaryStoreTest, SavingANewDayCountsIt)
{
    // One seeded day plus the day saved through the store gives two.
    addRow(QStringLiteral("2013-04-07"), 1, QStringLiteral("a"));
    DiaryStore::DayTexts page = DiaryStore::emptyDay();
    page[2] = QStringLiteral("today");
    ASSERT_TRUE(store->saveDay(april8, page).ok);
    EXPECT_EQ(store->dayCount().value(), 2);
}

TEST_F(DiaryStoreTest, TickingSlotOneMarksTheDayAndClearingUnmarksIt)
{
    addHabit(12, QStringLiteral("早起"), QStringLiteral("2013-04-01"));
    addHabit(13, QStringLiteral("跑步"), QStringLiteral("2013-04-01"));
    // The expected record is the empty record with day 8 set to '1'.
    const QString marked = HabitRules::markDay(HabitRules::emptyRecord(), 8, QLatin1Char('1'));

    DiaryStore::DayTexts page = DiaryStore::emptyDay();
    // Slot 1 is item 11 (the habit name) and item 12 (the done text). Saving marks habit 12 only,
    // reports habitSlotWritten, and stores both items as rows.
    page[11] = QStringLiteral("12.早起");
    page[12] = DiaryItems::habitDoneText();
    const auto result = store->saveDay(april8, page);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.habitSlotWritten);
    EXPECT_EQ(method(12), marked);
    EXPECT_EQ(method(13), HabitRules::emptyRecord());
    EXPECT_EQ(rows(QStringLiteral("2013-04-08")), 2);

    // Saving the unchanged slot again changes no record (the habit is unmarked by hand first
    // to show that nothing writes it).
    exec(QStringLiteral("update tb_plan set method=? where planid=12"), {HabitRules::emptyRecord()});
    // After the hand reset, saving the same slot again leaves the record empty, so an unchanged
    // slot writes nothing.
    ASSERT_TRUE(store->saveDay(april8, page).ok);
    EXPECT_EQ(method(12), HabitRules::emptyRecord());
    // The mark is put back so that the clearing below can be seen to remove it.
    exec(QStringLiteral("update tb_plan set method=? where planid=12"), {marked});

    // Clearing both slot boxes unmarks habit 12 and deletes both rows.
    page[11] = QString();
    page[12] = QString();
    ASSERT_TRUE(store->saveDay(april8, page).ok);
    EXPECT_EQ(method(12), HabitRules::emptyRecord());
    EXPECT_EQ(rows(QStringLiteral("2013-04-08")), 0);
}

TEST_F(DiaryStoreTest, ClearingSlotTwoUnmarksTheMonthsSecondHabitById)
{
    // The ids are inserted out of order; slot 2 (items 19 and 20) names 21, and day 8 is set in
    // its record.
    addHabit(21, QStringLiteral("b"), QStringLiteral("2013-04-01"));
    addHabit(20, QStringLiteral("a"), QStringLiteral("2013-04-01"));
    addHabit(22, QStringLiteral("c"), QStringLiteral("2013-04-01"));
    DiaryStore::DayTexts page = DiaryStore::emptyDay();
    page[19] = QStringLiteral("21.b");
    page[20] = DiaryItems::habitDoneText();
    ASSERT_TRUE(store->saveDay(april8, page).ok);
    EXPECT_EQ(method(21).left(8), QStringLiteral("00000001"));

    // Clearing slot 2 leaves all three records empty, whichever one the slot touched.
    page[19] = QString();
    page[20] = QString();
    ASSERT_TRUE(store->saveDay(april8, page).ok);
    EXPECT_EQ(method(21), HabitRules::emptyRecord());
    EXPECT_EQ(method(20), HabitRules::emptyRecord());
    EXPECT_EQ(method(22), HabitRules::emptyRecord());
}

TEST_F(DiaryStoreTest, SaveFailureNamesTheItemAndStops)
{
    // Without tb_cjrj the first query fails; the save stops there and reports that one failure.
    exec(QStringLiteral("drop table tb_cjrj"));
    DiaryStore::DayTexts page = DiaryStore::emptyDay();
    auto result = store->saveDay(april8, page);
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_TRUE(result.failures[0].text().startsWith(QStringLiteral(
        "记录集2.打开失败。取晨间日记表成功三事是否重复。[select count(*) from tb_cjrj where cjrjdate=")))
        << result.failures[0].text().toStdString();

    // Items after the first name themselves by their word.
    exec(QStringLiteral("create table tb_cjrj (cjrjdate text, dataid integer, opertime text, fweibo text)"));
    page[1] = QStringLiteral("x");
    result = store->saveDay(april8, page);
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_TRUE(result.failures[0].text().startsWith(QStringLiteral("数据库连接2.执行SQL失败[insert into tb_cjrj")))
        << result.failures[0].text().toStdString();
}

TEST_F(DiaryStoreTest, HabitFailureInsideSaveComesBackAfterTheTransaction)
{
    addHabit(12, QStringLiteral("早起"), QStringLiteral("2013-04-01"));
    addRow(QStringLiteral("2013-04-08"), 11, QStringLiteral("12.早起"));
    // The trigger makes every update of a habit record fail with 'record locked'; inserts are not
    // affected, so habit 13 can still be added below.
    exec(QStringLiteral("create trigger no_marks before update of method on tb_plan "
                        "begin select raise(fail, 'record locked'); end"));

    // Ticking slot 2 marks its habit; clearing slot 1 unmarks the month's first habit. Both
    // writes fail inside the save.
    struct Case {
        int nameItem;
        QString name;
        QString message;
    };
    addHabit(13, QStringLiteral("跑步"), QStringLiteral("2013-04-01"));
    // Ticking slot 2 with habit 13 fails at the update of habit 2. Clearing slot 1, whose row was
    // seeded, fails at the update of habit 1.
    const Case cases[] = {
        {19, QStringLiteral("13.跑步"), QStringLiteral("数据库连接2.更新习惯2执行情况.执行SQL失败[")},
        {11, QString(), QStringLiteral("数据库连接2.更新习惯1执行情况.执行SQL失败[")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nameItem);
        DiaryStore::DayTexts page = DiaryStore::emptyDay();
        page[11] = QStringLiteral("12.早起");
        page[c.nameItem] = c.name;
        const auto result = store->saveDay(april8, page);
        EXPECT_FALSE(result.ok);
        // By the time saveDay returns, its transaction is over, and the failure text ends with the
        // trigger's message.
        EXPECT_FALSE(db->dataConnection.inTransaction()) << "the failure comes back once the save has ended";
        ASSERT_EQ(result.failures.size(), 1);
        EXPECT_TRUE(result.failures[0].text().startsWith(c.message)) << result.failures[0].text().toStdString();
        EXPECT_TRUE(result.failures[0].text().endsWith(QStringLiteral("]:record locked")));
    }
}

class CarryOverTest : public DiaryStoreTest
{
protected:
    DiaryStore::CarryOver check()
    {
        // carryOverCheck moves lastCheck on to today, so the next call on the same day does
        // nothing.
        const auto result = store->carryOverCheck(lastCheck);
        EXPECT_TRUE(result.ok()) << result.failure().text().toStdString();
        // On failure the expectation above has already recorded it, and NothingToDo keeps the test
        // going.
        return result ? *result : DiaryStore::CarryOver::NothingToDo;
    }
    // 1900-01-01 makes the first check of every test a new day.
    QDate lastCheck{1900, 1, 1};
};

TEST_F(CarryOverTest, OpenLinesOfTheLatestPlanBecomeTodaysPlan)
{
    // The latest plan (04-06) is used, not 04-05. Lines ending in OK or ok are dropped, and the
    // open lines are trimmed and joined with CR LF, with a blank before the last break. Item 3 of
    // that day is not carried, so today gets exactly one row.
    addRow(QStringLiteral("2013-04-05"), 5, QStringLiteral("old plan"));
    addRow(QStringLiteral("2013-04-06"), 5, QStringLiteral("1.写报告OK\r\n2.跑步\r\n3.读书 ok\r\n4.买菜"));
    addRow(QStringLiteral("2013-04-06"), 3, QStringLiteral("not carried"));
    EXPECT_EQ(check(), DiaryStore::CarryOver::ShowToday);
    EXPECT_EQ(data(QStringLiteral("2013-04-08"), 5), QStringLiteral("2.跑步\r\n4.买菜 \r\n"));
    EXPECT_EQ(rows(QStringLiteral("2013-04-08")), 1);
    EXPECT_EQ(lastCheck, april8);

    // The same day again does nothing, even when today's rows are gone.
    exec(QStringLiteral("delete from tb_cjrj where cjrjdate='2013-04-08'"));
    EXPECT_EQ(check(), DiaryStore::CarryOver::NothingToDo);
    EXPECT_EQ(rows(QStringLiteral("2013-04-08")), 0);
}

TEST_F(CarryOverTest, DayChangeCarriesAcrossAThreeWeekGap)
{
    // A plan 20 days back is still the latest plan; the clock is one second before midnight.
    addRow(QStringLiteral("2013-03-18"), 5, QStringLiteral("task"));
    clock.set(QDateTime(QDate(2013, 4, 7), QTime(23, 59, 59)));
    EXPECT_EQ(check(), DiaryStore::CarryOver::ShowToday);
    EXPECT_EQ(data(QStringLiteral("2013-04-07"), 5), QStringLiteral("task \r\n"));

    // The first tick after midnight carries the new latest plan on to the new day.
    clock.advanceSeconds(1);
    EXPECT_EQ(check(), DiaryStore::CarryOver::ShowToday);
    EXPECT_EQ(data(QStringLiteral("2013-04-08"), 5), QStringLiteral("task \r\n"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_cjrj")), 3);
}

TEST_F(CarryOverTest, AllDoneGivesAnEmptyPlanRow)
{
    // With every line done, today still gets a plan row, but with empty text.
    addRow(QStringLiteral("2013-04-01"), 5, QStringLiteral("a OK\r\nb ok"));
    EXPECT_EQ(check(), DiaryStore::CarryOver::ShowToday);
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from tb_cjrj where cjrjdate='2013-04-08' and dataid=5 and data=''")), 1);
}

TEST_F(CarryOverTest, NothingHappensWhenTodayHasRowsOrNoPlanExists)
{
    // With no plan anywhere, the check does nothing and writes nothing.
    EXPECT_EQ(check(), DiaryStore::CarryOver::NothingToDo);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_cjrj")), 0);

    // lastCheck is reset, so the next check is a new day again; today already has a row, so
    // nothing is copied.
    lastCheck = QDate(1900, 1, 1);
    addRow(QStringLiteral("2013-04-01"), 5, QStringLiteral("task"));
    addRow(QStringLiteral("2013-04-08"), 1, QStringLiteral("today already begun"));
    EXPECT_EQ(check(), DiaryStore::CarryOver::NothingToDo);
    EXPECT_EQ(rows(QStringLiteral("2013-04-08")), 1);
}

TEST_F(CarryOverTest, TodaysOwnPlanIsShownWithoutCopy)
{
    // Today's plan row exists but holds null, so today counts as having no rows.
    exec(QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data) values ('2013-04-08',5,null)"));
    EXPECT_EQ(check(), DiaryStore::CarryOver::ShowToday);
    EXPECT_EQ(rows(QStringLiteral("2013-04-08")), 1);
}

} // namespace
