#include "goals/gui/goal_pages.h"

#include "common/notifier.h"
#include "goals/gui/goal_grids.h"
#include "goals/gui/property_editor.h"
#include "store/change_feed.h"
#include "store/database.h"

#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>

// Debug output of the goal pages stays off unless asked for (QT_LOGGING_RULES).
Q_LOGGING_CATEGORY(lcGoals, "vintrel.goals", QtInfoMsg)

namespace {

// The trace box is only ever read by a developer; it keeps the newest text within this bound.
constexpr qsizetype kTraceLimit = 100000;

QTableWidgetItem *headerItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setBackground(goalHeaderColour());
    item->setTextAlignment(Qt::AlignCenter);
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

void setCellText(QTableWidget *grid, int row, int column, const QString &text)
{
    if (row < 0 || column < 0 || row >= grid->rowCount() || column >= grid->columnCount())
        return;
    if (QTableWidgetItem *item = grid->item(row, column))
        item->setText(text);
    else
        grid->setItem(row, column, new QTableWidgetItem(text));
}

QString cellText(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}

// The plan a cell shows, kept beside its label (the path only where the fill read it).
void setCellPlan(QTableWidget *grid, int row, int column, const PlanEntry &plan)
{
    QTableWidgetItem *item = grid->item(row, column);
    if (!item)
        return;
    item->setData(goals::PlanIdRole, plan.id);
    item->setData(goals::PlanLevelRole, plan.level);
    item->setData(goals::PlanTypeRole, plan.typeId > 0 ? QVariant(plan.typeId) : QVariant());
    item->setData(goals::PlanPathRole, plan.path.isEmpty() ? QVariant() : QVariant(plan.path));
    item->setData(goals::PlanUidRole, plan.uid.isEmpty() ? QVariant() : QVariant(plan.uid));
}

void clearCellPlan(QTableWidget *grid, int row, int column)
{
    if (QTableWidgetItem *item = grid->item(row, column)) {
        for (const int role :
             {goals::PlanIdRole, goals::PlanLevelRole, goals::PlanTypeRole, goals::PlanPathRole, goals::PlanUidRole})
            item->setData(role, QVariant());
    }
}

// The stored type of the plan a cell shows; 0 for a cell without one.
int cellPlanType(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->data(goals::PlanTypeRole).toInt() : 0;
}

// The id of the plan a cell shows; 0 for a cell without one.
int cellPlanId(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->data(goals::PlanIdRole).toInt() : 0;
}

QString cellPlanUid(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->data(goals::PlanUidRole).toString() : QString();
}

} // namespace

GoalPages::GoalPages(Database &database, Notifier &notifier, const Clock &clock, QTabWidget *tabs,
                     QPlainTextEdit *traceBox, QObject *parent)
    : QObject(parent), database_(database), notifier_(notifier), clock_(clock), tabs_(tabs), traceBox_(traceBox),
      store_(database, clock), editing_(store_, notifier, clock, [this](const QString &text) { writeTrace(text); })
{
    connect(&editing_, &GoalEditing::plansChanged, this, &GoalPages::plansChanged);
    connect(tabs_, &QTabWidget::currentChanged, this, &GoalPages::onTabShown);

    // Refilling every goal page costs a database read per level, so while the window's border
    // is being dragged only the last size change refills them. The tab control is watched
    // rather than the pages: a page out of sight hears of its new size only when it is shown.
    layoutTimer_ = new QTimer(this);
    layoutTimer_->setSingleShot(true);
    layoutTimer_->setInterval(150);
    connect(layoutTimer_, &QTimer::timeout, this, &GoalPages::layoutToTabSize);
    tabs_->installEventFilter(this);
}

