/*
 * Tests how GoalEditing ends an edit of a goal-grid cell, checking what it stores in tb_plan, what
 * it reports and which change signals it emits. The fixture builds a PlanStore and a GoalEditing
 * over the test database with a clock fixed at 2026-12-13 09:30. It records every plansChanged
 * emission in changes and the last trace text in trace. It seeds a small plan tree before each
 * test. Each test builds an EditContext with contextFor, fills an EditInput and runs it through
 * the endEdit wrapper. It then compares the outcome, the rows read back with row or count, the
 * notifier's questions, messages and balloons, and changes.
 */
#include "goals/goal_editing.h"
#include "goals/goal_model.h"
#include "goals/goal_test_support.h"
#include "goals/plan_store.h"

namespace {

class GoalEditingTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        clock.set(QDateTime(QDate(2026, 12, 13), QTime(9, 30)));
        store = std::make_unique<PlanStore>(*db, clock);
        editing = std::make_unique<GoalEditing>(*store, notifier, clock, [this](const QString &text) { trace = text; });
        // Emissions are appended in order, so a test can check both that nothing was announced and
        // that exactly one change was announced.
        QObject::connect(editing.get(), &GoalEditing::plansChanged, editing.get(),
                         [this](int level, PlansChange change) {
                             changes.append({level, change});
                         });
        // Plans 3 and 7 sit under the root, and 12 sits under 3, 40 under 12 and 41 under 40; each
        // path lists its ancestors. With the root row there are six rows, and the next new id is
        // 42.
        addPlan(*this, *db, 3, QStringLiteral("三"), 1, 2, 0, QStringLiteral("0-03"));
        addPlan(*this, *db, 7, QStringLiteral("七"), 1, 2, 0, QStringLiteral("0-07"));
        // Plan 12 alone has a start date and a pace, so the rename test can show that both survive
        // an edit made outside the editor.
        addPlan(*this, *db, 12, QStringLiteral("十二"), 2, 2, 3, QStringLiteral("0-03-12"),
                QStringLiteral("2025-04-01"), 0.25);
        addPlan(*this, *db, 40, QStringLiteral("四十"), 3, 2, 12, QStringLiteral("0-03-12-40"));
        addPlan(*this, *db, 41, QStringLiteral("四十一"), 4, 2, 40, QStringLiteral("0-03-12-40-41"));
    }

    // The end of an edit with what it reports shown as the goal pages show it: a failure's
    // message, the refused move's balloon.
    EditResult endEdit(EditContext &context, const EditInput &input)
    {
        EditResult result = editing->endEdit(context, input);
        // The wrapper turns a failure into a notifier message and a refused move into a balloon,
        // so tests can count what the user would see.
        if (result.failure)
            notifier.message(result.failure->text());
        if (result.outcome == EditOutcome::RefusedMove)
            notifier.balloon(QString(), GoalEditing::ownSubtreeText());
        return result;
    }
    // A context as a double-click on a cell holding text opens it.
    EditContext contextFor(int level, const QString &text, bool viaEditor)
    {
        EditContext context;
        context.level = level;
        // The row and column are fixed; typeFromPosition in EditInput decides the target type for
        // inserts made outside the editor.
        context.row = 3;
        context.column = 0;
        context.oldText = text;
        context.oldLabel = text;
        // An empty label gives planLabelId 0, so a cell without a plan gets planId -1 and no uid
        // lookup.
        context.planId = goals::planLabelId(text) > 0 ? goals::planLabelId(text) : -1;
        // The cell knows its plan's uid beside the label.
        if (context.planId > 0)
            context.planUid = scalar(QStringLiteral("select uid from tb_plan where planid=?"), {context.planId});
        context.viaEditor = viaEditor;
        return context;
    }
    QString row(int id, const QString &columns)
    {
        // Tests pass a column expression joined with '|', so several columns compare as one
        // string.
        return scalar(QStringLiteral("select ") + columns + QStringLiteral(" from tb_plan where planid=?"), {id});
    }

    // Every announced change of the stored plans, in order.
    QVector<std::pair<int, PlansChange>> changes;
    using Changes = QVector<std::pair<int, PlansChange>>;
    QString trace;
    std::unique_ptr<PlanStore> store;
    std::unique_ptr<GoalEditing> editing;
};

