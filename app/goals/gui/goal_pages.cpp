#include "goals/gui/goal_pages.h"

#include "common/notifier.h"
#include "goals/gui/goal_grids.h"
#include "goals/gui/property_editor.h"
#include "store/change_feed.h"
#include "store/database.h"

#include <QCursor>
#include <QHeaderView>
#include <QLoggingCategory>
#include <utility>

// Debug output of the goal pages stays off unless asked for (QT_LOGGING_RULES).
Q_LOGGING_CATEGORY(lcGoals, "vintrel.goals", QtInfoMsg)

GoalPages::GoalPages(Database &database, Notifier &notifier, const Clock &clock, QObject *parent)
    : QObject(parent), database_(database), notifier_(notifier), clock_(clock), store_(database, clock),
      editing_(store_, notifier, clock, [this](const QString &text) {
          TraceWrites writes;
          writes.replace(text);
          writeTrace(writes);
      })
{
    connect(&editing_, &GoalEditing::plansChanged, this, &GoalPages::plansChanged);
    for (int level = goals::kFirstLevel; level <= goals::kLastLevel; ++level) {
        auto *page = new GoalLevelPage(level, store_, notifier_);
        pages_[level] = page;
        connect(page, &GoalLevelPage::traceWritten, this, &GoalPages::writeTrace);
        connect(page, &GoalLevelPage::built, this, [this, level] { connectBuilt(level); });
        connect(page, &GoalLevelPage::sizeSettled, this, &GoalPages::layOutWaiting);
    }
}

GoalPages::~GoalPages()
{
    // Pages the window never placed are still this object's.
    for (const QPointer<GoalLevelPage> &page : pages_) {
        if (page && !page->parent())
            delete page;
    }
}

GoalLevelPage *GoalPages::page(int level) const
{
    return goals::isLevel(level) ? pages_[level].data() : nullptr;
}

void GoalPages::connectBuilt(int level)
{
    LevelGrid *grid = pages_[level]->grid();
    if (level >= 2)
        buildEditor();
    connect(grid, &LevelGrid::editBegun, this, [this, level](int row, int column) { onEditBegun(level, row, column); });
    connect(grid, &LevelGrid::editEnded, this,
            [this, level](int row, int column) { endEdit(level, row, column, editor()->values()); });
    connect(grid, &QTableWidget::cellClicked, this,
            [this, level](int row, int column) { onCellClicked(level, row, column); });
    if (level >= 2) {
        connect(grid, &QTableWidget::cellDoubleClicked, this, [this, level](int row, int column) {
            if (!isHeaderCell(level, row))
                openEditor(level, row, column);
        });
    }
}

void GoalPages::buildEditor()
{
    if (editor_)
        return;
    editor_ = new PropertyEditor(store_, notifier_, clock_, pages_[8]);
    editor_->setBalloon(editorBalloon_);
    connect(editor_, &PropertyEditor::accepted, this, &GoalPages::onEditorAccepted);
    connect(editor_, &PropertyEditor::cancelled, this, &GoalPages::onEditorCancelled);
    connect(editor_, &PropertyEditor::contentEdited, this, &GoalPages::showEditorContent);
}

bool GoalPages::ensureLevel(int level)
{
    Q_ASSERT(goals::isLevel(level));
    return pages_[level] && pages_[level]->build();
}

void GoalPages::setPageSize(const QSize &client)
{
    if (layoutStopped_ || !client.isValid())
        return;
    client_ = client;
    for (GoalLevelPage *page : pages_) {
        if (page)
            page->setPageSize(client);
    }
}

void GoalPages::flushLayout()
{
    for (GoalLevelPage *page : pages_) {
        if (page && page->layoutWaiting()) {
            layOutWaiting();
            return;
        }
    }
}

void GoalPages::stopLayout()
{
    layoutStopped_ = true;
    for (GoalLevelPage *page : pages_) {
        if (page)
            page->stopLayout();
    }
}

void GoalPages::setBalloons(QWidget *editorBalloon, QWidget *ultimateBalloon)
{
    editorBalloon_ = editorBalloon;
    ultimateBalloon_ = ultimateBalloon;
    if (editor_)
        editor_->setBalloon(editorBalloon);
}

LevelGrid *GoalPages::grid(int level)
{
    if (!goals::isLevel(level) || !pages_[level])
        return nullptr;
    ensureLevel(level);
    return pages_[level]->grid();
}

TreeList *GoalPages::tree(int level)
{
    if (!goals::isLevel(level) || !pages_[level])
        return nullptr;
    ensureLevel(level);
    return pages_[level]->tree();
}

