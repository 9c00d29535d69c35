#pragma once

#include "common/notifier.h"
#include "goals/plan_store.h"
#include "store/store_result.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>
#include <QTableWidget>

namespace goals {
// The plan behind a grid cell or a tree list row, beside the label it shows. A cell or row that
// shows no plan has none of them.
enum PlanRole {
    PlanIdRole = Qt::UserRole + 1,
    PlanLevelRole,
    PlanTypeRole,
    // Only where the list's statement reads the path (tree lists, the subtree list).
    PlanPathRole,
    // The plan's uid, in the grids (whose cells write their plan back).
    PlanUidRole,
};
} // namespace goals

// A level grid: a table whose row 0 is its header row. It reports when editing of a cell begins
// and ends, which is where the edit context opens and the end-of-edit handler runs.
//
// The end of an edit names the cell whose editor closed. Tab, Shift+Tab or a click elsewhere
// have already moved the current cell (and may open the next cell's editor) by the time Qt
// reports the close, so the current cell is not the one that was edited.
class LevelGrid : public QTableWidget
{
    Q_OBJECT

public:
    explicit LevelGrid(QWidget *parent = nullptr);
    using QTableWidget::edit;

    // Every row of a goal grid has this height, whatever the font.
    static constexpr int kRowHeight = 24;

    // Whether a cell's own editor is open (the user is typing into a cell).
    bool cellEditorOpen() const { return editing_.isValid(); }

signals:
    void editBegun(int row, int column);
    // Runs before Tab or Shift+Tab moves on to the next cell.
    void editEnded(int row, int column);

protected:
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    // The cell whose editor is open.
    QPersistentModelIndex editing_;
};

// The rows of a tree list: the header "目标列表" in row 0, then one plan a row, shown by its
// entry text. Refilled in one reset, since a tree list can hold every unfinished plan.
class TreeListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    // Plans from row 1, each shown by the entry text of the same position; minimumRows keeps
    // the list at least that long (empty rows).
    void setEntries(const QVector<PlanEntry> &plans, const QStringList &entries, int minimumRows = 0);
    const QStringList &entries() const { return entries_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QVector<PlanEntry> plans_;
    QStringList entries_;
    int rows_ = 1;
};

// A tree list: one column, no editing.
class TreeList : public QTableView
{
    Q_OBJECT

public:
    explicit TreeList(QWidget *parent = nullptr);
    TreeListModel *listModel() const { return model_; }
    // The text of a row (row 0 is the header).
    QString text(int row) const;

private:
    TreeListModel *model_;
};

// The header colour of the goal grids.
QColor goalHeaderColour();

// The value a store read returned or, once its failure has been shown, an empty one: a list
// whose read failed shows nothing.
template <typename T> T shownOrEmpty(StoreResult<T> result, Notifier &notifier)
{
    if (result)
        return std::move(result).value();
    notifier.message(result.failure().text());
    return T();
}