void GoalPages::buildLevel(int level)
{
    Q_ASSERT(!grids_[level]);
    QWidget *host = page(level);
    auto *grid = new LevelGrid(host);
    grid->setObjectName(goals::levelGridName(level));
    grids_[level] = grid;
    auto *tree = new TreeList(host);
    tree->setObjectName(goals::treeListName(level));
    QPalette palette = tree->palette();
    palette.setColor(QPalette::Mid, QColor(182, 207, 125));
    palette.setColor(QPalette::Base, QColor(219, 235, 190));
    palette.setColor(QPalette::Highlight, QColor(190, 207, 139));
    tree->setPalette(palette);
    trees_[level] = tree;
    if (level >= 2)
        buildEditor();
    connect(grid, &LevelGrid::editBegun, this, [this, level](int row, int column) { onEditBegun(level, row, column); });
    connect(grid, &LevelGrid::editEnded, this,
            [this, level](int row, int column) { endEdit(level, row, column, editor()->values()); });
    connect(grid, &QTableWidget::cellClicked, this,
            [this, level](int row, int column) { onCellClicked(level, row, column); });
    if (level >= 2) {
        // A double-click opens the property editor, not the cell's own editor as well: that
        // one would close at the first click into the property editor and complain.
        grid->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
        connect(grid, &QTableWidget::cellDoubleClicked, this, [this, level](int row, int column) {
            if (!isHeaderCell(level, row))
                openEditor(level, row, column);
        });
    }
    // Widgets added to a page already on screen are not shown with it.
    grid->setVisible(true);
    tree->setVisible(true);
    qCDebug(lcGoals) << "built the page of level" << level;
}

void GoalPages::buildEditor()
{
    if (editor_)
        return;
    editor_ = new PropertyEditor(store_, notifier_, clock_, page(8));
    editor_->setBalloon(editorBalloon_);
    connect(editor_, &PropertyEditor::accepted, this, &GoalPages::onEditorAccepted);
    connect(editor_, &PropertyEditor::cancelled, this, &GoalPages::onEditorCancelled);
    connect(editor_, &PropertyEditor::contentEdited, this, &GoalPages::showEditorContent);
}

bool GoalPages::ensureLevel(int level)
{
    Q_ASSERT(goals::isLevel(level));
    if (grids_[level])
        return false;
    buildLevel(level);
    if (client_.isValid())
        layoutLevel(level);
    return true;
}

void GoalPages::onTabShown()
{
    const int level = goals::levelOfPage(tabs_->currentIndex());
    if (goals::isLevel(level) && !layoutStopped_)
        ensureLevel(level);
}

bool GoalPages::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tabs_ && event->type() == QEvent::Resize && !layoutStopped_)
        layoutTimer_->start();
    return QObject::eventFilter(watched, event);
}

// Every page has the size of the page in front once the tab control has placed it.
void GoalPages::layoutToTabSize()
{
    if (layoutStopped_ || !tabs_->currentWidget())
        return;
    const QSize client = tabs_->currentWidget()->size();
    if (client.isValid())
        layoutPages(client);
}

void GoalPages::flushLayout()
{
    if (layoutTimer_->isActive()) {
        layoutTimer_->stop();
        layoutToTabSize();
    }
}

void GoalPages::stopLayout()
{
    layoutStopped_ = true;
    layoutTimer_->stop();
}

void GoalPages::setBalloons(QWidget *editorBalloon, QWidget *ultimateBalloon)
{
    editorBalloon_ = editorBalloon;
    ultimateBalloon_ = ultimateBalloon;
    if (editor_)
        editor_->setBalloon(editorBalloon);
}

GoalPages::~GoalPages() = default;

QWidget *GoalPages::page(int level) const
{
    return tabs_->widget(goals::pageOfLevel(level));
}

LevelGrid *GoalPages::grid(int level)
{
    if (!goals::isLevel(level))
        return nullptr;
    ensureLevel(level);
    return grids_[level];
}

TreeList *GoalPages::tree(int level)
{
    if (!goals::isLevel(level))
        return nullptr;
    ensureLevel(level);
    return trees_[level];
}

LevelGrid *GoalPages::builtGrid(int level) const
{
    return goals::isLevel(level) ? grids_[level] : nullptr;
}

