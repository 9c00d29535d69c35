#pragma once

#include "goals/goal_model.h"

#include <QSize>
#include <QString>
#include <QVector>
#include <QWidget>

class LevelGrid;
class Notifier;
class PlanStore;
class QTimer;
class TreeList;

// What a fill of a level page reads again.
enum class GoalFill { GridAndTree, GridOnly, TreeOnly };

// Writes into the window's trace box, in the order they were made: lines put in front of its
// text or after it, or its whole text replaced. Nothing reads the box but a developer, so it
// keeps the newest text within a bound.
class TraceWrites
{
public:
    static constexpr qsizetype kLimit = 100000;

    void prepend(const QString &lines);
    void append(const QString &lines);
    void replace(const QString &text);
    void add(const TraceWrites &later);
    bool isEmpty() const { return writes_.isEmpty(); }
    // The box's text after these writes.
    QString appliedTo(QString text) const;

private:
    enum class Kind { Prepend, Append, Replace };
    QVector<std::pair<Kind, QString>> writes_;
};

// The page of one goal level in the main tab control: the level's grid and tree list side by
// side. Both are built when the page is first shown or first asked for (most starts never show
// most levels), laid out for the page's size and filled from the plans.
//
// Refilling costs a database read, so while the window's border is being dragged the page
// waits for the size to settle before it lays itself out again.
class GoalLevelPage : public QWidget
{
    Q_OBJECT

public:
    GoalLevelPage(int level, PlanStore &store, Notifier &notifier, QWidget *parent = nullptr);
    ~GoalLevelPage() override;

    int level() const { return level_; }
    bool isBuilt() const { return grid_ != nullptr; }
    // Builds the grid and tree list, laid out for the page size and filled; false when they were
    // there already.
    bool build();
    // Null before the page is built.
    LevelGrid *grid() const { return grid_; }
    TreeList *tree() const { return tree_; }

    // The size the page is to be laid out for. A page out of sight hears of its new size only
    // when it is shown, so whoever places the pages says it too. A built page lays itself out
    // again once the size has stopped changing (see layoutWaiting()).
    void setPageSize(const QSize &size);
    QSize pageSize() const { return pageSize_; }
    // Whether the page is built and was laid out for another size than the one it now has.
    bool layoutWaiting() const;
    // Lays the grid and tree list out for the page size and fills them whole.
    void layOut();
    // No more layouts: the window is going away.
    void stopLayout();

    // Grid rows and block heights of the page size.
    static int rowsFor(const QSize &size);
    int rows() const { return rows_; }
    const goals::BlockHeights &blocks() const { return blocks_; }
    // Header rows name a block or a column; they hold no plan and never open the editor.
    bool isHeaderCell(int row) const;
    // The target type of a goal grid's cell: that of the block it lies in.
    int typeAt(int row, int column) const { return goals::typeFromPosition(row, column, blocks_.b1, blocks_.b2); }

    // Reads the plans again; a page not built yet stays so.
    void fill(GoalFill fill);
    // Shows the plan and its subtree in the tree list.
    void fillSubtree(int planId);
    // The row of the tree list that shows the plan; -1 where it shows none.
    int treeRowOf(int planId) const;
    // A period grid whose last row has been filled gets another, empty one for a new entry.
    void addEntryRow();
    // The ten-, five- and three-year tree lists flash: each call turns their text red or back.
    void blinkTree();

signals:
    // The grid and tree list have been made (they are laid out and filled already).
    void built();
    // The page's size has stopped changing; the page waits to be laid out for it.
    void sizeSettled();
    void traceWritten(const TraceWrites &writes);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeChildren();
    void fillUltimate(GoalFill fill, TraceWrites &trace);
    void fillTargetTypeGrid(TraceWrites &trace);
    void fillPeriodGrid();
    void fillTree(const QString &context, TraceWrites &trace);
    void writeBlockHeaders();

    const int level_;
    PlanStore &store_;
    Notifier &notifier_;
    LevelGrid *grid_ = nullptr;
    TreeList *tree_ = nullptr;
    QTimer *refillTimer_ = nullptr;
    QSize pageSize_;
    QSize laidOutSize_;
    int rows_ = 0;
    int eightieth_ = 0;
    goals::BlockHeights blocks_;
    bool stopped_ = false;
};
