/*
 * Tests ReminderCheck on an upgraded database while a pinned clock steps through December 2026
 * hour by hour. The helpers write plans, tb_sys parameters and item 5 of a day straight into the
 * tables before each run. The tests show that run() works at most once per clock hour. They also
 * cover the day's open plan lines on some hours, when plans fall due and are rescheduled through
 * tb_warn, and which plans are never reported. Bad intervals fall back to defaults, and a failed
 * write to tb_warn ends that hour's check.
 */
#include "reminders/reminder_check.h"
#include "store/maintenance.h"
#include "support/database_fixture.h"

namespace {

class ReminderCheckTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // Setup stops here if the upgrade fails, so no test runs on a schema that was not
        // upgraded.
        ASSERT_TRUE(upgradeDatabase(*db, notifier));
        check = std::make_unique<ReminderCheck>(*db, clock);
    }
    // For example, at(13, 10) sets 2026-12-13 10:00.
    void at(int day, int hour, int minute = 0) { clock.set(QDateTime(QDate(2026, 12, day), QTime(hour, minute))); }
    void addPlan(int id, const QString &name, int level, const QString &start, double pace = 0)
    {
        // Each plan hangs under the root (pid 0) with path "0-<id>" and state 正常. The level goes
        // into timetypeid.
        exec(QStringLiteral("insert into tb_plan (planid, planname, timetypeid, targettypeid, pid, path, startdate, "
                            "state, pace) values (?, ?, ?, 1, 0, ?, ?, '正常', ?)"),
             {id, name, level, QStringLiteral("0-%1").arg(id), start, pace});
    }
    void setParameter(const char *code, const QString &value)
    {
        exec(QStringLiteral("update tb_sys set val=? where code=?"), {value, QString::fromLatin1(code)});
    }
    void todaysPlan(int day, const QString &text)
    {
        // The day is zero-padded, so day 3 is stored as "2026-12-03".
        exec(QStringLiteral("insert into tb_cjrj (cjrjdate, dataid, data) values (?, 5, ?)"),
             {QStringLiteral("2026-12-%1").arg(day, 2, 10, QLatin1Char('0')), text});
    }
    std::unique_ptr<ReminderCheck> check;
};

TEST_F(ReminderCheckTest, RunsOncePerClockHourAndNotBeforeOneWhenStartedAtMidnight)
{
    // At 00:30 and 00:59 the run does nothing. The first run comes at 01:00, and a second run
    // inside the same hour (01:30) also does nothing.
    at(13, 0, 30);
    EXPECT_FALSE(check->run());
    at(13, 0, 59);
    EXPECT_FALSE(check->run());
    at(13, 1, 0);
    EXPECT_TRUE(check->run());
    at(13, 1, 30);
    EXPECT_FALSE(check->run());
    at(13, 2, 0);
    EXPECT_TRUE(check->run());
    EXPECT_EQ(check->lastCheckedHour(), 2);
}

TEST_F(ReminderCheckTest, OpenDiaryLinesOnTheHoursOfTheDiaryInterval)
{
    todaysPlan(13, QStringLiteral("写报告\r\n买菜 ok\r\n   \r\n  跑步五公里\r\n\r\n读书OK"));
    const QString expected = QStringLiteral("\r\n日计划：\r\n　　写报告\r\n　　  跑步五公里");
    struct Case {
        int hour;
        bool diaryShown;
    };
    // The cases fit hours that are multiples of the diary interval: 2 and 4 with the default of 2.
    // After parameter 06 is set to 3, hour 6 shows the lines.
    for (const Case &c : {Case{2, true}, Case{3, false}, Case{4, true}, Case{5, false}}) {
        SCOPED_TRACE(c.hour);
        at(13, c.hour);
        ASSERT_TRUE(check->run());
        EXPECT_EQ(check->reminderText(), c.diaryShown ? expected : QString());
        EXPECT_EQ(check->hasReminders(), c.diaryShown);
    }
    setParameter("06", QStringLiteral("3"));
    at(13, 6);
    check->run();
    EXPECT_EQ(check->reminderText(), expected);
}

TEST_F(ReminderCheckTest, NewWeekPlanIsFirstReportedAfterTheWeekIntervalThenEveryLevelInterval)
{
    // Parameter 07 sets the week interval used for plan 7 (level 8), and 10 sets the interval used
    // for plan 107 (level 5), as the oprtime values below show.
    setParameter("07", QStringLiteral("2"));
    setParameter("10", QStringLiteral("30"));
    addPlan(7, QStringLiteral("周计划甲"), 8, QStringLiteral("2026-12-13"));
    addPlan(107, QStringLiteral("年计划乙"), 5, QStringLiteral("2026-12-13"));
    at(13, 10);
    check->run();
    EXPECT_EQ(check->reminderText(), QString()) << "registered, not yet due";
    // Registration time is the start date plus two days at midnight: 2026-12-13 + 2 = 2026-12-15
    // 00:00:00.
    EXPECT_EQ(scalar(QStringLiteral("select oprtime from tb_warn where PLANID=7")),
              QStringLiteral("2026-12-15 00:00:00"));

    at(15, 0);
    check->run();
    // At exactly the due time nothing is reported, so the time must be strictly past.
    EXPECT_EQ(check->reminderText(), QString()) << "due at midnight, not yet past it";
    at(15, 1);
    check->run();
    EXPECT_EQ(check->reminderText(),
              QStringLiteral("\r\n\r\n周计划:\r\n　　7.周计划甲\r\n\r\n年计划:\r\n　　107.年计划乙"));
    EXPECT_EQ(check->traceText(), QStringLiteral("未完成目标清单：\r\n") + check->reminderText());
    // Rescheduled from now by each level's own interval.
    EXPECT_EQ(scalar(QStringLiteral("select oprtime from tb_warn where PLANID=7")),
              QStringLiteral("2026-12-17 01:00:00"));
    EXPECT_EQ(scalar(QStringLiteral("select oprtime from tb_warn where PLANID=107")),
              QStringLiteral("2027-01-14 01:00:00"));
    at(15, 2);
    check->run();
    EXPECT_EQ(check->reminderText(), QString());
}

