/*
 * Saves the edit of a goal grid cell when the edit ends: level 1 goes to endUltimate, and the
 * other levels go to endLevel. Each of these decides from the trimmed cell text and the plan id
 * loaded in the row. An empty text on a loaded plan deletes its subtree, a text on a loaded plan
 * updates it, and a new text in a row with no plan inserts one. Every write goes through the plan
 * store, and plansChanged is emitted after each successful write. When the store reports a false
 * result, meaning no matching plan, the outcome is Stale. update runs the plan write and any path
 * move in one transaction.
 */
#include "goals/goal_editing.h"

#include "common/clock.h"
#include "common/notifier.h"
#include "goals/goal_model.h"
#include "goals/plan_store.h"
#include "store/database.h"
#include "store/plan_ids.h"

QString GoalEditing::deleteQuestion()
{
    return QStringLiteral("清空内容将删除本计划及其子计划(在右边的目标列表中列出)。确认删除?");
}

QString GoalEditing::editorOpenText()
{
    return QStringLiteral("目标属性编辑框还未填写完毕");
}

QString GoalEditing::ownSubtreeText()
{
    return QStringLiteral("不能选择本计划或其子计划作为上级计划");
}

QString GoalEditing::staleText()
{
    return QStringLiteral("这个计划已在别处删除或改了编号，没有保存，页面已重新读取");
}

void GoalEditing::trace(const QString &text)
{
    // Does nothing when no trace writer is set.
    if (writeTrace_)
        writeTrace_(text);
}

QString GoalEditing::writeContext(int level, const QString &step) const
{
    // Both context helpers build the start of a failure text from the grid name of the level and
    // the step that failed.
    return QStringLiteral("数据库连接2._") + goals::levelGridName(level) + QStringLiteral("_结束编辑.") + step +
           QStringLiteral("失败[");
}

QString GoalEditing::readContext(int level, const QString &step) const
{
    return QStringLiteral("记录集2.打开失败。_") + goals::levelGridName(level) + QStringLiteral("_结束编辑.") + step +
           QStringLiteral("失败。[");
}

namespace {

EditResult failed(const StoreFailure &failure, const QString &label = {})
{
    // Keeps the label, so the caller can still show the new text after a failed write.
    EditResult result{EditOutcome::Failed, label};
    result.failure = failure;
    return result;
}

EditResult stale()
{
    return {EditOutcome::Stale, {}};
}

PlanRef loadedPlan(const EditContext &context)
{
    // The id and uid that the row was loaded with. The store checks its writes against these.
    return {context.planId, context.planUid};
}

} // namespace

EditResult GoalEditing::endEdit(EditContext &context, const EditInput &input)
{
    trace(QString());
    // A negative row or column means no cell is being edited, so an empty result is returned and
    // nothing is written.
    if (context.row < 0 || context.column < 0)
        return {};
    Q_ASSERT(context.level >= goals::kFirstLevel && context.level <= goals::kLastLevel);
    return context.level == 1 ? endUltimate(context, input) : endLevel(context, input);
}

EditResult GoalEditing::endUltimate(EditContext &context, const EditInput &input)
{
    const QString newText = input.cellText.trimmed();
    const int id = context.planId;

    // At level 1, a plan is deleted without asking the user for confirmation.
    if (newText.isEmpty() && id >= 1) {
        trace(QStringLiteral("需要删除\r\n"));
        const StoreResult<bool> deleted =
            store_.deleteSubtree(1, loadedPlan(context), writeContext(1, QStringLiteral("删除")));
        if (!deleted)
            return failed(deleted.failure());
        if (!*deleted)
            return stale();
        emit plansChanged(1, PlansChange::Deleted);
        return {EditOutcome::Deleted, {}};
    }
    if (newText != context.oldText && id > 0) {
        trace(QStringLiteral("需要更新\r\n"));
        // The new label keeps the plan's id. Only the name taken from that label is stored.
        const QString label = goals::relabel(id, newText);
        const QString name = goals::planLabelName(label);
        const StoreResult<bool> renamed =
            store_.renamePlan(loadedPlan(context), name, writeContext(1, QStringLiteral("更新")));
        if (!renamed)
            return failed(renamed.failure(), label);
        if (!*renamed)
            return stale();
        emit plansChanged(1, PlansChange::Written);
        return {EditOutcome::Updated, label};
    }
    // The id conditions of the delete, rename and insert cases (>= 1, > 0 and < 1) do not overlap,
    // so at most one case applies. A new ultimate goal has parent 0 and a path built from an empty
    // parent path.
    if (newText != context.oldText && !newText.isEmpty() && id < 1) {
        trace(QStringLiteral("需要插入\r\n"));
        const StoreResult<int> nextId = store_.newPlanId(readContext(1, QStringLiteral("取新计划序号")));
        if (!nextId)
            return failed(nextId.failure());
        const int newId = *nextId;
        const QString label = goals::planLabel(newId, newText);
        trace(label + QStringLiteral("\r\n"));
        NewPlan plan;
        plan.id = newId;
        plan.uid = newPlanUid();
        plan.name = newText;
        plan.level = 1;
        plan.typeId = input.typeFromPosition;
        plan.parentId = 0;
        plan.path = goals::newPlanPath(QString(), newId);
        plan.startDate = clock_.today();
        if (const StoreStatus inserted = store_.insertGoal(plan, writeContext(1, QStringLiteral("插入"))); !inserted)
            return failed(inserted.failure());
        emit plansChanged(1, PlansChange::Written);
        return {EditOutcome::Inserted, label, newId, plan.uid};
    }
    return {};
}