TreeList *GoalPages::builtTree(int level) const
{
    return goals::isLevel(level) ? trees_[level] : nullptr;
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

// Setting the trace box's text lays out the whole text again; a refill of every page writes it
// sixteen times, so while one runs the text is gathered here and put into the box once.
QString GoalPages::traceText() const
{
    return batchingTrace_ ? batchedTrace_ : (traceBox_ ? traceBox_->toPlainText() : QString());
}

void GoalPages::setTraceText(const QString &text)
{
    if (batchingTrace_)
        batchedTrace_ = text;
    else if (traceBox_)
        traceBox_->setPlainText(text);
}

void GoalPages::writeTrace(const QString &text)
{
    setTraceText(text);
}

void GoalPages::prependTrace(const QString &lines)
{
    if (traceBox_ && !lines.isEmpty())
        setTraceText(QString(lines + traceText()).left(kTraceLimit));
}

void GoalPages::appendTrace(const QString &lines)
{
    if (traceBox_ && !lines.isEmpty())
        setTraceText(QString(traceText() + lines).right(kTraceLimit));
}

void GoalPages::layoutPages(const QSize &client)
{
    // The edit context holds its plan by the cell the editor was opened on: a refill under an
    // open editor would hand it another plan's row, or an empty one (and OK would then delete).
    if (editing()) {
        pendingClient_ = client;
        return;
    }
    pendingClient_ = QSize();
    // The layout fills every page whole.
    reloadPending_ = false;
    if (traceBox_) {
        batchedTrace_ = traceBox_->toPlainText();
        batchingTrace_ = true;
    }
    layoutAllPages(client);
    if (batchingTrace_) {
        batchingTrace_ = false;
        traceBox_->setPlainText(batchedTrace_);
        batchedTrace_.clear();
    }
}

void GoalPages::runPendingLayout()
{
    const QSize client = pendingClient_;
    if (client.isValid())
        layoutPages(client);
    else if (reloadPending_)
        reloadPlans();
}

bool GoalPages::inlineEditOpen() const
{
    for (int level = goals::kFirstLevel; level <= goals::kLastLevel; ++level) {
        if (grids_[level] && grids_[level]->cellEditorOpen())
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
        if (grids_[level])
            fillLevel(level, GoalFill::GridAndTree);
    }
}

void GoalPages::layoutAllPages(const QSize &client)
{
    client_ = client;
    rows_ = std::max(4, static_cast<int>(static_cast<double>(client.height()) / LevelGrid::kRowHeight - 1));
    blocks_ = goals::blockHeights(rows_);
    eightieth_ = client.width() / 80;
    // The ultimate and target-type pages first, then the period pages; pages not built yet are
    // laid out when they are.
    for (int level = goals::kFirstLevel; level <= goals::kLastLevel; ++level) {
        if (grids_[level])
            layoutLevel(level);
    }
}

void GoalPages::layoutLevel(int level)
{
    LevelGrid *grid = grids_[level];
    TreeList *tree = trees_[level];
    Q_ASSERT(grid && tree && client_.isValid());
    grid->clear();
    if (level <= 4) {
        // Ultimate and target-type pages: grid two thirds wide, tree list the last third.
        const int third = client_.width() / 3;
        grid->setColumnCount(2);
        grid->setRowCount(rows_);
        grid->setGeometry(0, 0, third * 2, client_.height());
        grid->horizontalHeader()->setDefaultSectionSize(third - 2);
        grid->setColumnWidth(0, third - 2);
        grid->setColumnWidth(1, third - 2);
        tree->setGeometry(third * 2, 0, third, client_.height());
        tree->setColumnWidth(0, third);
        appendTrace(QStringLiteral("%1,%2,%3,%4\r\n").arg(rows_).arg(blocks_.b1).arg(blocks_.b2).arg(blocks_.b3));
    } else {
        // Period pages: the grid 70 eightieths wide, the tree list 20 beyond it.
        grid->setColumnCount(8);
        grid->setRowCount(rows_);
        grid->setGeometry(0, 0, eightieth_ * 70, client_.height());
        tree->setGeometry(eightieth_ * 70, 0, eightieth_ * 20, client_.height());
        tree->setColumnWidth(0, eightieth_ * 20);
        appendTrace(QStringLiteral("%1,%2\r\n").arg(rows_).arg(rows_ / 6));
    }
    fillLevel(level, GoalFill::GridAndTree);
}

bool GoalPages::isHeaderCell(int level, int row) const
{
    if (level >= 5)
        return row == 0;
    return row == 0 || row == blocks_.b1 || row == blocks_.b1 + blocks_.b2;
}

void GoalPages::fillLevel(int level, GoalFill fill)
{
    Q_ASSERT(goals::isLevel(level));
    if (ensureLevel(level))
        return;
    if (level == 1)
        fillUltimate(fill);
    else if (level <= 4)
        fillTargetType(level, fill);
    else
        fillPeriod(level, fill);
}

void GoalPages::writeBlockHeaders(LevelGrid *grid)
{
    for (int block = 0; block < 3; ++block) {
        const int row = goals::blockHeaderRow(block, blocks_);
        for (int column = 0; column < 2; ++column) {
            const int type = goals::typeFromPosition(row, column, blocks_.b1, blocks_.b2);
            if (row < grid->rowCount())
                grid->setItem(row, column, headerItem(goals::targetTypeName(type)));
        }
    }
}

void GoalPages::fillUltimate(GoalFill fill)
{
    if (fill != GoalFill::TreeOnly) {
        fillBlocks(
            grids_[1], [this](int type) { return shownOrEmpty(store_.ultimateBlock(type), notifier_); }, false);
    }
    if (fill != GoalFill::GridOnly) {
        QVector<PlanEntry> plans;
        QStringList entries;
        for (const PlanEntry &plan : shownOrEmpty(store_.ultimateTreeList(), notifier_)) {
            if (entries.size() + 1 >= rows_)
                break;
            plans << plan;
            entries << goals::planLabel(plan.id, plan.name);
        }
        trees_[1]->listModel()->setEntries(plans, entries, rows_);
    }
}

void GoalPages::fillTargetTypeGrid(int level)
{
    fillBlocks(
        grids_[level], [this, level](int type) { return shownOrEmpty(store_.targetTypeBlock(level, type), notifier_); },
        true);
}

// The six blocks of a goal grid, one per life area, each filled from its header row down as far
// as the block reaches. Where blank rows are kept, a goal without a name keeps its row, empty.
void GoalPages::fillBlocks(LevelGrid *grid, const std::function<QVector<PlanEntry>(int type)> &blockOf,
                           bool keepBlankRows)
{
    grid->clearContents();
    writeBlockHeaders(grid);
    QString trace;
    for (int type = 1; type <= 6; ++type) {
        const int header = goals::blockHeaderRow((type - 1) % 3, blocks_);
        const int column = type <= 3 ? 0 : 1;
        const int height = type % 3 == 1 ? blocks_.b1 : type % 3 == 2 ? blocks_.b2 : blocks_.b3;
        int row = header + 1;
        for (const PlanEntry &plan : blockOf(type)) {
            if (row >= header + height)
                break;
            if (!keepBlankRows || (plan.id > 0 && !plan.name.trimmed().isEmpty())) {
                setCellText(grid, row, column, goals::planLabel(plan.id, plan.name));
                setCellPlan(grid, row, column, plan);
                trace += QStringLiteral("%1-->%2:%3\r\n").arg(row).arg(plan.id).arg(plan.name);
            }
            ++row;
        }
    }
    appendTrace(trace);
}

void GoalPages::fillTree(int level, const QString &context)
{
    QStringList entries;
    QString trace;
    const QVector<PlanEntry> plans = shownOrEmpty(store_.treeList(level, context), notifier_);
    entries.reserve(plans.size());
    // Each line goes in front of the trace, so the last plan's line ends up first.
    for (auto it = plans.crbegin(); it != plans.crend(); ++it)
        trace += it->path + QLatin1Char(',') + QString::number(goals::pathDepth(it->path)) + QStringLiteral("\r\n");
    for (const PlanEntry &plan : plans)
        entries << goals::planLabel(plan.id, plan.name);
    trees_[level]->listModel()->setEntries(plans, entries);
    prependTrace(trace);
}

void GoalPages::fillTargetType(int level, GoalFill fill)
{
    if (fill != GoalFill::TreeOnly)
        fillTargetTypeGrid(level);
    if (fill != GoalFill::GridOnly)
        fillTree(level, QStringLiteral("_启动窗口.记录集2.打开失败。远期目标树初始化。["));
}

void GoalPages::fillPeriod(int level, GoalFill fill)
{
    if (fill != GoalFill::TreeOnly) {
        LevelGrid *grid = grids_[level];
        grid->clearContents();
        const int u = eightieth_;
        const int widths[8] = {5 * u, 3 * u, 15 * u, 8 * u, 3 * u, 10 * u, 12 * u, 14 * u - 23};
        const QString keyHeader = level == 5   ? QStringLiteral("年度")
                                  : level == 8 ? QStringLiteral("日期")
                                               : QStringLiteral("年月");
        const QString headers[8] = {keyHeader,
                                    QStringLiteral("类型"),
                                    QStringLiteral("计划内容"),
                                    QStringLiteral("方法和措施"),
                                    QStringLiteral("进度"),
                                    QStringLiteral("创新和收获(总结)"),
                                    QStringLiteral("未完成的原因(总结)"),
                                    QStringLiteral("克服障碍的对策(总结)")};
        for (int column = 0; column < 8; ++column) {
            grid->setColumnWidth(column, std::max(0, widths[column]));
            if (grid->rowCount() > 0)
                grid->setItem(0, column, headerItem(headers[column]));
        }
        // Row 0 holds the headers: the rest of the grid shows the first plans only.
        const QVector<PeriodPlan> plans =
            shownOrEmpty(store_.periodPlans(level, std::max(0, grid->rowCount() - 1)), notifier_);
        grid->setUpdatesEnabled(false);
        for (int i = 0; i < plans.size() && i + 1 < grid->rowCount(); ++i) {
            const PeriodPlan &plan = plans.at(i);
            if (plan.id <= 0 || plan.name.trimmed().isEmpty())
                continue;
            const int row = i + 1;
            setCellText(grid, row, 0, goals::periodKey(plan.startDate, level));
            setCellText(grid, row, 1, plan.typeLabel);
            setCellText(grid, row, 2, goals::planLabel(plan.id, plan.name));
            setCellText(grid, row, 3, plan.method);
            setCellText(grid, row, 4, goals::percentText(plan.pace));
            setCellText(grid, row, 5, plan.profit);
            setCellText(grid, row, 6, plan.problem);
            setCellText(grid, row, 7, plan.solution);
            for (int column = 0; column < 8; ++column)
                setCellPlan(grid, row, column, {plan.id, plan.name, {}, level, plan.typeId, plan.uid});
        }
        grid->setUpdatesEnabled(true);
    }
    if (fill != GoalFill::GridOnly)
        fillTree(level, QStringLiteral("_启动窗口.记录集2.打开失败。年季月周目标树初始化。["));
}

void GoalPages::fillSubtree(int level, int planId)
{
    QStringList entries;
    QString trace;
    const QVector<PlanEntry> plans = shownOrEmpty(store_.subtree(planId), notifier_);
    for (auto it = plans.crbegin(); it != plans.crend(); ++it)
        trace += it->path + QLatin1Char(',') + QString::number(goals::pathDepth(it->path)) + QStringLiteral("\r\n");
    for (const PlanEntry &plan : plans) {
        entries << goals::planLabel(plan.id, plan.name) + plan.path + QLatin1Char('[') +
                       QString::number(goals::pathDepth(plan.path)) + QLatin1Char(']');
    }
    trees_[level]->listModel()->setEntries(plans, entries);
    prependTrace(trace);
    writeTrace(QString());
}

bool GoalPages::selectPlan(int level, int planId)
{
    Q_ASSERT(goals::isLevel(level));
    LevelGrid *grid = this->grid(level);
    bool inGrid = false;
    for (int row = 0; row < grid->rowCount() && !inGrid; ++row) {
        for (int column = 0; column < grid->columnCount(); ++column) {
            if (!isHeaderCell(level, row) && cellPlanId(grid, row, column) == planId) {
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
    const auto rowOf = [tree, planId]() {
        const QAbstractItemModel *model = tree->model();
        for (int row = 1; row < model->rowCount(); ++row)
            if (model->index(row, 0).data(goals::PlanIdRole).toInt() == planId)
                return row;
        return -1;
    };
    int row = rowOf();
    if (row < 0) {
        // Finished plans and those of lower levels are in no list: the plan's own subtree is.
        fillSubtree(level, planId);
        row = rowOf();
    }
    if (row >= 0) {
        tree->setCurrentIndex(tree->model()->index(row, 0));
        tree->scrollTo(tree->currentIndex());
    }
    return inGrid || row >= 0;
}

void GoalPages::onCellClicked(int level, int row, int column)
{
    LevelGrid *grid = grids_[level];
    if (level == 1) {
        notifier_.balloon(QString(), cellText(grid, row, column), ultimateBalloon_ ? ultimateBalloon_ : grid,
                          QCursor::pos());
        return;
    }
    if (level > 4 || row <= 0 || editorOpen())
        return;
    const int planId = cellPlanId(grid, row, column);
    if (planId <= 0)
        return;
    TreeList *tree = trees_[level];
    for (int r = 1; r < tree->listModel()->rowCount(); ++r) {
        if (tree->listModel()->index(r, 0).data(goals::PlanIdRole).toInt() == planId) {
            tree->setCurrentIndex(tree->listModel()->index(r, 0));
            return;
        }
    }
}

void GoalPages::onEditBegun(int level, int row, int column)
{
    // An edit that the double-click of the open editor started keeps its context; any other
    // edit gets a context of its own cell, so it never writes to the plan of an earlier one.
    if (level >= 2 && editorOpen())
        return;
    LevelGrid *grid = grids_[level];
    EditContext fresh;
    fresh.level = level;
    fresh.row = row;
    fresh.column = column;
    fresh.oldText = cellText(grid, row, column);
    fresh.oldLabel = level >= 5 ? cellText(grid, row, 2) : QString();
    const int id = cellPlanId(grid, row, level >= 5 ? 2 : column);
    fresh.planId = id == 0 ? -1 : id;
    fresh.planUid = cellPlanUid(grid, row, level >= 5 ? 2 : column);
    // A goal grid's type is that of the block the edit began in, whatever happens to the
    // blocks before it ends.
    fresh.targetType =
        level >= 5 ? cellPlanType(grid, row, 2) : goals::typeFromPosition(row, column, blocks_.b1, blocks_.b2);
    fresh.viaEditor = false;
    context_ = fresh;
}

void GoalPages::endEdit(int level, int row, int column, const EditorValues &editorValues)
{
    LevelGrid *grid = grids_[level];
    if (row < 0 || column < 0 || context_.level != level)
        return;
    EditInput input;
    input.cellText = cellText(grid, row, level >= 5 ? 2 : column);
    input.typeFromPosition = level <= 4 && context_.targetType > 0
                                 ? context_.targetType
                                 : goals::typeFromPosition(row, column, blocks_.b1, blocks_.b2);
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
        setCellText(grid, row, column, result.label);
        break;
    case EditOutcome::Deleted:
        // The goal grids are not refilled: the emptied cell shows no plan any more.
        clearCellPlan(grid, row, column);
        fillLevel(level, level >= 5 ? GoalFill::GridAndTree : GoalFill::TreeOnly);
        // The subtree's plans may show on any other page: none of them keeps a cell that a later
        // edit would write through.
        for (int other = goals::kFirstLevel; other <= goals::kLastLevel; ++other) {
            if (other != level && grids_[other])
                fillLevel(other, GoalFill::GridAndTree);
        }
        break;
    case EditOutcome::Updated:
    case EditOutcome::Inserted:
        if (!result.label.isEmpty())
            setCellText(grid, row, level >= 5 ? 2 : column, result.label);
        if (result.outcome == EditOutcome::Inserted && level <= 4)
            setCellPlan(grid, row, column, {result.planId, {}, {}, level, input.typeFromPosition, result.planUid});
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
            setCellText(grid, row, level >= 5 ? 2 : column, result.label);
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
    LevelGrid *grid = grids_[level];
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
    context_.oldText = cellText(grid, row, column);
    context_.oldLabel = level >= 5 ? cellText(grid, row, 2) : QString();
    const int id = cellPlanId(grid, row, level >= 5 ? 2 : column);
    context_.planId = id == 0 ? -1 : id;
    context_.planUid = cellPlanUid(grid, row, level >= 5 ? 2 : column);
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
    opening.type =
        level <= 4 ? goals::typeFromPosition(row, column, blocks_.b1, blocks_.b2) : cellPlanType(grid, row, 2);
    context_.targetType = opening.type;
    opening.page = page(level);
    opening.gridGeometry = grid->geometry();
    opening.gridRowHeight = grid->verticalHeader()->defaultSectionSize();
    opening.referenceHeight = grid->y() + (row + 2) * opening.gridRowHeight;
    editor()->open(opening);
    if (!editorOpen())
        return;
    fillSubtree(level, context_.planId);
}

// Every goal cell editable again but the block headers, or (editableRow >= 0) only that cell.
void GoalPages::setGoalCellsEditable(int level, int editableRow, int editableColumn)
{
    LevelGrid *grid = grids_[level];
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
    LevelGrid *grid = grids_[level];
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
    setCellText(grids_[context_.level], context_.row, context_.level >= 5 ? 2 : context_.column, text);
}

void GoalPages::addEntryRows()
{
    for (const int level : {5, 6, 7, 8}) {
        LevelGrid *grid = grids_[level];
        if (!grid)
            continue;
        const int last = grid->rowCount() - 1;
        if (last < 0)
            continue;
        const QTableWidgetItem *first = grid->item(last, 0);
        if (first && !first->text().isEmpty())
            grid->insertRow(grid->rowCount());
    }
}
