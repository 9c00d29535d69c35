/*
 * Exercises PlanStore against a database that the fixture seeds with a small tree of plans, whose
 * paths list ids from the root 0 downward, joined by hyphens. Each test drives one store call and
 * then checks the rows directly, using scalar SQL or the ids helper. The calls covered are subtree
 * deletion and listing, path moves, filtered list queries, parent choice, inserts, writes through
 * stale references, and id allocation. Store calls return result wrappers, and the tests check the
 * ok state and the carried value separately.
 */
#include "goals/goal_test_support.h"
#include "goals/plan_store.h"
#include "store/maintenance.h"

#include <QStringList>

namespace {

// Every test starts from the same eight plans. Tests add further rows through addPlan, whose
// arguments after the name go level, type, parent id, then path.
class PlanStoreTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        store = std::make_unique<PlanStore>(*db, clock);
        // Ultimate goals 3 and 7; 12 under 3 with 40 and 41 below; 107 a sibling of 7 whose
        // segment begins with 07 in the two-digit scheme of old.
        addPlan(*this, *db, 3, QStringLiteral("三"), 1, 1, 0, QStringLiteral("0-03"));
        addPlan(*this, *db, 7, QStringLiteral("七"), 1, 1, 0, QStringLiteral("0-07"));
        addPlan(*this, *db, 12, QStringLiteral("十二"), 2, 1, 3, QStringLiteral("0-03-12"));
        addPlan(*this, *db, 40, QStringLiteral("四十"), 5, 1, 12, QStringLiteral("0-03-12-40"));
        addPlan(*this, *db, 41, QStringLiteral("四十一"), 6, 1, 40, QStringLiteral("0-03-12-40-41"));
        addPlan(*this, *db, 70, QStringLiteral("七十"), 2, 1, 7, QStringLiteral("0-07-70"));
        addPlan(*this, *db, 107, QStringLiteral("一零七"), 1, 1, 0, QStringLiteral("0-107"));
        addPlan(*this, *db, 108, QStringLiteral("一零八"), 2, 1, 107, QStringLiteral("0-107-108"));
    }

    // The plan as a page that shows it names it.
    PlanRef loaded(int id) { return {id, scalar(QStringLiteral("select uid from tb_plan where planid=?"), {id})}; }

    // Reads every planid as text in numeric order. This includes the root row 0 that the base
    // fixture leaves in tb_plan, so a test can compare the whole table as one joined string.
    QStringList ids()
    {
        QStringList list;
        Recordset rs(QStringLiteral("t"));
        rs.bind(db->dataConnection);
        rs.open(QStringLiteral("select planid from tb_plan order by planid"));
        // The counter and next() advance together, so the loop relies on the recordset sitting on
        // its first row right after open.
        for (int i = 0; i < rs.recordCount(); ++i, rs.next()) {
            QString id;
            rs.readText(0, id);
            list << id;
        }
        return list;
    }

    std::unique_ptr<PlanStore> store;
};

TEST_F(PlanStoreTest, DeletingAPlanTakesItsSubtreeAndNoSibling)
{
    // The non-ultimate variant (first argument 2) removes 12 together with 40 and 41 below it. A
    // value of true means rows were deleted.
    ASSERT_EQ(store->deleteSubtree(2, loaded(12), QStringLiteral("ctx[")).value(), true);
    EXPECT_EQ(ids().join(u','), QStringLiteral("0,3,7,70,107,108"));
    // The ultimate variant names the prefix by the id: 7 must not reach 107 or 108.
    ASSERT_EQ(store->deleteSubtree(1, loaded(7), QStringLiteral("ctx[")).value(), true);
    EXPECT_EQ(ids().join(u','), QStringLiteral("0,3,107,108"));
    // Neither deletion reports through the notifier: the outcome comes back only through the
    // return value.
    EXPECT_TRUE(notifier.messages.isEmpty());
}

