#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

class Clock;
class Connection;
class Database;
class Recordset;
class Notifier;

// One plan as the grids and lists show it. The path is known where the list's statement reads
// it; the type where the list is one of a type.
struct PlanEntry {
    int id = 0;
    QString name;
    QString path;
    int level = 0;
    int typeId = 0;
};

// One row of a period grid.
struct PeriodPlan {
    int id = 0;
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

// The statements on tb_plan, on the second shared connection (the parent lists use the third).
// Every value is bound. A failed step shows its failure message with the context the caller
// names and reports false (reads return what they have, i.e. nothing).
class PlanStore
{
public:
    PlanStore(Database &database, Notifier &notifier, const Clock &clock)
        : database_(database), notifier_(notifier), clock_(clock)
    {
    }

    Database &database() { return database_; }

    // Grid fills.
    QVector<PlanEntry> ultimateBlock(int typeId);
    QVector<PlanEntry> targetTypeBlock(int level, int typeId);
    QVector<PlanEntry> ultimateTreeList();
    // Unfinished plans of levels 1 to level except habits, in path order.
    QVector<PlanEntry> treeList(int level, const QString &context);
    // The first `limit` unfinished plans of a period level (all of them for a negative limit),
    // least advanced first, then by year, type and date.
    QVector<PeriodPlan> periodPlans(int level, int limit = -1);
    // The plan with every plan below it, in path order; finished plans and habits included.
    QVector<PlanEntry> subtree(int planId);

    // Reads for editing.
    bool newPlanId(int &id, const QString &context);
    bool readParent(int planId, int &parentId, QString &path, const QString &context);
    bool readPath(int planId, QString &path, const QString &context);
    bool readDetails(int level, int planId, PlanDetails &details, const QString &context);
    bool targetTypeLabels(QStringList &labels);

    // Writes.
    // The plan and its subtree: the rows whose path is the plan's own path or begins with it and
    // "-". The ultimate level names the prefix by the id, the others look the path up.
    bool deleteSubtree(int level, int planId, const QString &context);
    bool renamePlan(int planId, const QString &name, const QString &context);
    bool updateGoal(int planId, const QString &name, int parentId, const QDate &startDate, double pace,
                    const QString &context);
    // A start date that names no day (periodText gives what was typed) is refused before the
    // statement is sent, with the statement in its failure message.
    bool updatePeriodPlan(int planId, const QString &name, int parentId, const QDate &startDate,
                          const QString &periodText, double pace, const QString &problem, const QString &solution,
                          const QString &profit, const QString &method, const QString &context);
    // Rewrites the paths of a plan (segment under oldParentPath) and all its descendants to lie
    // under newParentPath. Runs inside the caller's transaction.
    bool movePaths(const QString &oldParentPath, const QString &newParentPath, const QString &segment,
                   const QString &context);
    bool insertGoal(const NewPlan &plan, const QString &context);
    bool insertPeriodPlan(const NewPlan &plan, const QString &context);

    static QString invalidSpanText();

    // The parent list of the editor through the third connection, opened for this one query.
    // Fails silently: the list then keeps its previous rows.
    bool parentList(int parentLevel, int typeId, bool excludeHabits, QueryTable &table);
    // The refills of the parent list: every level down to level, or level itself.
    bool parentListRefill(int level, bool allLevels, int typeId, QueryTable &table);

private:
    bool open(Recordset &rs, const QString &sql, const QVariantList &values, const QString &context);
    bool execute(const QString &sql, const QVariantList &values, const QString &context);
    bool refuse(const QString &sql, const QVariantList &values, const QString &context, const QString &error);
    bool queryThird(const QString &sql, const QVariantList &values, QueryTable &table);

    Database &database_;
    Notifier &notifier_;
    const Clock &clock_;
};