TEST_F(GoalEditingTest, TypingIntoAnEmptyWealthCellOfTheFiveYearGridInsertsAGoal)
{
    EditContext context = contextFor(3, QString(), false);
    EditInput input;
    // Surrounding spaces are trimmed. The new plan gets id 42, its path 0-42 hangs under the root,
    // its target type 2 comes from typeFromPosition, and its pace starts at 0.0.
    input.cellText = QStringLiteral("  买房 ");
    input.typeFromPosition = 2;
    const EditResult result = endEdit(context, input);
    ASSERT_EQ(result.outcome, EditOutcome::Inserted) << notifier.messages.join(u'|').toStdString();
    EXPECT_EQ(result.label, QStringLiteral("42.买房"));
    EXPECT_EQ(row(42, QStringLiteral("planname||'|'||timetypeid||'|'||targettypeid||'|'||pid||'|'||path||'|'||"
                                     "startdate||'|'||pace||'|'||state")),
              QStringLiteral("买房|3|2|0|0-42|2026-12-13|0.0|正常"));
    EXPECT_EQ(changes, Changes({{3, PlansChange::Written}}));
    EXPECT_EQ(trace, QStringLiteral("42.买房\r\n"));
}

TEST_F(GoalEditingTest, ClearingAnUltimateGoalDeletesItsSubtreeWithoutAsking)
{
    EditContext context = contextFor(1, QStringLiteral("3.三"), false);
    EditInput input;
    // At level 1 an empty cell deletes plan 3 with 12, 40 and 41 without a question, leaving 2 of
    // the 6 rows.
    EXPECT_EQ(endEdit(context, input).outcome, EditOutcome::Deleted);
    EXPECT_TRUE(notifier.questions.isEmpty());
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan")), 2); // the root and 7
    EXPECT_EQ(changes, Changes({{1, PlansChange::Deleted}}));
}