EditResult GoalEditing::endLevel(EditContext &context, const EditInput &input)
{
    const int level = context.level;
    // Levels 5 and above are the period grids. They compare the cell text against the old label,
    // where the goal grids compare it against the old text.
    const bool period = level >= 5;
    const QString newText = input.cellText.trimmed();
    const QString oldText = period ? context.oldLabel : context.oldText;
    const int id = context.planId;
    const bool editorOpen = input.editor.open;

    if (newText.isEmpty() && id >= 1) {
        // A row is neither deleted, updated nor inserted while the property editor is still open.
        if (editorOpen)
            return {EditOutcome::EditorOpen, {}};
        trace(QStringLiteral("需要删除\r\n"));
        // If the user declines, the row gets its old text back.
        if (!notifier_.question(QStringLiteral("删除计划提示"), deleteQuestion()))
            return {EditOutcome::KeptOldText, context.oldText};
        const StoreResult<bool> deleted =
            store_.deleteSubtree(level, loadedPlan(context), writeContext(level, QStringLiteral("删除")));
        if (!deleted)
            return failed(deleted.failure());
        if (!*deleted)
            return stale();
        emit plansChanged(level, PlansChange::Deleted);
        return {EditOutcome::Deleted, {}};
    }

    // Outside a double-click the property editor holds another plan's values, so the period
    // grids write nothing and the goal grids keep the plan's parent, date and progress.
    if (period && !context.viaEditor)
        return {};

    int currentParent = 0;
    QString planPath;
    if (id >= 1) {
        const StoreResult<PlanParent> parent =
            store_.readParent(loadedPlan(context), readContext(level, QStringLiteral("取目标父id和path")));
        if (!parent)
            return failed(parent.failure());
        if (!parent->found)
            return stale();
        currentParent = parent->parentId;
        planPath = parent->path;
        // Through the editor, the chosen parent is used. Otherwise the current parent is used, so
        // that nothing moves.
        context.parentId = context.viaEditor ? input.editor.selectedParentId : currentParent;
    }

    trace(QStringLiteral("需要更新?\r\n"));
    // The empty-text case has already returned for loaded plans, so every loaded plan reaching
    // this point is updated, whether or not its text changed.
    const bool updateWanted =
        id > 0 && (period ? !newText.isEmpty() : (!newText.isEmpty() || context.parentId != currentParent));
    if (updateWanted) {
        if (editorOpen)
            return {EditOutcome::EditorOpen, {}};
        trace(QStringLiteral("需要更新\r\n"));
        const EditResult result = update(context, input, currentParent, planPath, goals::relabel(id, newText));
        if (result.outcome == EditOutcome::Updated)
            emit plansChanged(level, PlansChange::Written);
        return result;
    }

    trace(QStringLiteral("需要插入?\r\n"));
    if (newText != oldText && !newText.isEmpty() && id < 1) {
        if (editorOpen)
            return {EditOutcome::EditorOpen, {}};
        trace(QStringLiteral("需要插入\r\n"));
        const StoreResult<int> nextId = store_.newPlanId(readContext(level, QStringLiteral("取新计划序号")));
        if (!nextId)
            return failed(nextId.failure());
        const int newId = *nextId;
        // The new plan's path is built from its parent's path and its new id.
        const StoreResult<QString> parentPath =
            store_.readPath(context.parentId, readContext(level, QStringLiteral("取新父目标path")));
        if (!parentPath)
            return failed(parentPath.failure());
        NewPlan plan;
        plan.id = newId;
        plan.uid = newPlanUid();
        plan.level = level;
        plan.parentId = context.parentId;
        plan.path = goals::newPlanPath(*parentPath, newId);
        // A goal grid row takes its name from the cell and its type from the grid position.
        if (!period) {
            plan.name = newText;
            plan.typeId = input.typeFromPosition;
            plan.startDate = clock_.today();
            const QString label = goals::planLabel(newId, newText);
            trace(label + QStringLiteral("\r\n"));
            if (const StoreStatus inserted = store_.insertGoal(plan, writeContext(level, QStringLiteral("插入")));
                !inserted)
                return failed(inserted.failure());
            emit plansChanged(level, PlansChange::Written);
            return {EditOutcome::Inserted, label, newId, plan.uid};
        }
        // A period plan takes its name from the editor's content, not from the cell. An editor
        // progress of 40 is stored as a pace of 0.4.
        const EditorValues &editor = input.editor;
        plan.name = editor.content;
        plan.typeId = context.targetType;
        plan.startDate = goals::periodStartDate(editor.timeSpan, clock_.today());
        plan.periodText = goals::completePeriodText(editor.timeSpan, clock_.today());
        plan.pace = editor.progress / 100.0;
        plan.problem = editor.problem;
        plan.solution = editor.solution;
        plan.profit = editor.profit;
        plan.method = editor.method;
        trace(goals::planLabel(newId, plan.name) + QStringLiteral("\r\n"));
        if (const StoreStatus inserted = store_.insertPeriodPlan(plan, writeContext(level, QStringLiteral("插入")));
            !inserted)
            return failed(inserted.failure());
        emit plansChanged(level, PlansChange::Written);
        // Period grids return no label.
        return {EditOutcome::Inserted, {}, newId, plan.uid};
    }
    return {};
}