TEST_F(PlanStoreTest, SubtreeListStopsAtTheSegmentBoundary)
{
    // Plan 500 is a finished habit. Its presence in the subtree of 12 below shows that subtree
    // applies no type or state filter.
    addPlan(*this, *db, 500, QStringLiteral("习惯"), 5, 100, 12, QStringLiteral("0-03-12-500"), {}, 1,
            QStringLiteral("完成"));
    QStringList lines;
    for (const PlanEntry &plan : *store->subtree(7))
        lines << QString::number(plan.id) + QLatin1Char('@') + plan.path;
    // The plan itself comes first, then its descendants in path order; 107 and 108 must not
    // appear.
    EXPECT_EQ(lines.join(u' '), QStringLiteral("7@0-07 70@0-07-70"));
    lines.clear();
    for (const PlanEntry &plan : *store->subtree(12))
        lines << QString::number(plan.id);
    EXPECT_EQ(lines.join(u' '), QStringLiteral("12 40 41 500"));
    // An id with no plan yields an empty list rather than a failure.
    EXPECT_TRUE(store->subtree(-1)->isEmpty());
}

TEST_F(PlanStoreTest, MovingRewritesThePlanAndItsDescendants)
{
    // Plan 40 from parent 12 (0-03-12) to parent 7 (0-07).
    ASSERT_TRUE(store->movePaths(QStringLiteral("0-03-12"), QStringLiteral("0-07"), QStringLiteral("40"),
                                 QStringLiteral("ctx[")));
    EXPECT_EQ(scalar(QStringLiteral("select path from tb_plan where planid=40")), QStringLiteral("0-07-40"));
    EXPECT_EQ(scalar(QStringLiteral("select path from tb_plan where planid=41")), QStringLiteral("0-07-40-41"));
    EXPECT_EQ(scalar(QStringLiteral("select path from tb_plan where planid=12")), QStringLiteral("0-03-12"));
    // Moving 7 under 3 must leave 107 and its child alone.
    ASSERT_TRUE(
        store->movePaths(QStringLiteral("0"), QStringLiteral("0-03"), QStringLiteral("07"), QStringLiteral("ctx[")));
    // Moving segment 07 from root 0 to 0-03 also rewrote 40, which sat under 7 after the first
    // move: 0-07-40 became 0-03-07-40.
    EXPECT_EQ(scalar(QStringLiteral("select path from tb_plan where planid=40")), QStringLiteral("0-03-07-40"));
    EXPECT_EQ(scalar(QStringLiteral("select path from tb_plan where planid=108")), QStringLiteral("0-107-108"));
    EXPECT_EQ(scalar(QStringLiteral("select path from tb_plan where planid=107")), QStringLiteral("0-107"));
}

TEST_F(PlanStoreTest, AFailedRewriteInsideATransactionLeavesEveryPath)
{
    // The trigger aborts only the row that would become 0-07-40-41, so the rewrite of 40 itself
    // passes and the failure hits its descendant.
    exec(QStringLiteral("create trigger no_move before update of path on tb_plan when new.path like '0-07-40-41'"
                        " begin select raise(abort,'refused'); end"));
    QString message;
    {
        // The transaction ends at the closing brace without a commit. Any path changed inside it,
        // such as 40's, must be back to its old value after the block.
        Transaction transaction(db->dataConnection);
        ASSERT_TRUE(transaction.isActive());
        const StoreStatus moved = store->movePaths(
            QStringLiteral("0-03-12"), QStringLiteral("0-07"), QStringLiteral("40"),
            QStringLiteral("数据库连接2._高表目标年_结束编辑.更新当前被编辑目标机其子目标的path失败["));
        ASSERT_FALSE(moved);
        // The failure text joins the context passed in, the statement that failed and the
        // database's error.
        message = moved.failure().text();
    }
    EXPECT_EQ(scalar(QStringLiteral("select path from tb_plan where planid=40")), QStringLiteral("0-03-12-40"));
    // The statement may follow the context with or without a leading space, so both forms are
    // accepted.
    EXPECT_TRUE(message.startsWith(QStringLiteral(
                    "数据库连接2._高表目标年_结束编辑.更新当前被编辑目标机其子目标的path失败[ update tb_plan")) ||
                message.startsWith(QStringLiteral(
                    "数据库连接2._高表目标年_结束编辑.更新当前被编辑目标机其子目标的path失败[update tb_plan")));
    // The failing statement selects descendants with a LIKE on the old path plus a hyphen, here
    // '0-03-12-40-%'. The SQL is closed with ']:' before the error text.
    EXPECT_TRUE(message.contains(QStringLiteral("'0-03-12-40-%']:")));
    EXPECT_TRUE(message.endsWith(QStringLiteral("refused")));
    // The failure is only returned, never pushed to the notifier.
    EXPECT_TRUE(notifier.messages.isEmpty());
}