TEST_F(GoalEditingTest, ClearingATenYearGoalAsksFirst)
{
    EditContext context = contextFor(2, QStringLiteral("12.十二"), true);
    EditInput input;
    // The first answer is no: the old label comes back, all 6 rows stay and no change is
    // announced. The second call asks again, then deletes 12, 40 and 41, leaving 3 rows.
    notifier.answerNext(false);
    const EditResult kept = endEdit(context, input);
    EXPECT_EQ(kept.outcome, EditOutcome::KeptOldText);
    EXPECT_EQ(kept.label, QStringLiteral("12.十二"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan")), 6);
    EXPECT_TRUE(changes.isEmpty());

    EXPECT_EQ(endEdit(context, input).outcome, EditOutcome::Deleted);
    EXPECT_EQ(notifier.questions,
              QStringList(2, QStringLiteral("清空内容将删除本计划及其子计划(在右边的目标列表中列出)。确认删除?")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan")), 3);
    EXPECT_EQ(changes, Changes({{2, PlansChange::Deleted}}));
}

TEST_F(GoalEditingTest, NothingIsWrittenWhileTheEditorIsOpen)
{
    EditContext context = contextFor(2, QStringLiteral("12.十二"), true);
    EditInput input;
    // While the editor is open, endEdit returns EditorOpen whether or not the text changed, and
    // asks nothing.
    input.editor.open = true;
    EXPECT_EQ(endEdit(context, input).outcome, EditOutcome::EditorOpen);
    input.cellText = QStringLiteral("新名");
    EXPECT_EQ(endEdit(context, input).outcome, EditOutcome::EditorOpen);
    EXPECT_TRUE(notifier.questions.isEmpty());
    EXPECT_EQ(row(12, QStringLiteral("planname")), QStringLiteral("十二"));
}

TEST_F(GoalEditingTest, RenamingStoresTheBareNameAndShowsTheLabel)
{
    EditContext context = contextFor(2, QStringLiteral("12.十二"), false);
    EditInput input;
    // Quotes and dots in the new name are stored as typed; only the label gets the "12." prefix.
    input.cellText = QStringLiteral("学英语 'a.b'");
    const EditResult result = endEdit(context, input);
    ASSERT_EQ(result.outcome, EditOutcome::Updated) << notifier.messages.join(u'|').toStdString();
    EXPECT_EQ(result.label, QStringLiteral("12.学英语 'a.b'"));
    // Outside the editor the plan keeps its parent, date and progress.
    EXPECT_EQ(row(12, QStringLiteral("planname||'|'||pid||'|'||startdate||'|'||pace")),
              QStringLiteral("学英语 'a.b'|3|2025-04-01|0.25"));
    EXPECT_EQ(changes, Changes({{2, PlansChange::Written}}));
}

TEST_F(GoalEditingTest, ReparentingMovesTheSubtreeInOneTransaction)
{
    EditContext context = contextFor(2, QStringLiteral("12.十二"), true);
    EditInput input;
    input.cellText = QStringLiteral("12.十二");
    // Moving 12 under 7 rewrites its path to 0-07-12 and the paths of its descendants too (41
    // becomes 0-07-12-40-41). A progress of 45 is stored as pace 0.45.
    input.editor.selectedParentId = 7;
    input.editor.startDate = QDate(2025, 4, 1);
    input.editor.progress = 45;
    ASSERT_EQ(endEdit(context, input).outcome, EditOutcome::Updated) << notifier.messages.join(u'|').toStdString();
    EXPECT_EQ(row(12, QStringLiteral("pid||'|'||path||'|'||pace")), QStringLiteral("7|0-07-12|0.45"));
    EXPECT_EQ(row(41, QStringLiteral("path")), QStringLiteral("0-07-12-40-41"));
}

TEST_F(GoalEditingTest, AFailedPathRewriteKeepsNameAndParent)
{
    // The trigger aborts only when plan 40's path would be rewritten under 7. That happens during
    // the subtree rewrite, after plan 12's own row, yet 12 keeps its old name, parent and path.
    exec(QStringLiteral("create trigger no_move before update of path on tb_plan when new.path like '0-07-12-40'"
                        " begin select raise(abort,'refused'); end"));
    EditContext context = contextFor(2, QStringLiteral("12.十二"), true);
    EditInput input;
    input.cellText = QStringLiteral("新名字");
    input.editor.selectedParentId = 7;
    input.editor.startDate = QDate(2025, 4, 1);
    EXPECT_EQ(endEdit(context, input).outcome, EditOutcome::Failed);
    EXPECT_EQ(row(12, QStringLiteral("planname||'|'||pid||'|'||path")), QStringLiteral("十二|3|0-03-12"));
    EXPECT_EQ(row(40, QStringLiteral("path")), QStringLiteral("0-03-12-40"));
    ASSERT_EQ(notifier.messages.size(), 1);
    EXPECT_TRUE(notifier.messages[0].startsWith(
        QStringLiteral("数据库连接2._高表目标远期_结束编辑.更新当前被编辑目标机其子目标的path失败[")));
    EXPECT_TRUE(notifier.messages[0].endsWith(QStringLiteral("]:refused")));
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(GoalEditingTest, APlanCannotMoveUnderItselfOrItsDescendants)
{
    // Plan 12 itself, its child 40 and its grandchild 41 are each refused as parents, with one
    // balloon per try. The row stays unchanged.
    for (const int parent : {12, 40, 41}) {
        EditContext context = contextFor(2, QStringLiteral("12.十二"), true);
        EditInput input;
        input.cellText = QStringLiteral("12.十二");
        input.editor.selectedParentId = parent;
        input.editor.startDate = QDate(2025, 4, 1);
        EXPECT_EQ(endEdit(context, input).outcome, EditOutcome::RefusedMove) << parent;
    }
    EXPECT_EQ(notifier.balloons.size(), 3);
    EXPECT_EQ(row(12, QStringLiteral("pid||'|'||path")), QStringLiteral("3|0-03-12"));
}

TEST_F(GoalEditingTest, AMonthPlanTakesItsPropertiesFromTheEditor)
{
    // A level 7 insert with parent 41 gets path 0-07 style inheritance from 41: 0-03-12-40-41-42.
    // Span 201305 takes day 13 from today, giving 2013-05-13. Progress 30 becomes 0.3, and the
    // returned label is empty.
    EditContext context = contextFor(7, QString(), true);
    context.targetType = 4;
    context.parentId = 41;
    EditInput input;
    input.cellText = QStringLiteral("读书");
    input.editor.content = QStringLiteral("读书");
    input.editor.timeSpan = QStringLiteral("201305");
    input.editor.progress = 30;
    input.editor.method = QStringLiteral("m");
    input.editor.profit = QStringLiteral("g");
    input.editor.problem = QStringLiteral("p");
    input.editor.solution = QStringLiteral("s");
    const EditResult result = endEdit(context, input);
    ASSERT_EQ(result.outcome, EditOutcome::Inserted) << notifier.messages.join(u'|').toStdString();
    EXPECT_TRUE(result.label.isEmpty());
    EXPECT_EQ(row(42, QStringLiteral("planname||'|'||plancontent||'|'||timetypeid||'|'||targettypeid||'|'||pid||'|'"
                                     "||path||'|'||startdate||'|'||pace||'|'||method||profit||problem||solution")),
              QStringLiteral("读书|读书|7|4|41|0-03-12-40-41-42|2013-05-13|0.3|mgps"));

    // A year plan's span 2014 takes today's month and day.
    EditContext year = contextFor(5, QStringLiteral("42.读书"), true);
    input.cellText = QStringLiteral("42.读书");
    input.editor.timeSpan = QStringLiteral("2014");
    input.editor.selectedParentId = 41;
    ASSERT_EQ(endEdit(year, input).outcome, EditOutcome::Updated);
    EXPECT_EQ(row(42, QStringLiteral("startdate||'|'||opertime")), QStringLiteral("2014-12-13|2026-12-13 09:30:00"));
}

TEST_F(GoalEditingTest, PeriodEditsOutsideTheEditorOnlyDelete)
{
    // At level 8, editing outside the editor ignores a changed text (Nothing) and only acts when
    // the cell is cleared.
    addPlan(*this, *db, 50, QStringLiteral("周"), 8, 1, 0, QStringLiteral("0-50"));
    EditContext context = contextFor(8, QStringLiteral("50.周"), false);
    EditInput input;
    input.cellText = QStringLiteral("50.改");
    EXPECT_EQ(endEdit(context, input).outcome, EditOutcome::Nothing);
    EXPECT_EQ(row(50, QStringLiteral("planname")), QStringLiteral("周"));
    input.cellText.clear();
    EXPECT_EQ(endEdit(context, input).outcome, EditOutcome::Deleted);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan where planid=50")), 0);
}

TEST_F(GoalEditingTest, ASpanThatNamesNoDayIsRefusedWithTheStatementInItsMessage)
{
    addPlan(*this, *db, 50, QStringLiteral("月"), 7, 1, 0, QStringLiteral("0-50"));
    // One case inserts (empty old label) and one updates plan 50. Both fail on the same invalid
    // span.
    const struct {
        const char *oldLabel;
        const char16_t *context;
        const char *statement;
    } cases[] = {
        {"", u"数据库连接2._高表目标月_结束编辑.插入失败[", "insert into tb_plan("},
        {"50.月", u"数据库连接2._高表目标月_结束编辑.更新失败[", "update tb_plan set "},
    };
    for (const auto &c : cases) {
        notifier.clear();
        EditContext context = contextFor(7, QString::fromLatin1(c.oldLabel), true);
        context.targetType = 1;
        EditInput input;
        input.cellText = QStringLiteral("读书");
        input.editor.content = QStringLiteral("读书");
        // "abcd" is completed with today's month and day into "abcd1213", which is not a date. The
        // message shows the statement holding that completed text, not the raw span.
        input.editor.timeSpan = QStringLiteral("abcd");
        EXPECT_EQ(endEdit(context, input).outcome, EditOutcome::Failed) << c.statement;
        ASSERT_EQ(notifier.messages.size(), 1) << c.statement;
        const QString message = notifier.messages[0];
        // context "[" statement "]:" error, the statement as it would have run.
        const QString head = QString::fromUtf16(c.context) + QString::fromLatin1(c.statement);
        EXPECT_TRUE(message.startsWith(head)) << message.toStdString();
        EXPECT_TRUE(message.endsWith(QStringLiteral("]:时间跨度不是有效的日期"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("'abcd1213'"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("[abcd]"))) << message.toStdString();
    }
    // Plan 50 keeps its name and date, and the row count stays at the 6 seeded rows plus 50, so
    // neither case wrote anything.
    EXPECT_EQ(row(50, QStringLiteral("planname||'|'||startdate")), QStringLiteral("月|2026-01-05"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan")), 7);
}

TEST_F(GoalEditingTest, FailuresShowTheirContexts)
{
    // The trigger aborts every insert, so both levels fail, each naming its own grid in the
    // message context, and no change is announced.
    exec(QStringLiteral("create trigger no_insert before insert on tb_plan begin select raise(abort,'full'); end"));
    const struct {
        int level;
        const char16_t *context;
    } cases[] = {{1, u"数据库连接2._高表目标终极_结束编辑.插入失败[insert into tb_plan"},
                 {4, u"数据库连接2._高表目标近期_结束编辑.插入失败[insert into tb_plan"}};
    for (const auto &c : cases) {
        notifier.clear();
        EditContext context = contextFor(c.level, QString(), false);
        EditInput input;
        input.cellText = QStringLiteral("x");
        input.typeFromPosition = 1;
        EXPECT_EQ(endEdit(context, input).outcome, EditOutcome::Failed);
        ASSERT_EQ(notifier.messages.size(), 1);
        EXPECT_TRUE(notifier.messages[0].startsWith(QString::fromUtf16(c.context)))
            << notifier.messages[0].toStdString();
        EXPECT_TRUE(notifier.messages[0].endsWith(QStringLiteral("]:full")));
    }
    EXPECT_TRUE(changes.isEmpty());
}

} // namespace