EditResult GoalEditing::update(EditContext &context, const EditInput &input, int currentParent, const QString &planPath,
                               const QString &label)
{
    const int level = context.level;
    const int id = context.planId;
    const QString name = goals::planLabelName(label);
    const bool moving = context.parentId != currentParent;
    Connection &conn = store_.database().dataConnection;

    if (moving) {
        const StoreResult<QString> newParentPath =
            store_.readPath(context.parentId, readContext(level, QStringLiteral("取新父目标path")));
        if (!newParentPath)
            return failed(newParentPath.failure(), label);
        // A plan under itself would be its own ancestor and its subtree's paths would loop.
        if (context.parentId == id ||
            (!planPath.isEmpty() && (*newParentPath == planPath || newParentPath->startsWith(planPath + u'-'))))
            return {EditOutcome::RefusedMove, label};
    }

    QDate startDate;
    QString periodText;
    double pace = 0;
    // Period plans take their dates from the editor's time span. Goal plans edited through the
    // editor take the editor's values. Otherwise the stored start date and progress are read back,
    // so that the update keeps them.
    if (level >= 5) {
        startDate = goals::periodStartDate(input.editor.timeSpan, clock_.today());
        periodText = goals::completePeriodText(input.editor.timeSpan, clock_.today());
        pace = input.editor.progress / 100.0;
    } else if (context.viaEditor) {
        startDate = input.editor.startDate;
        pace = input.editor.progress / 100.0;
    } else {
        const StoreResult<PlanDetails> details =
            store_.readDetails(level, id, readContext(level, QStringLiteral("取目标父id和path")));
        if (!details)
            return failed(details.failure(), label);
        startDate = dayFromText(details->startDate);
        pace = details->percent / 100.0;
    }

    const QString updateContext = writeContext(level, QStringLiteral("更新"));
    Transaction transaction(conn);
    // If the transaction could not begin, the failure is reported with the connection's last
    // statement and error.
    if (!transaction.isActive())
        return failed(StoreFailure::execute(updateContext, conn.lastStatement(), conn.errorText()), label);
    const PlanRef plan = loadedPlan(context);
    const StoreResult<bool> updated =
        level >= 5
            ? store_.updatePeriodPlan(plan, name, context.parentId, startDate, periodText, pace, input.editor.problem,
                                      input.editor.solution, input.editor.profit, input.editor.method, updateContext)
            : store_.updateGoal(plan, name, context.parentId, startDate, pace, updateContext);
    if (!updated)
        return failed(updated.failure(), label);
    // The transaction rolls back on the way out.
    if (!*updated)
        return stale();
    // The parent paths are read again inside the transaction. The old and new parent paths and the
    // plan's own segment are then given to movePaths.
    if (moving) {
        const StoreResult<QString> oldParentPath =
            store_.readPath(currentParent, readContext(level, QStringLiteral("取旧父目标path")));
        if (!oldParentPath)
            return failed(oldParentPath.failure(), label);
        const StoreResult<QString> newParentPath =
            store_.readPath(context.parentId, readContext(level, QStringLiteral("取新父目标path")));
        if (!newParentPath)
            return failed(newParentPath.failure(), label);
        const StoreStatus moved =
            store_.movePaths(*oldParentPath, *newParentPath, goals::pathSegment(id),
                             writeContext(level, QStringLiteral("更新当前被编辑目标机其子目标的path")));
        if (!moved)
            return failed(moved.failure(), label);
    }
    // The update, and any move, counts only once the commit succeeds.
    if (!transaction.commit())
        return failed(StoreFailure::execute(updateContext, conn.lastStatement(), conn.errorText()), label);
    return {EditOutcome::Updated, label};
}
