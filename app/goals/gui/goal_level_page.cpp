/*
 * Shows one goal level as a page: a LevelGrid beside a TreeList, created on first show, sized from
 * the page's settled size and filled from the PlanStore. A resize only records the size and
 * restarts a single-shot timer. layOut then derives the row count, the block heights and the width
 * unit, places both children and fills grid and tree together. fill can refresh the grid, the tree
 * or both, and the ultimate level, the target-type levels 2 to 4 and the period levels 5 to 8 each
 * have their own grid layout. Trace text is gathered as TraceWrites and handed out through
 * traceWritten.
 */
#include "goals/gui/goal_level_page.h"

#include "common/notifier.h"
#include "goals/gui/goal_grids.h"
#include "goals/plan_store.h"

#include <QHeaderView>
#include <QLoggingCategory>
#include <QResizeEvent>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcGoals)

namespace {

// How long the size must stay the same before a page refills for it.
constexpr int kRefillDelayMs = 150;

// Header cells are not editable, so LevelGrid::edit never opens an editor or an edit context on
// them.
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

// A line of a tree list's trace: the plan's path and its depth. Each goes in front of the trace,
// so the lines of one list stand in reverse order.
QString pathLines(const QVector<PlanEntry> &plans)
{
    QString lines;
    for (auto it = plans.crbegin(); it != plans.crend(); ++it)
        lines += it->path + QLatin1Char(',') + QString::number(goals::pathDepth(it->path)) + QStringLiteral("\r\n");
    return lines;
}

} // namespace

void TraceWrites::prepend(const QString &lines)
{
    // Empty line batches are dropped, whereas replace records even an empty text.
    if (!lines.isEmpty())
        writes_.append({Kind::Prepend, lines});
}

void TraceWrites::append(const QString &lines)
{
    if (!lines.isEmpty())
        writes_.append({Kind::Append, lines});
}

void TraceWrites::replace(const QString &text)
{
    writes_.append({Kind::Replace, text});
}

void TraceWrites::add(const TraceWrites &later)
{
    writes_.append(later.writes_);
}

QString TraceWrites::appliedTo(QString text) const
{
    // Applies the writes in their order: a prepend keeps the first kLimit characters, an append
    // keeps the last kLimit, and a replace discards everything before it.
    for (const auto &[kind, lines] : writes_) {
        switch (kind) {
        case Kind::Prepend:
            text = QString(lines + text).left(kLimit);
            break;
        case Kind::Append:
            text = QString(text + lines).right(kLimit);
            break;
        case Kind::Replace:
            text = lines;
            break;
        }
    }
    return text;
}

GoalLevelPage::GoalLevelPage(int level, PlanStore &store, Notifier &notifier, QWidget *parent)
    : QWidget(parent), level_(level), store_(store), notifier_(notifier)
{
    Q_ASSERT(goals::isLevel(level));
    refillTimer_ = new QTimer(this);
    // The timer is single-shot and restarted by each size change, so sizeSettled fires once,
    // kRefillDelayMs after the last change.
    refillTimer_->setSingleShot(true);
    refillTimer_->setInterval(kRefillDelayMs);
    connect(refillTimer_, &QTimer::timeout, this, &GoalLevelPage::sizeSettled);
}

GoalLevelPage::~GoalLevelPage() = default;

bool GoalLevelPage::build()
{
    // A second build is refused, and false tells the caller that nothing new was created.
    if (grid_)
        return false;
    grid_ = new LevelGrid(this);
    grid_->setObjectName(goals::levelGridName(level_));
    tree_ = new TreeList(this);
    tree_->setObjectName(goals::treeListName(level_));
    QPalette palette = tree_->palette();
    palette.setColor(QPalette::Mid, QColor(182, 207, 125));
    palette.setColor(QPalette::Base, QColor(219, 235, 190));
    palette.setColor(QPalette::Highlight, QColor(190, 207, 139));
    tree_->setPalette(palette);
    if (level_ >= 2) {
        // A double-click opens the property editor, not the cell's own editor as well: that
        // one would close at the first click into the property editor and complain.
        grid_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    }
    // Widgets added to a page already on screen are not shown with it.
    grid_->setVisible(true);
    tree_->setVisible(true);
    qCDebug(lcGoals) << "built the page of level" << level_;
    // Lays out at once only when a size arrived before the children existed; otherwise setPageSize
    // starts the delay.
    if (pageSize_.isValid())
        layOut();
    emit built();
    return true;
}

void GoalLevelPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A stopped page is not built when shown.
    if (!stopped_)
        build();
}

void GoalLevelPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A page in sight follows its own size; one out of sight is told (a hidden page's size is
    // stale until it is shown).
    if (isVisible())
        setPageSize(event->size());
}

void GoalLevelPage::setPageSize(const QSize &size)
{
    // An invalid size or a stopped page changes nothing. A size equal to the last laid-out one is
    // recorded without starting the timer.
    if (!size.isValid() || stopped_)
        return;
    pageSize_ = size;
    if (layoutWaiting())
        refillTimer_->start();
}

bool GoalLevelPage::layoutWaiting() const
{
    return grid_ && pageSize_.isValid() && pageSize_ != laidOutSize_;
}

void GoalLevelPage::stopLayout()
{
    stopped_ = true;
    refillTimer_->stop();
}

int GoalLevelPage::rowsFor(const QSize &size)
{
    // Rows are the whole 24-pixel rows of the height less one, and never fewer than 4: 600 pixels
    // give 24 rows and 80 pixels give 4.
    return std::max(4, static_cast<int>(static_cast<double>(size.height()) / LevelGrid::kRowHeight - 1));
}

void GoalLevelPage::layOut()
{
    Q_ASSERT(grid_ && pageSize_.isValid());
    // Stops a pending refill and records the size, so layoutWaiting() stays false until the size
    // changes again.
    refillTimer_->stop();
    laidOutSize_ = pageSize_;
    rows_ = rowsFor(pageSize_);
    blocks_ = goals::blockHeights(rows_);
    // This is the width unit of the period pages: 800 pixels give 10.
    eightieth_ = pageSize_.width() / 80;
    placeChildren();
    fill(GoalFill::GridAndTree);
}

void GoalLevelPage::placeChildren()
{
    const QSize client = laidOutSize_;
    grid_->clear();
    TraceWrites trace;
    if (level_ <= 4) {
        // Ultimate and target-type pages: grid two thirds wide, tree list the last third.
        const int third = client.width() / 3;
        grid_->setColumnCount(2);
        grid_->setRowCount(rows_);
        // For example, a width of 900 gives a 600-pixel grid with two 298-pixel columns and a
        // 300-pixel tree starting at x 600.
        grid_->setGeometry(0, 0, third * 2, client.height());
        grid_->horizontalHeader()->setDefaultSectionSize(third - 2);
        grid_->setColumnWidth(0, third - 2);
        grid_->setColumnWidth(1, third - 2);
        tree_->setGeometry(third * 2, 0, third, client.height());
        tree_->setColumnWidth(0, third);
        // The trace line records the row count and the three block heights, for example
        // "24,10,8,6".
        trace.append(QStringLiteral("%1,%2,%3,%4\r\n").arg(rows_).arg(blocks_.b1).arg(blocks_.b2).arg(blocks_.b3));
    } else {
        // Period pages: the grid 70 eightieths wide, the tree list 20 beyond it.
        grid_->setColumnCount(8);
        grid_->setRowCount(rows_);
        grid_->setGeometry(0, 0, eightieth_ * 70, client.height());
        tree_->setGeometry(eightieth_ * 70, 0, eightieth_ * 20, client.height());
        tree_->setColumnWidth(0, eightieth_ * 20);
        // The trace line records the row count and a sixth of it.
        trace.append(QStringLiteral("%1,%2\r\n").arg(rows_).arg(rows_ / 6));
    }
    emit traceWritten(trace);
}

bool GoalLevelPage::isHeaderCell(int row) const
{
    // Period grids have a single header row, while target-type grids have a header at the top of
    // each of their three blocks.
    if (level_ >= 5)
        return row == 0;
    return row == 0 || row == blocks_.b1 || row == blocks_.b1 + blocks_.b2;
}