LevelGrid *GoalPages::builtGrid(int level) const
{
    return goals::isLevel(level) && pages_[level] ? pages_[level]->grid() : nullptr;
}

TreeList *GoalPages::builtTree(int level) const
{
    return goals::isLevel(level) && pages_[level] ? pages_[level]->tree() : nullptr;
}

PropertyEditor *GoalPages::editor()
{
    buildEditor();
    return editor_;
}

bool GoalPages::editorOpen() const
{
    return editor_ && !editor_->isHidden();
}

int GoalPages::rows() const
{
    return GoalLevelPage::rowsFor(client_);
}

goals::BlockHeights GoalPages::blocks() const
{
    return goals::blockHeights(rows());
}

void GoalPages::writeTrace(const TraceWrites &writes)
{
    // Setting the trace box's text lays out the whole text again; a refill of every page writes
    // it sixteen times, so while one runs the writes are gathered and go out once.
    if (batchingTrace_)
        batchedTrace_.add(writes);
    else
        emit traceWritten(writes);
}

void GoalPages::layoutPages(const QSize &client)
{
    setPageSize(client);
    layoutEveryPage_ = true;
    layOutWaiting();
}

void GoalPages::layOutWaiting()
{
    if (layoutStopped_)
        return;
    // The edit context holds its plan by the cell the editor was opened on: a refill under an
    // open editor would hand it another plan's row, or an empty one (and OK would then delete).
    if (editing()) {
        layoutPending_ = true;
        return;
    }
    layoutPending_ = false;
    // The layout fills every page whole.
    reloadPending_ = false;
    const bool everyPage = std::exchange(layoutEveryPage_, false);
    batchingTrace_ = true;
    // The ultimate and target-type pages first, then the period pages; pages not built yet are
    // laid out when they are.
    for (GoalLevelPage *page : pages_) {
        if (page && page->isBuilt() && page->pageSize().isValid() && (everyPage || page->layoutWaiting()))
            page->layOut();
    }
    batchingTrace_ = false;
    TraceWrites batch;
    std::swap(batch, batchedTrace_);
    if (!batch.isEmpty())
        emit traceWritten(batch);
}

void GoalPages::runPendingLayout()
{
    if (layoutPending_)
        layOutWaiting();
    else if (reloadPending_)
        reloadPlans();
}

bool GoalPages::inlineEditOpen() const
{
    for (GoalLevelPage *page : pages_) {
        if (page && page->grid() && page->grid()->cellEditorOpen())
            return true;
    }
    return false;
}

bool GoalPages::editing() const
{
    return storingEdit_ || editorOpen() || inlineEditOpen();
}

void GoalPages::reloadPlans()
{
    if (layoutStopped_)
        return;
    // A refill under an open editor would put other plans under what the user is typing.
    if (editing()) {
        reloadPending_ = true;
        return;
    }
    reloadPending_ = false;
    for (int level = goals::kFirstLevel; level <= goals::kLastLevel; ++level) {
        if (isBuilt(level))
            fillLevel(level, GoalFill::GridAndTree);
    }
}

bool GoalPages::isHeaderCell(int level, int row) const
{
    return pages_[level] && pages_[level]->isHeaderCell(row);
}

void GoalPages::fillLevel(int level, GoalFill fill)
{
    Q_ASSERT(goals::isLevel(level));
    if (ensureLevel(level))
        return;
    if (pages_[level])
        pages_[level]->fill(fill);
}

void GoalPages::addEntryRows()
{
    for (const int level : {5, 6, 7, 8}) {
        if (pages_[level])
            pages_[level]->addEntryRow();
    }
}

void GoalPages::blinkTrees()
{
    for (GoalLevelPage *page : pages_) {
        if (page)
            page->blinkTree();
    }
}

bool GoalPages::selectPlan(int level, int planId)
{
    Q_ASSERT(goals::isLevel(level));
    LevelGrid *grid = this->grid(level);
    bool inGrid = false;
    for (int row = 0; row < grid->rowCount() && !inGrid; ++row) {
        for (int column = 0; column < grid->columnCount(); ++column) {
            if (!isHeaderCell(level, row) && grid->cellPlanId(row, column) == planId) {
                grid->setCurrentCell(row, level >= 5 ? 2 : column);
                grid->scrollToItem(grid->item(row, level >= 5 ? 2 : column));
                inGrid = true;
                break;
            }
        }
    }
    if (!inGrid)
        grid->clearSelection();
    TreeList *tree = this->tree(level);
    int row = pages_[level]->treeRowOf(planId);
    if (row < 0) {
        // Finished plans and those of lower levels are in no list: the plan's own subtree is.
        pages_[level]->fillSubtree(planId);
        row = pages_[level]->treeRowOf(planId);
    }
    if (row >= 0) {
        tree->setCurrentIndex(tree->model()->index(row, 0));
        tree->scrollTo(tree->currentIndex());
    }
    return inGrid || row >= 0;
}