TEST_F(PlanStoreTest, FillQueriesApplyTheirFilters)
{
    addPlan(*this, *db, 200, QStringLiteral("做完"), 2, 1, 3, QStringLiteral("0-03-200"), {}, 1);
    // Plan 201 is unfinished by pace but cancelled by state, so only its state can exclude it.
    addPlan(*this, *db, 201, QStringLiteral("取消"), 2, 1, 3, QStringLiteral("0-03-201"), {}, 0.2,
            QStringLiteral("取消"));
    addPlan(*this, *db, 202, QStringLiteral("习惯"), 2, 100, 3, QStringLiteral("0-03-202"));
    addPlan(*this, *db, 203, QStringLiteral("满分终极"), 1, 1, 0, QStringLiteral("0-203"), {}, 1);

    QStringList block;
    for (const PlanEntry &plan : *store->targetTypeBlock(2, 1))
        block << QString::number(plan.id);
    // Level 2, type 1 leaves out finished 200 and cancelled 201; 202 is of type 100, not 1.
    EXPECT_EQ(block.join(u' '), QStringLiteral("12 70 108"));
    block.clear();
    for (const PlanEntry &plan : *store->ultimateBlock(1))
        block << QString::number(plan.id);
    // Unlike the type block, the ultimate block keeps 203 although its pace is 1.
    EXPECT_EQ(block.join(u' '), QStringLiteral("3 7 107 203"));

    QStringList tree;
    for (const PlanEntry &plan : *store->treeList(2, QStringLiteral("ctx[")))
        tree << plan.path;
    // Levels 1 to 2 come sorted by path text, so each plan follows its parent. 40 and 41 are too
    // deep, and 200 to 203 drop out as finished, cancelled or habit plans.
    EXPECT_EQ(tree.join(u' '), QStringLiteral("0-03 0-03-12 0-07 0-07-70 0-107 0-107-108"));
}

TEST_F(PlanStoreTest, PeriodPlansComeLeastAdvancedFirstThenYearTypeAndDate)
{
    addPlan(*this, *db, 300, QStringLiteral("b"), 7, 2, 0, QStringLiteral("0-300"), QStringLiteral("2026-03-01"), 0.5);
    addPlan(*this, *db, 301, QStringLiteral("a"), 7, 4, 0, QStringLiteral("0-301"), QStringLiteral("2025-07-01"), 0.5);
    addPlan(*this, *db, 302, QStringLiteral("c"), 7, 1, 0, QStringLiteral("0-302"), QStringLiteral("2026-02-01"), 0.5);
    addPlan(*this, *db, 303, QStringLiteral("d"), 7, 1, 0, QStringLiteral("0-303"), QStringLiteral("2026-01-01"), 0.1);
    addPlan(*this, *db, 304, QStringLiteral("done"), 7, 1, 0, QStringLiteral("0-304"), QStringLiteral("2026-01-01"), 1);
    QStringList order;
    for (const PeriodPlan &plan : *store->periodPlans(7))
        order << QString::number(plan.id) + QLatin1Char(':') + plan.typeLabel;
    // Pace orders first: 303 at 0.1 leads, and 304 at pace 1 is left out. Among the plans at 0.5,
    // 301 starting in 2025 comes first, then within 2026 type 1 (302) precedes type 2 (300).
    // typeLabel reads as type id, a colon, then the type name.
    EXPECT_EQ(order.join(u' '), QStringLiteral("303:1:事业 301:4:学习成长 302:1:事业 300:2:财富"));

    // A grid with room for two reads the same first two.
    QStringList firstTwo;
    for (const PeriodPlan &plan : *store->periodPlans(7, 2))
        firstTwo << QString::number(plan.id);
    // The limit cuts the same ordering rather than changing it.
    EXPECT_EQ(firstTwo.join(u' '), QStringLiteral("303 301"));
}

