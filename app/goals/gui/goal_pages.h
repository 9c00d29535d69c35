#pragma once

#include "goals/goal_editing.h"
#include "goals/goal_model.h"
#include "goals/plan_store.h"

#include <QObject>
#include <QSize>
#include <functional>
#include <memory>

class Clock;
class Database;
class LevelGrid;
class Notifier;
class PropertyEditor;
class QPlainTextEdit;
class QTabWidget;
class QTimer;
class QWidget;
class TreeList;

// What a fill of a level page reads again.
enum class GoalFill { GridAndTree, GridOnly, TreeOnly };

// The eight goal pages of the main tab control: each level's grid and tree list, their fills,
// the clicks on them and the editing that runs through them.
class GoalPages : public QObject
{
    Q_OBJECT

public:
    GoalPages(Database &database, Notifier &notifier, const Clock &clock, QTabWidget *tabs, QPlainTextEdit *traceBox,
              QObject *parent = nullptr);
    ~GoalPages() override;

    // Sizes every goal page's grid and tree list for a tab page of the given client size and
    // refills them all, the ultimate and target-type pages first. While the property editor is
    // open or an edit is being stored, the layout waits for them to finish.
    void layoutPages(const QSize &client);
    // Runs a layout (or a reload) that waited for an editor, once nothing holds a cell any more.
    void runPendingLayout();
    // Reads every built page again from the database (after a change made elsewhere: a sync
    // round, a restore). While the property editor or a cell's editor is open, or an edit is
    // being stored, the reload waits for it to end.
    void reloadPlans();
    // Runs at once the layout a size change of the tab control has left waiting.
    void flushLayout();
    // No more layouts: the window is going away.
    void stopLayout();

    // The fill of a level by its variant. A level whose page has not been built yet is built,
    // laid out and filled whole.
    void fillLevel(int level, GoalFill fill);

    // A level's page is built (grid, tree list, and their first fill) when its tab is first
    // shown or the level is first asked for: the window starts hidden, and most starts never
    // show most levels. True when this call built it.
    bool ensureLevel(int level);
    bool isBuilt(int level) const { return goals::isLevel(level) && grids_[level]; }

    // The level's grid and tree list, built on first use.
    LevelGrid *grid(int level);
    TreeList *tree(int level);
    // The same, without building: null for a level not built yet.
    LevelGrid *builtGrid(int level) const;
    TreeList *builtTree(int level) const;
    // The property editor, built with the first goal page that can open it.
    PropertyEditor *editor();
    bool editorOpen() const;
    // Whether the user is typing into a cell of a goal grid.
    bool inlineEditOpen() const;
    // The property editor or a cell's editor is open, or an edit is being stored.
    bool editing() const;
    // The window's balloon controls these pages show their hints in: the editor balloon
    // (`目标属性提示框`) and the ultimate balloon (`提示框终极目标`).
    void setBalloons(QWidget *editorBalloon, QWidget *ultimateBalloon);
    const goals::BlockHeights &blocks() const { return blocks_; }
    int rows() const { return rows_; }
    // Header rows name a block or a column; they hold no plan and never open the editor.
    bool isHeaderCell(int level, int row) const;
    QWidget *page(int level) const;

    // The period grids always end in an empty row for a new entry: a grid whose last row has
    // been filled gets another one.
    void addEntryRows();

    // Puts the selection on a plan of the level: its cell in the grid where the grid shows it, and
    // its row in the tree list (the plan with its subtree there when the list does not hold it).
    // False when neither shows it.
    bool selectPlan(int level, int planId);

signals:
    // An edit on the level's grid has changed the stored plans.
    void plansChanged(int level, PlansChange change);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillUltimate(GoalFill fill);
    void fillTargetType(int level, GoalFill fill);
    void fillPeriod(int level, GoalFill fill);
    // Shows the plan and its subtree in the level's tree list.
    void fillSubtree(int level, int planId);
    // The end-of-edit handler of a level grid for the cell whose edit ended (the editor's OK
    // runs it too, for the cell it was opened on).
    void endEdit(int level, int row, int column, const EditorValues &editorValues);
    void writeTrace(const QString &text);
    // The balloon of an edit whose plan was not there any more, at the cell.
    void showStale(LevelGrid *grid, int row, int column);
    void layoutToTabSize();
    void onEditBegun(int level, int row, int column);
    void openEditor(int level, int row, int column);
    void onEditorAccepted(const EditorValues &values);
    void onEditorCancelled();
    void showEditorContent(const QString &text);
    void setGoalCellsEditable(int level, int editableRow, int editableColumn);
    void onCellClicked(int level, int row, int column);
    void fillTargetTypeGrid(int level);
    void fillBlocks(LevelGrid *grid, const std::function<QVector<PlanEntry>(int type)> &blockOf, bool keepBlankRows);
    void fillTree(int level, const QString &context);
    void writeBlockHeaders(LevelGrid *grid);
    void layoutAllPages(const QSize &client);
    void buildLevel(int level);
    void buildEditor();
    // Sizes one built level for the last client size and fills it whole.
    void layoutLevel(int level);
    void onTabShown();
    QString traceText() const;
    void setTraceText(const QString &text);
    void prependTrace(const QString &lines);
    void appendTrace(const QString &lines);

    Database &database_;
    Notifier &notifier_;
    const Clock &clock_;
    QTabWidget *tabs_;
    QPlainTextEdit *traceBox_;
    bool batchingTrace_ = false;
    QString batchedTrace_;
    PlanStore store_;
    GoalEditing editing_;
    EditContext context_;
    LevelGrid *grids_[9] = {};
    TreeList *trees_[9] = {};
    PropertyEditor *editor_ = nullptr;
    QWidget *editorBalloon_ = nullptr;
    QWidget *ultimateBalloon_ = nullptr;
    int rows_ = 0;
    int eightieth_ = 0;
    goals::BlockHeights blocks_;
    QSize client_;
    QSize pendingClient_;
    bool storingEdit_ = false;
    bool reloadPending_ = false;
    QTimer *layoutTimer_ = nullptr;
    bool layoutStopped_ = false;
};
