/*
 * Checks the insight store against a fixed fixture database. Each test loads the fixture into a
 * fresh database and reads it through InsightStore. It then compares the habits, diary day counts
 * and plans that come back. The plans also go through InsightRules for goal and weekly tallies,
 * and the habits go into HabitInsightModel, whose cell text is checked month by month. One test
 * drops the diary table to see how a failed read reports itself.
 */
#include "insight/habit_insight_model.h"
#include "insight/insight_store.h"
#include "insight_fixture.h"
#include "support/database_fixture.h"

#include <QAbstractItemModelTester>

namespace {

class InsightStoreTest : public DatabaseTest
{
protected:
    // The base SetUp must run first so that the database exists before the fixture statements are
    // executed against it.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        for (const auto &[sql, values] : InsightFixture::statements())
            exec(sql, values);
    }
};

TEST_F(InsightStoreTest, ReadsHabitsDiaryDaysAndPlans)
{
    InsightStore store(*db);
    const StoreResult<InsightData> data = store.load();
    ASSERT_TRUE(data.ok()) << data.failure().text().toStdString();

    // Habits oldest month first, with their records as stored.
    QStringList habits;
    // Each entry is joined as name@month start, so order and month are compared in one list.
    for (const InsightRules::HabitMonth &habit : data->habits)
        habits << habit.name + QLatin1Char('@') + habit.monthFirst.toString(Qt::ISODate);
    EXPECT_EQ(habits, QStringList({QStringLiteral("冥想@2025-04-01"), QStringLiteral("早起@2025-05-01"),
                                   QStringLiteral("早起@2025-06-01"), QStringLiteral("读书@2025-06-01"),
                                   QStringLiteral("跑步@2025-06-01")}));
    // Five of the first seven June days are marked done, which is where the model's 5/14天 for this
    // habit comes from.
    EXPECT_EQ(data->habits.at(3).record.left(7), QStringLiteral("1101110"));
    // A habit with no record yet is still returned, with an empty record string.
    EXPECT_TRUE(data->habits.at(4).record.isEmpty());

    // Items per day; the blank item of the 11th is not counted.
    ASSERT_EQ(data->diaryDays.size(), 3);
    EXPECT_EQ(data->diaryDays.at(0).day, QDate(2024, 12, 31));
    EXPECT_EQ(data->diaryDays.at(0).items, 22);
    EXPECT_EQ(data->diaryDays.at(1).day, QDate(2025, 6, 10));
    EXPECT_EQ(data->diaryDays.at(1).items, 18);
    EXPECT_EQ(data->diaryDays.at(2).day, QDate(2025, 6, 11));
    EXPECT_EQ(data->diaryDays.at(2).items, 3);

    // The six plans, not the root and not the habits.
    ASSERT_EQ(data->plans.size(), 6);
    // goalCounts tallies the plans into a table of finished, open and cancelled counts per cell.
    const InsightRules::GoalTable table = InsightRules::goalCounts(data->plans);
    EXPECT_EQ(table[0][0].finished, 2);
    EXPECT_EQ(table[0][0].open, 1);
    EXPECT_EQ(table[0][3].cancelled, 1);
    // 2.5 spread over the cell's three plans, about 0.833.
    EXPECT_NEAR(table[0][0].averagePace(), 2.5 / 3, 1e-9);
    // Today is 15 June, so the last week counted is the one still going on, and it holds two
    // finished plans.
    EXPECT_EQ(InsightRules::finishedPerWeek(data->plans, QDate(2025, 6, 15)).last().finished, 2);
}

TEST_F(InsightStoreTest, DayWithOnlyBlankItemsIsNoDiaryDay)
{
    // A whitespace-only item is the day's only entry, so the whole day must be left out.
    exec(QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values ('2025-06-12',1,' ','x')"));
    const auto days = InsightStore(*db).diaryDays();
    ASSERT_TRUE(days.ok());
    for (const InsightRules::DayCount &day : *days)
        EXPECT_NE(day.day, QDate(2025, 6, 12));
}

TEST_F(InsightStoreTest, FailureNamesTheReportAndTheStatement)
{
    // With the diary table gone, the diary query inside load fails.
    exec(QStringLiteral("drop table tb_cjrj"));
    const StoreResult<InsightData> data = InsightStore(*db).load();
    ASSERT_FALSE(data.ok());
    const QString text = data.failure().text();
    // The message names the record set, the report and its step, then the statement, with the
    // database's own error after it.
    EXPECT_TRUE(text.startsWith(QStringLiteral("记录集2.打开失败。成长报告.查晨间日记。[select cjrjdate,count(*)")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("no such table"))) << text.toStdString();
}

TEST_F(InsightStoreTest, HabitModelShowsTheMonthsHabitsWithTheirFigures)
{
    const StoreResult<InsightData> data = InsightStore(*db).load();
    ASSERT_TRUE(data.ok());
    HabitInsightModel model;
    // Fatal mode aborts on the first consistency fault the tester finds while the model is reset
    // below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The second date is today, which caps how far into the month the figures run.
    model.setHabits(data->habits, QDate(2025, 6, 1), QDate(2025, 6, 15));
    ASSERT_EQ(model.rowCount(), 3);
    const auto text = [&model](int row, int column) { return model.index(row, column).data().toString(); };
    const QStringList early = {text(0, 0), text(0, 1), text(0, 2), text(0, 3), text(0, 4)};
    // 45 days is a run across all 31 May days plus the 14 June days so far.
    EXPECT_EQ(early, QStringList({QStringLiteral("早起"), QStringLiteral("45天"), QStringLiteral("45天"),
                                  QStringLiteral("89%"), QStringLiteral("14/14天 100%")}));
    const QStringList reading = {text(1, 0), text(1, 1), text(1, 2), text(1, 4)};
    // 5 done out of 14 days is 35.7%, shown rounded as 36%.
    EXPECT_EQ(reading, QStringList({QStringLiteral("读书"), QStringLiteral("0天"), QStringLiteral("3天"),
                                    QStringLiteral("5/14天 36%")}));
    EXPECT_EQ(text(2, 0), QStringLiteral("跑步"));
    EXPECT_EQ(text(2, 3), QStringLiteral("0%"));

    // April: only 冥想, whose month is over; May's 早起 as it stood on 31 May.
    model.setHabits(data->habits, QDate(2025, 4, 1), QDate(2025, 6, 15));
    ASSERT_EQ(model.rowCount(), 1);
    // April is over by 15 June, so all of its 30 days count.
    EXPECT_EQ(text(0, 1), QStringLiteral("30天"));
    EXPECT_EQ(text(0, 4), QStringLiteral("30/30天 100%"));
    model.setHabits(data->habits, QDate(2025, 5, 1), QDate(2025, 6, 15));
    // May's figure stops at 31 May instead of carrying on into June.
    EXPECT_EQ(text(0, 1), QStringLiteral("31天"));
    // A month without habits.
    model.setHabits(data->habits, QDate(2025, 7, 1), QDate(2025, 6, 15));
    // A month with no habit rows, here one after today, leaves the model empty.
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