TEST_F(PlanStoreTest, ParentListOffersTheRootAndUnfinishedPlansOfTheLevelAbove)
{
    addPlan(*this, *db, 20, QStringLiteral("财富目标"), 1, 2, 0, QStringLiteral("0-20"));
    addPlan(*this, *db, 21, QStringLiteral("财富完成"), 1, 2, 0, QStringLiteral("0-21"), {}, 1);
    // Level 1 with type 2 offers the root row and 20 only. Plan 21 is finished, and 3, 7 and 107
    // are of type 1.
    StoreResult<QueryTable> table = store->parentList(1, 2, false);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->fields, QStringList({QStringLiteral("ID"), QStringLiteral("请选择上级计划")}));
    ASSERT_EQ(table->rows.size(), 2);
    EXPECT_EQ(table->rows[0], QStringList({QStringLiteral("0"), QStringLiteral("无上级计划")}));
    EXPECT_EQ(table->rows[1], QStringList({QStringLiteral("20"), QStringLiteral("财富目标")}));
    // The query connection is closed again once the table has been read.
    EXPECT_FALSE(db->queryConnection.isOpen());

    // A period plan of unknown type: every type of the level above but habits.
    addPlan(*this, *db, 22, QStringLiteral("习惯"), 6, 100, 0, QStringLiteral("0-22"));
    addPlan(*this, *db, 23, QStringLiteral("季度"), 6, 5, 0, QStringLiteral("0-23"));
    // With the flag set and type 0, every level-6 plan qualifies except habit 22. That gives 41
    // and 23 after the root row.
    table = store->parentList(6, 0, true);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->rows.size(), 3);
    EXPECT_EQ(table->rows[1][0], QStringLiteral("41"));
    EXPECT_EQ(table->rows[2][0], QStringLiteral("23"));
}

TEST_F(PlanStoreTest, NamesAreStoredAsTyped)
{
    NewPlan plan;
    plan.id = 9;
    plan.name = QStringLiteral("O'Neil \"说\" a.b");
    plan.level = 3;
    plan.typeId = 2;
    plan.path = QStringLiteral("0-09");
    plan.startDate = QDate(2026, 12, 13);
    ASSERT_TRUE(store->insertGoal(plan, QStringLiteral("ctx[")));
    EXPECT_EQ(scalar(QStringLiteral("select planname from tb_plan where planid=9")), plan.name);
    // The start date is stored as yyyy-MM-dd. With state and pace not set on plan, the row gets 正常
    // and 0.0.
    EXPECT_EQ(scalar(QStringLiteral("select startdate||'/'||state||'/'||pace from tb_plan where planid=9")),
              QStringLiteral("2026-12-13/正常/0.0"));
}

