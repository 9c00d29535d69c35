// The merge rules between devices, each case through a real WebDAV server on 127.0.0.1: deletes
// against changes made meanwhile, habit days, versions by the time of the edit, move loops.
#include "sync_devices.h"
#include "webdav_server.h"

#include "diary/diary_items.h"
#include "diary/diary_store.h"
#include "goals/goal_model.h"
#include "goals/plan_store.h"
#include "store/sync_schema.h"
#include "sync/hlc.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

const QString kPassphrase = QStringLiteral("合并规则这一组测试的口令");
const QString kKeptHere = QStringLiteral("另一台电脑删除了它，因本机的修改而保留");

QDateTime at(int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 12, 13), QTime(hour, minute));
}

class SyncMergeTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    void sync(Device &device)
    {
        const SyncOutcome outcome = device.round(server.url(), kPassphrase);
        ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    }
    // Each device in turn, twice, so that everybody has heard everything.
    void syncAll(std::initializer_list<Device *> devices)
    {
        for (int pass = 0; pass < 2; ++pass)
            for (Device *device : devices)
                sync(*device);
    }
    std::string differences(Device &first, Device &second)
    {
        return dumpDifference(first, second).join(QLatin1Char('\n')).toStdString();
    }

    WebDavServer server;
};

// A deletes a goal with its plan; B meanwhile changes the goal and adds a plan under it. Whichever
// device syncs first, the goal comes back with everything under it on both, and the device whose
// change kept it says so in its conflict list.
TEST_F(SyncMergeTest, ADeleteGivesWayToAChangeAndANewChildMadeMeanwhile)
{
    for (const bool deleterFirst : {true, false}) {
        SCOPED_TRACE(deleterFirst ? "the deleting device syncs first" : "the changing device syncs first");
        WebDavServer fresh;
        ASSERT_TRUE(fresh.start());
        Device a{at(9, 30)};
        Device b{at(9, 31)};
        const auto round = [&](Device &device) {
            const SyncOutcome outcome = device.round(fresh.url(), kPassphrase);
            ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
        };
        const int goal = a.addPlan(QStringLiteral("学钢琴"), 0, 1);
        const int year = a.addPlan(QStringLiteral("今年考四级"), goal, 5);
        a.addPlan(QStringLiteral("每周练三次"), year, 8);
        round(a);
        round(b);
        ASSERT_EQ(b.planIds().size(), 3);

        a.deletePlan(goal);
        ASSERT_TRUE(a.planIds().isEmpty());
        const int goalOnB = b.planIdNamed(QStringLiteral("学钢琴"));
        b.setPlanContent(goalOnB, QStringLiteral("改成学电子琴"));
        b.addPlan(QStringLiteral("买一台琴"), goalOnB, 5);

        Device &first = deleterFirst ? a : b;
        Device &second = deleterFirst ? b : a;
        round(first);
        round(second);
        round(first);
        round(second);

        EXPECT_EQ(differences(a, b), "");
        for (Device *device : {&a, &b}) {
            EXPECT_EQ(device->planIds().size(), 4) << device->dump().join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(device->planContent(QStringLiteral("学钢琴")), QStringLiteral("改成学电子琴"));
            const int kept = device->planIdNamed(QStringLiteral("学钢琴"));
            const int bought = device->planIdNamed(QStringLiteral("买一台琴"));
            const int practice = device->planIdNamed(QStringLiteral("每周练三次"));
            EXPECT_EQ(device->pathOf(bought), goals::newPlanPath(device->pathOf(kept), bought));
            EXPECT_TRUE(device->pathOf(practice).startsWith(device->pathOf(kept) + QLatin1Char('-')));
            EXPECT_TRUE(device->badPaths().isEmpty()) << device->badPaths().join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_TRUE(b.lostTexts().contains(kKeptHere)) << b.lostTexts().join(u',').toStdString();
        EXPECT_FALSE(a.lostTexts().isEmpty());
        // Settled: a further round moves nothing.
        const SyncOutcome quiet = a.round(fresh.url(), kPassphrase);
        EXPECT_TRUE(quiet.ok);
        EXPECT_EQ(quiet.uploaded + quiet.applied, 0);
    }
}

// A delete made after seeing every change of the subtree still deletes it everywhere.
TEST_F(SyncMergeTest, ADeleteThatKnewEveryChangeDeletesTheSubtree)
{
    Device a{at(9, 30)};
    Device b{at(9, 31)};
    const int goal = a.addPlan(QStringLiteral("装修"), 0, 1);
    a.addPlan(QStringLiteral("选瓷砖"), goal, 5);
    const int other = a.addPlan(QStringLiteral("留下的目标"), 0, 1);
    syncAll({&a, &b});
    b.setPlanContent(b.planIdNamed(QStringLiteral("选瓷砖")), QStringLiteral("选灰色的"));
    syncAll({&a, &b});
    a.deletePlan(a.planIdNamed(QStringLiteral("装修")));
    syncAll({&a, &b});

    EXPECT_EQ(differences(a, b), "");
    EXPECT_EQ(b.planIds(), QStringList{QString::number(other)});
    EXPECT_TRUE(b.lostTexts().isEmpty()) << b.lostTexts().join(u',').toStdString();
}

// The first round of a computer with years of diary packs it a segment and a fraction of a
// second at a time: a save of the diary page made meanwhile goes through.
TEST_F(SyncMergeTest, ASaveDuringABigFirstRoundSucceeds)
{
    Device a{at(9, 30)};
    a.exec(QStringLiteral("with recursive n(i) as (select 0 union all select i + 1 from n where i < 59999) insert "
                          "into tb_cjrj (cjrjdate, dataid, data, opertime) select date('2000-01-01', '+' || (i / 20) "
                          "|| ' days'), i % 20 + 1, '第' || i || '条', '2020-01-01 08:00:00' from n"));
    const FakeClock roundClock(a.clock.now());
    std::atomic<bool> finished = false;
    SyncOutcome outcome;
    DiaryStore diary(a.database(), a.clock);
    std::thread round([&] {
        outcome = SyncRound(a.folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()),
                            testSettings(server.url(), kPassphrase), roundClock)
                      .run();
        finished = true;
    });
    int saves = 0;
    QStringList failures;
    while (!finished) {
        a.clock.advanceSeconds(1);
        // The diary page's save, as the user makes it.
        const DiaryStore::SaveResult saved =
            diary.saveEdits(QDate(2026, 12, 13), {{3, QStringLiteral("第一次同步时写的%1").arg(saves), std::nullopt}});
        for (const StoreFailure &failure : saved.failures)
            failures.append(failure.text());
        ++saves;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    round.join();
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(saves, 5);
    EXPECT_GE(outcome.uploaded, 60);

    Device b{at(9, 31)};
    syncAll({&a, &b});
    EXPECT_EQ(b.diary(QStringLiteral("2026-12-13"), 3), QStringLiteral("第一次同步时写的%1").arg(saves - 1));
    EXPECT_EQ(b.scalar(QStringLiteral("select count(*) from tb_cjrj")), QStringLiteral("60001"));
}

// A text longer than the sync carries is refused when it is saved, with a message, on the diary
// and on the plans; one written by another program on the file is never sent, so the other
// devices go on.
TEST_F(SyncMergeTest, ATextOverTheLimitIsRefusedWhenSavedAndNeverSent)
{
    Device a{at(9, 30)};
    Device b{at(9, 31)};
    const QString tooLong(kMaxSyncedTextChars + 4, QLatin1Char('x'));
    const QString longest(kMaxSyncedTextChars, QLatin1Char('y'));
    DiaryStore diary(a.database(), a.clock);
    const QDate day(2026, 12, 13);

    const DiaryStore::SaveResult refused = diary.saveEdits(day, {{1, tooLong, std::nullopt}});
    EXPECT_FALSE(refused.ok);
    ASSERT_EQ(refused.failures.size(), 1);
    EXPECT_TRUE(refused.failures.first().text().contains(QStringLiteral("内容太长")))
        << refused.failures.first().text().toStdString();
    EXPECT_EQ(a.diary(QStringLiteral("2026-12-13"), 1), QString());
    const DiaryStore::SaveResult saved = diary.saveEdits(day, {{2, longest, std::nullopt}});
    EXPECT_TRUE(saved.ok);

    PlanStore plans(a.database(), a.clock);
    NewPlan plan;
    plan.id = 7;
    plan.name = tooLong;
    plan.level = 1;
    plan.typeId = 1;
    plan.path = goals::newPlanPath(QString(), 7);
    plan.startDate = day;
    const StoreStatus goal = plans.insertGoal(plan, QStringLiteral("新目标"));
    ASSERT_FALSE(goal);
    EXPECT_TRUE(goal.failure().text().contains(QStringLiteral("内容太长"))) << goal.failure().text().toStdString();
    EXPECT_TRUE(a.planIds().isEmpty());

    // As an older program on the same file would write it.
    a.exec(QStringLiteral("insert into tb_cjrj (cjrjdate, dataid, data, opertime) values ('2026-12-12', 3, ?, "
                          "'2026-12-13 09:40:00')"),
           {tooLong});
    a.setDiary(QStringLiteral("2026-12-12"), 4, QStringLiteral("这一条照常过去"));
    syncAll({&a, &b});
    EXPECT_EQ(b.diary(QStringLiteral("2026-12-12"), 4), QStringLiteral("这一条照常过去"));
    EXPECT_EQ(b.diary(QStringLiteral("2026-12-13"), 2), longest);
    EXPECT_EQ(b.diary(QStringLiteral("2026-12-12"), 3), QString());
}

// A moves a plan out of the goal that B deletes meanwhile: the moved plan (and what hangs under
// it) stays where A put it; the rest of the goal goes.
TEST_F(SyncMergeTest, APlanMovedOutOfADeletedGoalStaysWhereItWasMoved)
{
    Device a{at(9, 30)};
    Device b{at(9, 31)};
    const int goal = a.addPlan(QStringLiteral("要删的目标"), 0, 1);
    const int year = a.addPlan(QStringLiteral("被移走的年计划"), goal, 5);
    a.addPlan(QStringLiteral("年计划下的周计划"), year, 8);
    a.addPlan(QStringLiteral("跟着目标删的"), goal, 5);
    const int other = a.addPlan(QStringLiteral("另一个目标"), 0, 1);
    syncAll({&a, &b});

    b.deletePlan(b.planIdNamed(QStringLiteral("要删的目标")));
    a.movePlan(year, other);
    syncAll({&b, &a});

    EXPECT_EQ(differences(a, b), "");
    for (Device *device : {&a, &b}) {
        EXPECT_EQ(device->planIdNamed(QStringLiteral("要删的目标")), 0);
        EXPECT_EQ(device->planIdNamed(QStringLiteral("跟着目标删的")), 0);
        const int moved = device->planIdNamed(QStringLiteral("被移走的年计划"));
        ASSERT_NE(moved, 0);
        EXPECT_EQ(device->pathOf(moved),
                  goals::newPlanPath(device->pathOf(device->planIdNamed(QStringLiteral("另一个目标"))), moved));
        EXPECT_NE(device->planIdNamed(QStringLiteral("年计划下的周计划")), 0);
    }
    EXPECT_TRUE(a.lostTexts().contains(kKeptHere)) << a.lostTexts().join(u',').toStdString();
}

// A habit day unticked on one device is unticked everywhere, and the days changed on two devices
// between the same rounds each keep their own change: each day by the time of its last change.
TEST_F(SyncMergeTest, HabitDaysMergeDayByDayByTheTimeOfTheChange)
{
    Device a{at(9, 30)};
    Device b{at(9, 31)};
    const int habit = a.addHabit(QStringLiteral("早睡"), QDate(2026, 12, 1));
    a.tickHabit(habit, 5);
    a.tickHabit(habit, 6);
    syncAll({&a, &b});
    ASSERT_EQ(b.habitDays(habit).at(4), QLatin1Char('1'));

    a.tickHabit(habit, 7);
    a.untickHabit(habit, 6);
    b.clock.advanceSeconds(600);
    b.untickHabit(habit, 5);
    syncAll({&a, &b});

    QString expected(93, QLatin1Char('0'));
    expected[6] = QLatin1Char('1');
    EXPECT_EQ(a.habitDays(habit), expected);
    EXPECT_EQ(b.habitDays(habit), expected);
    EXPECT_EQ(differences(a, b), "");

    // Ticked again later, the day is done everywhere again.
    a.clock.advanceSeconds(3600);
    a.tickHabit(habit, 5);
    syncAll({&b, &a});
    EXPECT_EQ(b.habitDays(habit).at(4), QLatin1Char('1'));
    // Settled: nothing goes back and forth.
    const SyncOutcome quiet = a.round(server.url(), kPassphrase);
    EXPECT_EQ(quiet.uploaded + quiet.applied, 0);
}

// Two devices edit the same items: the edit made later wins, whichever device syncs first.
TEST_F(SyncMergeTest, TheEditMadeLaterWinsWhateverTheOrderOfTheRounds)
{
    Device a{at(8, 0)};
    Device b{at(8, 1)};
    a.setDiary(QStringLiteral("2026-12-13"), 1, QStringLiteral("原文"));
    a.setParameter(QStringLiteral("21"), QStringLiteral("share-0"));
    syncAll({&a, &b});

    a.clock.set(at(9));
    a.setDiary(QStringLiteral("2026-12-13"), 1, QStringLiteral("九点在家里改的"));
    a.setParameter(QStringLiteral("21"), QStringLiteral("share-a"));
    b.clock.set(at(10));
    b.setDiary(QStringLiteral("2026-12-13"), 1, QStringLiteral("十点在公司改的"));
    b.setParameter(QStringLiteral("21"), QStringLiteral("share-b"));
    sync(b);
    a.clock.set(at(11)); // a syncs last, long after its edit
    syncAll({&a, &b});

    EXPECT_EQ(differences(a, b), "");
    EXPECT_EQ(a.diary(QStringLiteral("2026-12-13"), 1), QStringLiteral("十点在公司改的"));
    EXPECT_EQ(a.scalar(QStringLiteral("select val from tb_sys where code='21'")), QStringLiteral("share-b"));
    EXPECT_TRUE(a.lostTexts().contains(QStringLiteral("九点在家里改的"))) << a.lostTexts().join(u',').toStdString();
}

// The start copies yesterday's open plan lines to today; that copy is as old as the plan it
// copies, so a plan for today typed earlier on another computer wins over it.
TEST_F(SyncMergeTest, ACarryOverDoesNotBeatAPlanTypedEarlierElsewhere)
{
    Device a{QDateTime(QDate(2026, 12, 12), QTime(20, 0))};
    Device b{QDateTime(QDate(2026, 12, 12), QTime(20, 1))};
    a.setDiary(QStringLiteral("2026-12-12"), DiaryItems::kTodayPlan, QStringLiteral("1.写报告\r\n2.买菜"));
    syncAll({&a, &b});

    b.clock.set(at(8));
    b.setDiary(QStringLiteral("2026-12-13"), DiaryItems::kTodayPlan, QStringLiteral("公司里今早定的计划"));
    a.clock.set(at(9));
    DiaryStore diary(a.database(), a.clock);
    QDate lastCheck;
    ASSERT_TRUE(diary.carryOverCheck(lastCheck));
    ASSERT_FALSE(a.diary(QStringLiteral("2026-12-13"), DiaryItems::kTodayPlan).isEmpty());
    syncAll({&a, &b});

    EXPECT_EQ(a.diary(QStringLiteral("2026-12-13"), DiaryItems::kTodayPlan), QStringLiteral("公司里今早定的计划"));
    EXPECT_EQ(differences(a, b), "");
}

// Writing a value again unchanged is no edit: it does not beat a real edit made elsewhere.
TEST_F(SyncMergeTest, SavingAnUnchangedValueIsNoEdit)
{
    Device a{at(9, 0)};
    Device b{at(9, 1)};
    a.setParameter(QStringLiteral("06"), QStringLiteral("3"));
    syncAll({&a, &b});
    b.clock.set(at(10));
    b.setParameter(QStringLiteral("06"), QStringLiteral("5"));
    a.clock.set(at(11));
    a.setParameter(QStringLiteral("06"), QStringLiteral("3"));
    EXPECT_EQ(a.scalar(QStringLiteral("select count(*) from tb_syncjournal")), QStringLiteral("0"));
    syncAll({&b, &a});
    EXPECT_EQ(a.scalar(QStringLiteral("select val from tb_sys where code='06'")), QStringLiteral("5"));
    EXPECT_EQ(differences(a, b), "");
}

// Each journalled change carries the time it was made, not the time of the round that sends it.
TEST_F(SyncMergeTest, AChangeIsStampedWhenItIsMade)
{
    Device a{at(9, 0)};
    sync(a);
    a.clock.set(at(9, 15));
    a.setDiary(QStringLiteral("2026-12-13"), 2, QStringLiteral("九点一刻"));
    const QString stamp = a.scalar(QStringLiteral("select hlc from tb_syncjournal where tbl='cjrj'"));
    Hlc parsed;
    ASSERT_TRUE(Hlc::parse(stamp, parsed)) << stamp.toStdString();
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(parsed.millis), a.clock.now());
    a.clock.set(at(12));
    sync(a);
    EXPECT_EQ(a.scalar(QStringLiteral("select hlc from tb_syncrow where tbl='cjrj' and rowkey='2026-12-13|2'")), stamp);
}

