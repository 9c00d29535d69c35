#pragma once

#include "store/store_result.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

class Clock;
class Connection;
class Database;
class Recordset;

// One plan as the grids and lists show it. The path is known where the list's statement reads
// it; the type where the list is one of a type; the uid where a page writes the plan back.
struct PlanEntry {
    int id = 0;
    QString name;
    QString path;
    int level = 0;
    int typeId = 0;
    QString uid;
};

// The plan a page loaded, as its writes name it: the id it showed and the plan's uid, which no
// other plan ever has. A sync may give the plan another id, or a delete elsewhere may free the
// id; a write by this reference then finds no row and changes nothing.
struct PlanRef {
    int id = 0;
    QString uid;
};

// A target type as the type selector lists it: the label shows the id, the id is kept beside it.
struct TargetType {
    int id = 0;
    QString label;
};

// One row of a period grid.
struct PeriodPlan {
    int id = 0;
    QString uid;
    QString name;
    QString startDate;
    int typeId = 0;
    QString typeLabel;
    QString method;
    double pace = 0;
    QString profit;
    QString problem;
    QString solution;
};

// The properties the editor shows for a plan.
struct PlanDetails {
    // False when no plan has the id (the other fields are then empty).
    bool found = false;
    int parentId = 0;
    QString name;
    int typeId = 0;
    QString startDate;
    int percent = 0;
    QString problem;
    QString solution;
    QString profit;
    QString method;
};

// A new plan row.
struct NewPlan {
    int id = 0;
    // Given by the caller so that the page can name the new plan at once; empty: made by the
    // database.
    QString uid;
    QString name;
    int level = 0;
    int typeId = 0;
    int parentId = 0;
    QString path;
    QDate startDate;
    // Period plans: the completed time-span text the start date was read from (shown in the
    // failure message when it names no day).
    QString periodText;
    double pace = 0;
    QString problem;
    QString solution;
    QString profit;
    QString method;
};

// A query result for a list filled straight from its statement: field names, then rows as text.
struct QueryTable {
    QStringList fields;
    QVector<QStringList> rows;
};

// A plan's parent and its own path; found is false when the plan is not there any more.
struct PlanParent {
    bool found = false;
    int parentId = 0;
    QString path;
};

// The statements on tb_plan, on the data connection (the parent lists use the query
// connection). Every value is bound. A failed step returns its failure with the context the
// caller names; the caller shows it.
class PlanStore
{
public:
    PlanStore(Database &database, const Clock &clock) : database_(database), clock_(clock) {}

    Database &database() { return database_; }

    // Grid fills.
    StoreResult<QVector<PlanEntry>> ultimateBlock(int typeId);
    StoreResult<QVector<PlanEntry>> targetTypeBlock(int level, int typeId);
    StoreResult<QVector<PlanEntry>> ultimateTreeList();
    // Unfinished plans of levels 1 to level except habits, in path order.
    StoreResult<QVector<PlanEntry>> treeList(int level, const QString &context);
    // The first `limit` unfinished plans of a period level (all of them for a negative limit),
    // least advanced first, then by year, type and date.
    StoreResult<QVector<PeriodPlan>> periodPlans(int level, int limit = -1);
    // The plan with every plan below it, in path order; finished plans and habits included.
    StoreResult<QVector<PlanEntry>> subtree(int planId);

    // Reads for editing.
    StoreResult<int> newPlanId(const QString &context);
    StoreResult<PlanParent> readParent(const PlanRef &plan, const QString &context);
    StoreResult<QString> readPath(int planId, const QString &context);
    StoreResult<PlanDetails> readDetails(int level, int planId, const QString &context);
    // The target types in id order, each with its label "id:name".
    StoreResult<QVector<TargetType>> targetTypes();
    // Whether the plan is still there under the id the page showed.
    StoreResult<bool> isCurrent(const PlanRef &plan);

    // Writes. Each names the plan as the page loaded it; false (nothing written) when no plan is
    // there under that id any more.
    // The plan and its subtree: the rows whose path is the plan's own path or begins with it and
    // "-". The ultimate level names the prefix by the id, the others look the path up.
    StoreResult<bool> deleteSubtree(int level, const PlanRef &plan, const QString &context);
    StoreResult<bool> renamePlan(const PlanRef &plan, const QString &name, const QString &context);
    StoreResult<bool> updateGoal(const PlanRef &plan, const QString &name, int parentId, const QDate &startDate,
                                 double pace, const QString &context);
    // A start date that names no day (periodText gives what was typed) is refused before the
    // statement is sent, with the statement in its failure message.
    StoreResult<bool> updatePeriodPlan(const PlanRef &plan, const QString &name, int parentId, const QDate &startDate,
                                       const QString &periodText, double pace, const QString &problem,
                                       const QString &solution, const QString &profit, const QString &method,
                                       const QString &context);
    // Rewrites the paths of a plan (segment under oldParentPath) and all its descendants to lie
    // under newParentPath. Runs inside the caller's transaction.
    StoreStatus movePaths(const QString &oldParentPath, const QString &newParentPath, const QString &segment,
                          const QString &context);
    StoreStatus insertGoal(const NewPlan &plan, const QString &context);
    StoreStatus insertPeriodPlan(const NewPlan &plan, const QString &context);

    static QString invalidSpanText();

    // The parent list of the editor through the query connection, opened for this one query.
    // Its failure is not shown: the list then keeps its previous rows.
    StoreResult<QueryTable> parentList(int parentLevel, int typeId, bool excludeHabits);
    // The refills of the parent list: every level down to level, or level itself.
    StoreResult<QueryTable> parentListRefill(int level, bool allLevels, int typeId);

private:
    std::optional<StoreFailure> open(Recordset &rs, const QString &sql, const QVariantList &values,
                                     const QString &context);
    StoreStatus execute(const QString &sql, const QVariantList &values, const QString &context);
    // The statement's rows changed: false when it found none.
    StoreResult<bool> write(const QString &sql, const QVariantList &values, const QString &context);
    StoreFailure refusal(const QString &sql, const QVariantList &values, const QString &context, const QString &error);
    StoreResult<QueryTable> queryThird(const QString &sql, const QVariantList &values);

    Database &database_;
    const Clock &clock_;
};