void GoalPages::onCellClicked(int level, int row, int column)
{
    LevelGrid *grid = pages_[level]->grid();
    if (level == 1) {
        notifier_.balloon(QString(), grid->cellText(row, column), ultimateBalloon_ ? ultimateBalloon_ : grid,
                          QCursor::pos());
        return;
    }
    if (level > 4 || row <= 0 || editorOpen())
        return;
    const int planId = grid->cellPlanId(row, column);
    if (planId <= 0)
        return;
    TreeList *tree = pages_[level]->tree();
    if (const int r = pages_[level]->treeRowOf(planId); r >= 0)
        tree->setCurrentIndex(tree->listModel()->index(r, 0));
}

void GoalPages::onEditBegun(int level, int row, int column)
{
    // An edit that the double-click of the open editor started keeps its context; any other
    // edit gets a context of its own cell, so it never writes to the plan of an earlier one.
    if (level >= 2 && editorOpen())
        return;
    LevelGrid *grid = pages_[level]->grid();
    EditContext fresh;
    fresh.level = level;
    fresh.row = row;
    fresh.column = column;
    fresh.oldText = grid->cellText(row, column);
    fresh.oldLabel = level >= 5 ? grid->cellText(row, 2) : QString();
    const int id = grid->cellPlanId(row, level >= 5 ? 2 : column);
    fresh.planId = id == 0 ? -1 : id;
    fresh.planUid = grid->cellPlanUid(row, level >= 5 ? 2 : column);
    // A goal grid's type is that of the block the edit began in, whatever happens to the
    // blocks before it ends.
    fresh.targetType = level >= 5 ? grid->cellPlanType(row, 2) : pages_[level]->typeAt(row, column);
    fresh.viaEditor = false;
    context_ = fresh;
}

void GoalPages::endEdit(int level, int row, int column, const EditorValues &editorValues)
{
    LevelGrid *grid = pages_[level]->grid();
    if (row < 0 || column < 0 || context_.level != level)
        return;
    EditInput input;
    input.cellText = grid->cellText(row, level >= 5 ? 2 : column);
    input.typeFromPosition =
        level <= 4 && context_.targetType > 0 ? context_.targetType : pages_[level]->typeAt(row, column);
    input.editor = editorValues;

    // The delete question and a failure message wait in event loops of their own, where a
    // resize could refill the grid under the row the answer is written back to.
    storingEdit_ = true;
    // The pages show what the edit wrote already: its announcement must not refill them under
    // the cell the user moves on to.
    const EditResult result = [&] {
        ChangeFeed::OwnWrites own(database_.feed(), this);
        return editing_.endEdit(context_, input);
    }();
    switch (result.outcome) {
    case EditOutcome::EditorOpen:
        // At the editor's top left corner, where the unfinished edit waits.
        notifier_.balloon(QString(), GoalEditing::editorOpenText(), editorBalloon_ ? editorBalloon_ : editor_,
                          editor_->mapToGlobal(QPoint(0, 0)));
        break;
    case EditOutcome::KeptOldText:
        grid->setCellText(row, column, result.label);
        break;
    case EditOutcome::Deleted:
        // The goal grids are not refilled: the emptied cell shows no plan any more.
        grid->clearCellPlan(row, column);
        fillLevel(level, level >= 5 ? GoalFill::GridAndTree : GoalFill::TreeOnly);
        // The subtree's plans may show on any other page: none of them keeps a cell that a later
        // edit would write through.
        for (int other = goals::kFirstLevel; other <= goals::kLastLevel; ++other) {
            if (other != level && isBuilt(other))
                fillLevel(other, GoalFill::GridAndTree);
        }
        break;
    case EditOutcome::Updated:
    case EditOutcome::Inserted:
        if (!result.label.isEmpty())
            grid->setCellText(row, level >= 5 ? 2 : column, result.label);
        if (result.outcome == EditOutcome::Inserted && level <= 4)
            grid->setCellPlan(row, column, {result.planId, {}, {}, level, input.typeFromPosition, result.planUid});
        fillLevel(level, level >= 5 ? GoalFill::GridAndTree : GoalFill::TreeOnly);
        break;
    case EditOutcome::Nothing:
        if (level >= 5)
            fillLevel(level, GoalFill::TreeOnly);
        break;
    case EditOutcome::Stale:
        showStale(grid, row, level >= 5 ? 2 : column);
        break;
    case EditOutcome::Failed:
    case EditOutcome::RefusedMove:
        if (result.failure) {
            qCDebug(lcGoals) << "edit of level" << level << "row" << row << "failed:" << result.failure->text();
            notifier_.message(result.failure->text());
        } else {
            notifier_.balloon(QString(), GoalEditing::ownSubtreeText());
        }
        // The label goes back before the write is tried, so it stays when the write fails.
        if (!result.label.isEmpty())
            grid->setCellText(row, level >= 5 ? 2 : column, result.label);
        break;
    }
    storingEdit_ = false;
    if (result.outcome == EditOutcome::Stale)
        reloadPlans();
    if (!editorOpen())
        runPendingLayout();
}