TEST_F(ReminderCheckTest, ReportedAtTenIsDueAgainAfterTheIntervalAtTen)
{
    // Parameter 08 = 5 for plan 3 (level 7). Its start date is already past, so it is reported at
    // once on 13 December at 10:00, and its next due time is 13 + 5 = 18 December at 10:00.
    setParameter("08", QStringLiteral("5"));
    addPlan(3, QStringLiteral("月计划"), 7, QStringLiteral("2026-12-01"));
    at(13, 10);
    check->run();
    EXPECT_TRUE(check->reminderText().contains(QStringLiteral("3.月计划")));
    EXPECT_EQ(scalar(QStringLiteral("select oprtime from tb_warn where PLANID=3")),
              QStringLiteral("2026-12-18 10:00:00"));
    at(18, 9);
    check->run();
    EXPECT_FALSE(check->reminderText().contains(QStringLiteral("3.月计划")));
    at(18, 11);
    check->run();
    EXPECT_TRUE(check->reminderText().contains(QStringLiteral("3.月计划")));
}

TEST_F(ReminderCheckTest, FinishedPlansTheRootAndHabitsAreNeverReported)
{
    // A pace of 1.0 marks plan 4 finished, and level 0 makes plan 5 a habit. The root, plan 0, is
    // given a start date so that only its level or id could exclude it.
    addPlan(4, QStringLiteral("已完成"), 8, QStringLiteral("2026-11-01"), 1.0);
    addPlan(5, QStringLiteral("习惯"), 0, QStringLiteral("2026-11-01"));
    exec(QStringLiteral("update tb_plan set startdate='2026-11-01' where planid=0"));
    at(13, 9);
    check->run();
    EXPECT_EQ(check->reminderText(), QString());
    EXPECT_FALSE(check->hasReminders());
    EXPECT_EQ(check->traceText(), QStringLiteral("未完成目标清单：\r\n"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_warn where PLANID=0")), 0);
    // A second hour's run leaves the count at 2, so no run adds a duplicate row.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_warn")), 2) << "one row per plan, never a second";
    at(13, 10);
    check->run();
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_warn")), 2);
}

TEST_F(ReminderCheckTest, UnusableIntervalsReadAsTheirDefaults)
{
    struct Case {
        const char *code;
        QString value;
        int expected;
    };
    // Empty, non-numeric, zero, negative and fractional values fall back to each code's default.
    // Surrounding spaces are accepted, as " 4 " reads as 4.
    const Case cases[] = {
        {"06", QString(), 2},
        {"06", QStringLiteral("abc"), 2},
        {"07", QStringLiteral("0"), 2},
        {"08", QStringLiteral("-3"), 5},
        {"13", QStringLiteral(" 4 "), 4},
        {"09", QStringLiteral("2.5"), 10},
    };
    for (const Case &c : cases) {
        setParameter(c.code, c.value);
        EXPECT_EQ(check->interval(QString::fromLatin1(c.code)), c.expected) << c.code << " " << c.value.toStdString();
    }
    // A zero diary interval must not break the run: it reads as the default of 2, and hour 4 shows
    // the day's line with no failures.
    setParameter("06", QStringLiteral("0"));
    todaysPlan(13, QStringLiteral("还没做"));
    at(13, 4);
    const ReminderCheck::Run run = check->run();
    EXPECT_TRUE(run.ran);
    EXPECT_TRUE(run.failures.isEmpty());
    EXPECT_TRUE(check->reminderText().contains(QStringLiteral("还没做")));
}

TEST_F(ReminderCheckTest, FailedRegistrationEndsThatHoursCheckWithItsMessage)
{
    // The trigger makes every insert into tb_warn fail with the message 'full'.
    exec(QStringLiteral("create trigger no_warn before insert on tb_warn begin select raise(fail, 'full'); end"));
    addPlan(9, QStringLiteral("x"), 8, QStringLiteral("2026-12-01"));
    // 10:00 collects today's open plan lines before the registration fails.
    todaysPlan(13, QStringLiteral("写报告"));
    at(13, 10);
    const ReminderCheck::Run run = check->run();
    EXPECT_TRUE(run.ran);
    EXPECT_FALSE(check->completed());
    EXPECT_FALSE(check->hasReminders()) << "an ended check opens no window";
    // No transaction is left open on the data connection once the failure has been returned.
    EXPECT_FALSE(db->dataConnection.inTransaction()) << "the failure comes back once the check has ended";
    ASSERT_EQ(run.failures.size(), 1);
    EXPECT_TRUE(run.failures.first().text().startsWith(QStringLiteral("数据库连接2.执行SQL失败[insert into tb_warn")));
    EXPECT_TRUE(run.failures.first().text().endsWith(QStringLiteral("]:full")));
    // The failed check still uses up hour 10, so a second run in that hour does nothing.
    EXPECT_FALSE(check->run()) << "the hour counts as checked";
}

} // namespace