// Two devices each move one of two goals under the other; a third device looks on. In any order
// of the rounds the loop is broken the same way (the later move gives way, its plan goes under
// the root) and all three end with the same tree.
TEST_F(SyncMergeTest, AMoveLoopIsBrokenTheSameWayWhateverTheOrderOfTheRounds)
{
    const QVector<QVector<int>> orders{{0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {2, 0, 1}};
    for (const QVector<int> &order : orders) {
        SCOPED_TRACE(
            QStringLiteral("rounds in the order %1%2%3").arg(order[0]).arg(order[1]).arg(order[2]).toStdString());
        WebDavServer fresh;
        ASSERT_TRUE(fresh.start());
        Device a{at(9, 30)};
        Device b{at(9, 31)};
        Device c{at(9, 32)};
        Device *devices[] = {&a, &b, &c};
        const auto round = [&](Device &device) {
            const SyncOutcome outcome = device.round(fresh.url(), kPassphrase);
            ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
        };
        const int p = a.addPlan(QStringLiteral("目标P"), 0, 1);
        const int q = a.addPlan(QStringLiteral("目标Q"), 0, 1);
        a.addPlan(QStringLiteral("P下的计划"), p, 5);
        for (int pass = 0; pass < 2; ++pass)
            for (Device *device : devices)
                round(*device);

        a.movePlan(p, q);
        b.clock.advanceSeconds(600); // b's move is the later one
        b.movePlan(b.planIdNamed(QStringLiteral("目标Q")), b.planIdNamed(QStringLiteral("目标P")));
        for (int pass = 0; pass < 3; ++pass)
            for (const int index : order)
                round(*devices[index]);

        for (Device *device : devices) {
            EXPECT_TRUE(device->badPaths().isEmpty()) << device->badPaths().join(QLatin1Char('\n')).toStdString();
            const int pThere = device->planIdNamed(QStringLiteral("目标P"));
            const int qThere = device->planIdNamed(QStringLiteral("目标Q"));
            EXPECT_EQ(device->pathOf(qThere), goals::newPlanPath(QString(), qThere));
            EXPECT_EQ(device->pathOf(pThere), goals::newPlanPath(device->pathOf(qThere), pThere));
        }
        EXPECT_EQ(differences(a, b), "");
        EXPECT_EQ(differences(a, c), "");
        // Settled: after one more pass nothing moves.
        for (Device *device : devices)
            round(*device);
        for (Device *device : devices) {
            const SyncOutcome quiet = device->round(fresh.url(), kPassphrase);
            EXPECT_EQ(quiet.uploaded + quiet.applied, 0);
        }
    }
}

} // namespace