void GoalLevelPage::fill(GoalFill fill)
{
    // Does nothing before the first layout, since the row count and block heights are not known
    // yet.
    if (!grid_ || !laidOutSize_.isValid())
        return;
    TraceWrites trace;
    if (level_ == 1) {
        fillUltimate(fill, trace);
    } else {
        if (fill != GoalFill::TreeOnly) {
            if (level_ <= 4)
                fillTargetTypeGrid(trace);
            else
                fillPeriodGrid();
        }
        // The text passed to treeList is a context that the store receives with the read.
        if (fill != GoalFill::GridOnly)
            fillTree(level_ <= 4 ? QStringLiteral("_启动窗口.记录集2.打开失败。远期目标树初始化。[")
                                 : QStringLiteral("_启动窗口.记录集2.打开失败。年季月周目标树初始化。["),
                     trace);
    }
    // Emits only when a fill produced trace text.
    if (!trace.isEmpty())
        emit traceWritten(trace);
}

void GoalLevelPage::writeBlockHeaders()
{
    for (int block = 0; block < 3; ++block) {
        const int row = goals::blockHeaderRow(block, blocks_);
        for (int column = 0; column < 2; ++column) {
            const int type = goals::typeFromPosition(row, column, blocks_.b1, blocks_.b2);
            // Guards against a block header row that lies beyond the grid's rows.
            if (row < grid_->rowCount())
                grid_->setItem(row, column, headerItem(goals::targetTypeName(type)));
        }
    }
}

void GoalLevelPage::fillUltimate(GoalFill fill, TraceWrites &trace)
{
    if (fill != GoalFill::TreeOnly)
        fillTargetTypeGrid(trace);
    if (fill != GoalFill::GridOnly) {
        QVector<PlanEntry> plans;
        QStringList entries;
        for (const PlanEntry &plan : shownOrEmpty(store_.ultimateTreeList(), notifier_)) {
            // Stops so the list never needs more rows than the grid: with 24 rows, at most 23
            // plans follow the header, and setEntries pads the rest to rows_.
            if (entries.size() + 1 >= rows_)
                break;
            plans << plan;
            entries << goals::planLabel(plan.id, plan.name);
        }
        tree_->listModel()->setEntries(plans, entries, rows_);
    }
}

// The six blocks of a goal grid, one per life area, each filled from its header row down as far
// as the block reaches. On the target-type pages a goal without a name keeps its row, empty.
void GoalLevelPage::fillTargetTypeGrid(TraceWrites &trace)
{
    // The ultimate grid writes every plan it reads, whether or not it has a name.
    const bool keepBlankRows = level_ != 1;
    grid_->clearContents();
    writeBlockHeaders();
    QString lines;
    for (int type = 1; type <= 6; ++type) {
        // Types 1 and 4 share the first block, 2 and 5 the second, and 3 and 6 the third; the
        // height picks the matching block.
        const int header = goals::blockHeaderRow((type - 1) % 3, blocks_);
        const int column = type <= 3 ? 0 : 1;
        const int height = type % 3 == 1 ? blocks_.b1 : type % 3 == 2 ? blocks_.b2 : blocks_.b3;
        const QVector<PlanEntry> block =
            shownOrEmpty(level_ == 1 ? store_.ultimateBlock(type) : store_.targetTypeBlock(level_, type), notifier_);
        // Plans go below the header and stop before the next block: a block of height 10 starting
        // at row 0 takes rows 1 to 9.
        int row = header + 1;
        for (const PlanEntry &plan : block) {
            if (row >= header + height)
                break;
            if (!keepBlankRows || (plan.id > 0 && !plan.name.trimmed().isEmpty())) {
                grid_->setCellText(row, column, goals::planLabel(plan.id, plan.name));
                grid_->setCellPlan(row, column, plan);
                lines += QStringLiteral("%1-->%2:%3\r\n").arg(row).arg(plan.id).arg(plan.name);
            }
            // The row also advances past a skipped plan, so later plans keep their positions.
            ++row;
        }
    }
    trace.append(lines);
}

