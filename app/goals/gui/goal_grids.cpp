/*
 * Provides the goal grid widgets. The first is a table that signals the start and end of each cell
 * edit, naming the cell actually edited. The second is a read-only one-column list whose model
 * shows a header row followed by one plan per row, exposing each plan's id, level, type and path
 * under custom roles. Between edit and closeEditor the grid remembers the open cell in a
 * persistent index.
 */
#include "goals/gui/goal_grids.h"

#include <QFont>
#include <QHeaderView>

QColor goalHeaderColour()
{
    return QColor(219, 235, 190);
}

LevelGrid::LevelGrid(QWidget *parent) : QTableWidget(parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

bool LevelGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    if (!index.isValid())
        return QTableWidget::edit(index, trigger, event);
    // Ask first whether the cell can be edited at all, so a refused edit opens no context.
    const Qt::ItemFlags flags = model()->flags(index);
    // When an edit is already under way the call passes through without a second editBegun, so the
    // open context is not replaced.
    if (!(flags & Qt::ItemIsEditable) || state() == EditingState)
        return QTableWidget::edit(index, trigger, event);
    // Signals only for triggers the grid accepts, and before the base class opens the editor, so
    // the handler's context is ready by the time the editor shows.
    if (trigger == AllEditTriggers || (editTriggers() & trigger)) {
        emit editBegun(index.row(), index.column());
    }
    const bool opened = QTableWidget::edit(index, trigger, event);
    // Recorded only when an editor really opened; the persistent index keeps pointing at the cell
    // even if rows are inserted or removed meanwhile.
    if (opened && state() == EditingState)
        editing_ = QPersistentModelIndex(index);
    return opened;
}

void LevelGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    const QPersistentModelIndex ended = editing_;
    // Cleared before the handler runs, so cellEditorOpen() already reports false inside editEnded.
    editing_ = QPersistentModelIndex();
    // Close first without moving, let the handler act on the edited cell, then move on as the
    // key asked: the next cell's edit begins with its own context.
    QTableWidget::closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (ended.isValid())
        emit editEnded(ended.row(), ended.column());
    // With no editor, the base call only carries out the hint's move to the next cell.
    QTableWidget::closeEditor(nullptr, hint);
}

void TreeListModel::setEntries(const QVector<PlanEntry> &plans, const QStringList &entries, int minimumRows)
{
    Q_ASSERT(plans.size() == entries.size());
    beginResetModel();
    plans_ = plans;
    entries_ = entries;
    // The header row counts as one: 3 entries with minimumRows 20 give 20 rows, with rows 4 to 19
    // empty; with no minimum they give 4 rows.
    rows_ = std::max<int>(static_cast<int>(entries_.size()) + 1, minimumRows);
    endResetModel();
}

int TreeListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int TreeListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant TreeListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row();
    if (row == 0) {
        switch (role) {
        case Qt::DisplayRole:
            return QStringLiteral("目标列表");
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::AlignCenter);
        case Qt::FontRole: {
            QFont font;
            font.setBold(true);
            return font;
        }
        case Qt::BackgroundRole:
            return goalHeaderColour();
        default:
            return {};
        }
    }
    // Padding rows below the last entry return no data for any role.
    if (row - 1 >= entries_.size())
        return {};
    const PlanEntry &plan = plans_.at(row - 1);
    switch (role) {
    case Qt::DisplayRole:
        return entries_.at(row - 1);
    case goals::PlanIdRole:
        return plan.id;
    case goals::PlanLevelRole:
        return plan.level;
    case goals::PlanTypeRole:
        // Null values mark a plan without a type or a path.
        return plan.typeId > 0 ? QVariant(plan.typeId) : QVariant();
    case goals::PlanPathRole:
        return plan.path.isEmpty() ? QVariant() : QVariant(plan.path);
    default:
        return {};
    }
}

TreeList::TreeList(QWidget *parent) : QTableView(parent), model_(new TreeListModel(this))
{
    setModel(model_);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(LevelGrid::kRowHeight);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The list starts with the header row only.
    model_->setEntries({}, {});
}

QString TreeList::text(int row) const
{
    // Row 0 gives the header text and padding rows give an empty string.
    return model_->index(row, 0).data().toString();
}