void GoalPages::showStale(LevelGrid *grid, int row, int column)
{
    const QRect cell = grid->visualRect(grid->model()->index(row, column));
    notifier_.balloon(QString(), GoalEditing::staleText(), editorBalloon_ ? editorBalloon_ : grid,
                      grid->viewport()->mapToGlobal(cell.center()));
}

void GoalPages::openEditor(int level, int row, int column)
{
    LevelGrid *grid = pages_[level]->grid();
    EditorOpening opening;
    opening.sameCell = row == context_.row && column == context_.column && level == context_.level;
    context_.row = row;
    context_.column = column;
    context_.level = level;
    if (row < 0 || column < 0)
        return;
    // Only the clicked cell stays editable while the editor is open.
    if (level <= 4)
        setGoalCellsEditable(level, row, column);
    context_.oldText = grid->cellText(row, column);
    context_.oldLabel = level >= 5 ? grid->cellText(row, 2) : QString();
    const int id = grid->cellPlanId(row, level >= 5 ? 2 : column);
    context_.planId = id == 0 ? -1 : id;
    context_.planUid = grid->cellPlanUid(row, level >= 5 ? 2 : column);
    context_.viaEditor = true;
    // The editor shows the plan's stored values: a cell whose plan has gone or been renumbered
    // elsewhere would show (and then overwrite) another plan.
    if (id > 0) {
        const StoreResult<bool> current = store_.isCurrent({id, context_.planUid});
        if (!current || !*current) {
            if (level <= 4)
                setGoalCellsEditable(level, -1, -1);
            if (!current)
                notifier_.message(current.failure().text());
            else
                showStale(grid, row, level >= 5 ? 2 : column);
            context_.row = -1;
            reloadPlans();
            runPendingLayout();
            return;
        }
    }

    opening.level = level;
    opening.planId = context_.planId;
    opening.type = level <= 4 ? pages_[level]->typeAt(row, column) : grid->cellPlanType(row, 2);
    context_.targetType = opening.type;
    opening.page = page(level);
    opening.gridGeometry = grid->geometry();
    opening.gridRowHeight = grid->verticalHeader()->defaultSectionSize();
    opening.referenceHeight = grid->y() + (row + 2) * opening.gridRowHeight;
    editor()->open(opening);
    if (!editorOpen())
        return;
    pages_[level]->fillSubtree(context_.planId);
}

// Every goal cell editable again but the block headers, or (editableRow >= 0) only that cell.
void GoalPages::setGoalCellsEditable(int level, int editableRow, int editableColumn)
{
    LevelGrid *grid = pages_[level]->grid();
    for (int r = 0; r < grid->rowCount(); ++r) {
        for (int c = 0; c < grid->columnCount(); ++c) {
            QTableWidgetItem *item = grid->item(r, c);
            if (editableRow >= 0 && !item) {
                item = new QTableWidgetItem;
                grid->setItem(r, c, item);
            }
            if (!item)
                continue;
            const bool editable = editableRow < 0 ? !isHeaderCell(level, r) : r == editableRow && c == editableColumn;
            item->setFlags(editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
        }
    }
}

void GoalPages::onEditorAccepted(const EditorValues &values)
{
    context_.parentId = values.selectedParentId;
    context_.targetType = values.targetType;
    const int level = context_.level;
    LevelGrid *grid = pages_[level]->grid();
    if (level <= 4)
        setGoalCellsEditable(level, -1, -1);
    grid->setCurrentCell(context_.row, context_.column);
    endEdit(level, context_.row, context_.column, values);
}

void GoalPages::onEditorCancelled()
{
    fillLevel(context_.level, GoalFill::TreeOnly);
    runPendingLayout();
}

void GoalPages::showEditorContent(const QString &text)
{
    if (context_.level < 2 || context_.row < 0)
        return;
    pages_[context_.level]->grid()->setCellText(context_.row, context_.level >= 5 ? 2 : context_.column, text);
}