void GoalLevelPage::fillPeriodGrid()
{
    grid_->clearContents();
    const int u = eightieth_;
    // The eight widths add up to 70 units, the grid's own width, less 23 pixels in the last
    // column. max(0, …) keeps a narrow page from producing a negative width.
    const int widths[8] = {5 * u, 3 * u, 15 * u, 8 * u, 3 * u, 10 * u, 12 * u, 14 * u - 23};
    const QString keyHeader = level_ == 5   ? QStringLiteral("年度")
                              : level_ == 8 ? QStringLiteral("日期")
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
        grid_->setColumnWidth(column, std::max(0, widths[column]));
        if (grid_->rowCount() > 0)
            grid_->setItem(0, column, headerItem(headers[column]));
    }
    // Row 0 holds the headers: the rest of the grid shows the first plans only.
    const QVector<PeriodPlan> plans =
        shownOrEmpty(store_.periodPlans(level_, std::max(0, grid_->rowCount() - 1)), notifier_);
    // Repainting is suspended while up to eight cells per row are written, and resumed afterwards.
    grid_->setUpdatesEnabled(false);
    for (int i = 0; i < plans.size() && i + 1 < grid_->rowCount(); ++i) {
        const PeriodPlan &plan = plans.at(i);
        // A plan without an id or a name leaves its row empty without moving later plans up.
        if (plan.id <= 0 || plan.name.trimmed().isEmpty())
            continue;
        const int row = i + 1;
        grid_->setCellText(row, 0, goals::periodKey(plan.startDate, level_));
        grid_->setCellText(row, 1, plan.typeLabel);
        grid_->setCellText(row, 2, goals::planLabel(plan.id, plan.name));
        grid_->setCellText(row, 3, plan.method);
        grid_->setCellText(row, 4, goals::percentText(plan.pace));
        grid_->setCellText(row, 5, plan.profit);
        grid_->setCellText(row, 6, plan.problem);
        grid_->setCellText(row, 7, plan.solution);
        for (int column = 0; column < 8; ++column)
            grid_->setCellPlan(row, column, {plan.id, plan.name, {}, level_, plan.typeId, plan.uid});
    }
    grid_->setUpdatesEnabled(true);
}

void GoalLevelPage::fillTree(const QString &context, TraceWrites &trace)
{
    const QVector<PlanEntry> plans = shownOrEmpty(store_.treeList(level_, context), notifier_);
    QStringList entries;
    entries.reserve(plans.size());
    for (const PlanEntry &plan : plans)
        entries << goals::planLabel(plan.id, plan.name);
    // No minimum is given, so the list is exactly the header plus one row per plan.
    tree_->listModel()->setEntries(plans, entries);
    trace.prepend(pathLines(plans));
}

void GoalLevelPage::fillSubtree(int planId)
{
    if (!tree_)
        return;
    const QVector<PlanEntry> plans = shownOrEmpty(store_.subtree(planId), notifier_);
    QStringList entries;
    for (const PlanEntry &plan : plans) {
        // Each entry shows the label, the path and the depth, for example "12.Run0-05-12[2]".
        entries << goals::planLabel(plan.id, plan.name) + plan.path + QLatin1Char('[') +
                       QString::number(goals::pathDepth(plan.path)) + QLatin1Char(']');
    }
    tree_->listModel()->setEntries(plans, entries);
    TraceWrites trace;
    trace.prepend(pathLines(plans));
    trace.replace(QString());
    emit traceWritten(trace);
}

int GoalLevelPage::treeRowOf(int planId) const
{
    if (!tree_)
        return -1;
    const QAbstractItemModel *model = tree_->model();
    // Searches from row 1, below the header, and gives -1 when no row holds the id.
    for (int row = 1; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data(goals::PlanIdRole).toInt() == planId)
            return row;
    }
    return -1;
}

void GoalLevelPage::addEntryRow()
{
    if (!grid_ || level_ < 5)
        return;
    const int last = grid_->rowCount() - 1;
    if (last < 0)
        return;
    const QTableWidgetItem *first = grid_->item(last, 0);
    // Only a filled last row gets a new empty row after it, so the period grid keeps a blank row
    // at the bottom.
    if (first && !first->text().isEmpty())
        grid_->insertRow(grid_->rowCount());
}

void GoalLevelPage::blinkTree()
{
    if (!tree_ || level_ < 2 || level_ > 4)
        return;
    QPalette palette = tree_->palette();
    const QColor black(0, 0, 0);
    // Each call swaps the text colour between black and red; only the target-type levels 2 to 4
    // change.
    palette.setColor(QPalette::Text, palette.color(QPalette::Text) == black ? QColor(255, 0, 0) : black);
    tree_->setPalette(palette);
}