// A page names a plan by the id and uid it loaded. Where a sync has given that id to another
// plan, or the plan has gone, every write finds no row, says so, and changes nothing.
TEST_F(PlanStoreTest, AWriteNamingAPlanThatIsNotThereAnyMoreChangesNothing)
{
    // Taken before the renumbering, so it pairs id 12 with the uid of the plan that becomes 90.
    const PlanRef twelve = loaded(12);
    // Plan 12 moves to id 90 as a sync renumbering does; another plan takes id 12.
    exec(QStringLiteral("update tb_plan set planid=90 where planid=12"));
    addPlan(*this, *db, 12, QStringLiteral("另一个"), 2, 1, 3, QStringLiteral("0-03-12"));
    const PlanRef gone{70, loaded(70).uid};
    exec(QStringLiteral("delete from tb_plan where planid=70"));
    // Snapshot of every column the writes below could touch, compared after the loop to show
    // nothing changed.
    const QString before = scalar(QStringLiteral("select group_concat(planid||planname||pid||path||ifnull(startdate,'')"
                                                 "||pace||problem,',') from tb_plan"));

    for (const PlanRef &stale : {twelve, gone}) {
        SCOPED_TRACE(stale.id);
        const StoreResult<bool> results[] = {
            store->renamePlan(stale, QStringLiteral("x"), QStringLiteral("ctx[")),
            store->updateGoal(stale, QStringLiteral("x"), 7, QDate(2027, 1, 1), 0.5, QStringLiteral("ctx[")),
            store->updatePeriodPlan(stale, QStringLiteral("x"), 7, QDate(2027, 1, 1), QStringLiteral("2027"), 0.5,
                                    QStringLiteral("p"), QStringLiteral("s"), QStringLiteral("g"), QStringLiteral("m"),
                                    QStringLiteral("ctx[")),
            store->deleteSubtree(2, stale, QStringLiteral("ctx[")),
            store->deleteSubtree(1, stale, QStringLiteral("ctx[")),
        };
        for (const StoreResult<bool> &result : results) {
            // A stale reference is no error: each call succeeds and reports false because no row
            // matched both id and uid.
            ASSERT_TRUE(result.ok()) << result.failure().text().toStdString();
            EXPECT_FALSE(*result);
        }
        const StoreResult<PlanParent> parent = store->readParent(stale, QStringLiteral("ctx["));
        ASSERT_TRUE(parent.ok());
        EXPECT_FALSE(parent->found);
        // isCurrent is false both when the id now belongs to another uid and when the id is gone.
        EXPECT_EQ(store->isCurrent(stale).value(), false);
    }
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(planid||planname||pid||path||ifnull(startdate,'')||pace"
                                    "||problem,',') from tb_plan")),
              before);
    // The plan as it is now is written.
    EXPECT_EQ(store->renamePlan({90, twelve.uid}, QStringLiteral("十二改"), QStringLiteral("ctx[")).value(), true);
    EXPECT_EQ(scalar(QStringLiteral("select planname from tb_plan where planid=90")), QStringLiteral("十二改"));
}

// No id is given twice: the next id follows the highest ever given, also once that plan is
// deleted, and a file made before the counter starts counting at its highest plan.
TEST_F(PlanStoreTest, TheNextIdFollowsTheHighestEverGiven)
{
    // The fixture's highest id is 108, so the next is 109. Deleting 107 and 108 does not lower it,
    // because the counter table keeps the highest id ever given.
    EXPECT_EQ(store->newPlanId(QStringLiteral("ctx[")).value(), 109);
    exec(QStringLiteral("delete from tb_plan where planid in (107,108)"));
    EXPECT_EQ(store->newPlanId(QStringLiteral("ctx[")).value(), 109);

    // Dropping the counter table and both triggers leaves a file as it was before the counter
    // existed. upgradeDatabase must rebuild them and seed from the highest plan left, 70.
    exec(QStringLiteral("drop trigger tr_planlastid_insert"));
    exec(QStringLiteral("drop trigger tr_planlastid_renumber"));
    exec(QStringLiteral("drop table tb_planlastid"));
    ASSERT_TRUE(upgradeDatabase(*db, notifier)) << notifier.messages.join(u'|').toStdString();
    EXPECT_EQ(store->newPlanId(QStringLiteral("ctx[")).value(), 71);
    exec(QStringLiteral("delete from tb_plan where planid=70"));
    EXPECT_EQ(store->newPlanId(QStringLiteral("ctx[")).value(), 71);
    // A sync's renumbering moves the counter as an insert does.
    exec(QStringLiteral("update tb_plan set planid=500 where planid=41"));
    // The renumber trigger lifts the counter to 500, so the next id is 501 even though no insert
    // reached 500.
    EXPECT_EQ(store->newPlanId(QStringLiteral("ctx[")).value(), 501);
}

} // namespace
