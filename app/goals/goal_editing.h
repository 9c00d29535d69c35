#pragma once

#include "store/store_result.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <functional>

class Clock;
class Notifier;
class PlanStore;

// The edit context: which cell of which level grid is being edited and what it held.
struct EditContext {
    int level = 0;
    int row = -1;
    int column = -1;
    QString oldText;
    // Period grids: the plan label in column 2 of the row.
    QString oldLabel;
    // -1 for a new plan.
    int planId = -1;
    // The uid of the plan the cell showed when the edit began: the write names the plan by both.
    QString planUid;
    int parentId = 0;
    int targetType = 0;
    // Opened by a double-click, so the property editor holds this plan's values. Without it the
    // goal grids only rename, insert under the root or delete, and the period grids only delete.
    bool viaEditor = false;
};

// What the property editor holds when an end-of-edit handler runs.
struct EditorValues {
    bool open = false;
    // Column 0 of the parent list's selected row; 0 without a selection.
    int selectedParentId = 0;
    QString timeSpan;
    QString content;
    QDate startDate;
    int progress = 0;
    QString method;
    QString profit;
    QString problem;
    QString solution;
    // The type chosen in the type box; 0 when it offers none.
    int targetType = 0;
};

// The cell an end-of-edit handler looks at.
struct EditInput {
    // The current cell's text (levels 1 to 4) or column 2 of the current row (levels 5 to 8).
    QString cellText;
    // Type of the current cell by its position (target-type grids).
    int typeFromPosition = 0;
    EditorValues editor;
};

enum class EditOutcome {
    Nothing,
    // The property editor is still open: the caller shows its balloon, nothing was written.
    EditorOpen,
    // The delete question was answered Cancel: put the old text back.
    KeptOldText,
    Deleted,
    Updated,
    Inserted,
    // A store step failed: the caller shows the failure.
    Failed,
    // The chosen parent lies in the plan's own subtree: nothing was written.
    RefusedMove,
    // The plan the cell showed is not there under its id any more (deleted or renumbered
    // elsewhere since the page was filled): nothing was written, the page must read it again.
    Stale,
};

struct EditResult {
    EditOutcome outcome = EditOutcome::Nothing;
    // A label to write back into the edited cell (empty: leave the cell alone).
    QString label;
    // The new plan's id and uid (Inserted).
    int planId = 0;
    QString planUid;
    // What failed (Failed).
    std::optional<StoreFailure> failure = std::nullopt;
};

// What an edit did to the stored plans, as far as the other level pages care: a deleted subtree
// can empty rows of any grid, a written plan shows in the tree lists.
enum class PlansChange { Deleted, Written };

// The end-of-edit decision of the level grids: delete, update or insert the plan of the edit
// context, with their messages and the transaction around a move. Every stored change is
// announced, so that the pages showing plans of other levels know they are out of date.
class GoalEditing : public QObject
{
    Q_OBJECT

public:
    GoalEditing(PlanStore &store, Notifier &notifier, const Clock &clock,
                std::function<void(const QString &)> writeTrace = {}, QObject *parent = nullptr)
        : QObject(parent), store_(store), notifier_(notifier), clock_(clock), writeTrace_(std::move(writeTrace))
    {
    }

    EditResult endEdit(EditContext &context, const EditInput &input);

    static QString deleteQuestion();
    static QString editorOpenText();
    static QString ownSubtreeText();
    static QString staleText();

signals:
    // The plans of the level's grid have changed in the database.
    void plansChanged(int level, PlansChange change);

private:
    EditResult endUltimate(EditContext &context, const EditInput &input);
    EditResult endLevel(EditContext &context, const EditInput &input);
    EditResult update(EditContext &context, const EditInput &input, int currentParent, const QString &planPath,
                      const QString &label);
    void trace(const QString &text);
    QString writeContext(int level, const QString &step) const;
    QString readContext(int level, const QString &step) const;

    PlanStore &store_;
    Notifier &notifier_;
    const Clock &clock_;
    std::function<void(const QString &)> writeTrace_;
};
