#pragma once

#include "goals/goal_editing.h"
#include "goals/goal_model.h"
#include "goals/gui/goal_level_page.h"
#include "goals/plan_store.h"

#include <QObject>
#include <QPointer>
#include <QSize>

class Clock;
class Database;
class LevelGrid;
class Notifier;
class PropertyEditor;
class QWidget;
class TreeList;

// The editing that runs through the eight goal pages: their grids' clicks, cell edits and the
// property editor, and the refills an edit or a change elsewhere calls for. Each level's page is
// a widget of its own, which the window places in its tab control.
class GoalPages : public QObject
{
    Q_OBJECT

public:
    GoalPages(Database &database, Notifier &notifier, const Clock &clock, QObject *parent = nullptr);
    ~GoalPages() override;

    // The level's page, to be placed by the window (which then owns it).
    GoalLevelPage *page(int level) const;

    // The size of a tab page: every goal page is laid out for it. Built pages refill once the
    // size has stopped changing; while the property editor is open or an edit is being stored,
    // the layout waits for them to finish.
    void setPageSize(const QSize &client);
    // Sets the size and lays every built page out for it at once and refills it whole, the
    // ultimate and target-type pages first (unless an edit holds them: then once it ends).
    void layoutPages(const QSize &client);
    // Runs a layout (or a reload) that waited for an editor, once nothing holds a cell any more.
    void runPendingLayout();
    // Reads every built page again from the database (after a change made elsewhere: a sync
    // round, a restore). While the property editor or a cell's editor is open, or an edit is
    // being stored, the reload waits for it to end.
    void reloadPlans();
    // Runs at once the layout a size change has left waiting.
    void flushLayout();
    // No more layouts: the window is going away.
    void stopLayout();

    // The fill of a level by its variant. A level whose page has not been built yet is built,
    // laid out and filled whole.
    void fillLevel(int level, GoalFill fill);

    // A level's page is built (grid, tree list, and their first fill) when it is first shown
    // or the level is first asked for: the window starts hidden, and most starts never show
    // most levels. True when this call built it.
    bool ensureLevel(int level);
    bool isBuilt(int level) const { return goals::isLevel(level) && pages_[level]->isBuilt(); }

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
    // Rows and block heights of the tab page size.
    goals::BlockHeights blocks() const;
    int rows() const;
    // Header rows name a block or a column; they hold no plan and never open the editor.
    bool isHeaderCell(int level, int row) const;

    // The period grids always end in an empty row for a new entry: a grid whose last row has
    // been filled gets another one.
    void addEntryRows();
    // One flash of the ten-, five- and three-year tree lists.
    void blinkTrees();

    // Puts the selection on a plan of the level: its cell in the grid where the grid shows it, and
    // its row in the tree list (the plan with its subtree there when the list does not hold it).
    // False when neither shows it.
    bool selectPlan(int level, int planId);

signals:
    // An edit on the level's grid has changed the stored plans.
    void plansChanged(int level, PlansChange change);
    // What the pages write into the window's trace box.
    void traceWritten(const TraceWrites &writes);

private:
    // The end-of-edit handler of a level grid for the cell whose edit ended (the editor's OK
    // runs it too, for the cell it was opened on).
    void endEdit(int level, int row, int column, const EditorValues &editorValues);
    void writeTrace(const TraceWrites &writes);
    // The balloon of an edit whose plan was not there any more, at the cell.
    void showStale(LevelGrid *grid, int row, int column);
    void onEditBegun(int level, int row, int column);
    void openEditor(int level, int row, int column);
    void onEditorAccepted(const EditorValues &values);
    void onEditorCancelled();
    void showEditorContent(const QString &text);
    void setGoalCellsEditable(int level, int editableRow, int editableColumn);
    void onCellClicked(int level, int row, int column);
    // Connects a page's grid, once it is built, to the editing.
    void connectBuilt(int level);
    // Lays out every built page whose size changed, unless an edit holds them.
    void layOutWaiting();
    void buildEditor();

    Database &database_;
    Notifier &notifier_;
    const Clock &clock_;
    PlanStore store_;
    GoalEditing editing_;
    EditContext context_;
    QPointer<GoalLevelPage> pages_[9];
    PropertyEditor *editor_ = nullptr;
    QWidget *editorBalloon_ = nullptr;
    QWidget *ultimateBalloon_ = nullptr;
    QSize client_;
    // Set while several pages refill: their trace goes out in one write.
    bool batchingTrace_ = false;
    TraceWrites batchedTrace_;
    bool storingEdit_ = false;
    bool layoutPending_ = false;
    // The next layout lays out every built page, whether or not its size changed.
    bool layoutEveryPage_ = false;
    bool reloadPending_ = false;
    bool layoutStopped_ = false;
};
