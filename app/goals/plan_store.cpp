/*
 * Runs the plan table's statements for the goal grids, the tree lists and the property editor,
 * binding every value. Reads go through readRows and readFirst, which open a Recordset on the data
 * connection and turn a failed open into a StoreFailure carrying the caller's context; the period
 * grid, the parent read and the detail read step their recordsets by hand through open. Writes
 * pass through execute, which refuses over-long texts, runs the statement and on success announces
 * a plan change on the database's feed. write adds the changed-row count, so callers learn whether
 * the plan named by id and uid was still there. The editor's parent lists use the query connection
 * instead, connected for each query and closed after it.
 */
#include "goals/plan_store.h"

#include "common/clock.h"
#include "goals/goal_model.h"
#include "store/database.h"
#include "store/plan_ids.h"
#include "store/sync_schema.h"

namespace {

// The block words of the grid fills' failure contexts, by target type 1 to 6.
QString blockWord(int typeId)
{
    // Type 1 takes the first word and type 6 the last, through the index typeId - 1; any other id
    // gives an empty string, and the failure context then has no block word.
    static const char16_t *const words[] = {u"事业", u"财富", u"家庭", u"学习", u"人际", u"健康"};
    return typeId >= 1 && typeId <= 6 ? QString::fromUtf16(words[typeId - 1]) : QString();
}

// These three readers return one column of the current row. The result starts as an empty string,
// 0 or 0.0, so a read that stores nothing gives that default.
QString text(const Recordset &rs, int column)
{
    QString value;
    rs.readText(column, value);
    return value;
}

int number(const Recordset &rs, int column)
{
    int value = 0;
    rs.readInt(column, value);
    return value;
}

double fraction(const Recordset &rs, int column)
{
    double value = 0;
    rs.readDouble(column, value);
    return value;
}

// An invalid date binds as a null value rather than as text.
QVariant dayValue(const QDate &day)
{
    return day.isValid() ? QVariant(dayText(day)) : QVariant();
}

// No uid: the database makes one.
QVariant uidValue(const QString &uid)
{
    return uid.isEmpty() ? QVariant() : QVariant(uid);
}

// Every row a statement gives on the data connection, each read by `readRow` from the open
// recordset; a statement that cannot be opened gives its failure under `context`.
template <typename ReadRow>
auto readRows(Connection &connection, const QString &sql, const QVariantList &values, const QString &context,
              ReadRow readRow) -> StoreResult<QVector<decltype(readRow(std::declval<const Recordset &>()))>>
{
    // The row type is whatever readRow returns, so one template serves both PlanEntry and
    // TargetType lists.
    QVector<decltype(readRow(std::declval<const Recordset &>()))> rows;
    Recordset rs(connection);
    if (!rs.open(sql, values))
        return StoreFailure::open(context, rs.statement(), rs.errorText());
    // The loop reads row i and then calls next, so each row is read once in the statement's order;
    // with zero records the vector stays empty.
    rows.reserve(rs.recordCount());
    for (int i = 0; i < rs.recordCount(); ++i, rs.next())
        rows.append(readRow(rs));
    rs.close();
    return rows;
}

// The first row's value, read by `readValue` (which gives the type's empty value where there is
// no row).
template <typename ReadValue>
auto readFirst(Connection &connection, const QString &sql, const QVariantList &values, const QString &context,
               ReadValue readValue) -> StoreResult<decltype(readValue(std::declval<const Recordset &>()))>
{
    // Only the first row is seen, so readValue must handle an empty result itself: isCurrent tests
    // atEnd, while newPlanId and readPath take whatever the column reader returns.
    Recordset rs(connection);
    if (!rs.open(sql, values))
        return StoreFailure::open(context, rs.statement(), rs.errorText());
    auto value = readValue(rs);
    rs.close();
    return value;
}

// A plan of a tree list: id, name, path and level in the statement's first four columns.
PlanEntry treeEntry(const Recordset &rs)
{
    // typeId and uid keep their defaults here.
    return {number(rs, 0), text(rs, 1), text(rs, 2), number(rs, 3)};
}

// The shared head of both parent-list statements. Its two selected columns line up with the two
// field names that queryThird sets, and the joins add no selected column.
const QString kParentListHead =
    QStringLiteral("select a.planid as ID,a.planname as \"请选择上级计划\""
                   " from (tb_plan as a left join tb_timetype as b on a.timetypeid=b.timetypeid)"
                   " left join tb_targettype as c on a.targettypeid=c.targettypeid");

} // namespace

// Success gives nullopt, so callers can write `if (auto failure = open(...)) return *failure;` and
// go on reading the still-open recordset.
std::optional<StoreFailure> PlanStore::open(Recordset &rs, const QString &sql, const QVariantList &values,
                                            const QString &context)
{
    if (rs.open(sql, values))
        return std::nullopt;
    return StoreFailure::open(context, rs.statement(), rs.errorText());
}

StoreStatus PlanStore::execute(const QString &sql, const QVariantList &values, const QString &context)
{
    // A text the other computers could not take is not saved here either.
    if (const std::optional<QString> tooLong = overLongText(values))
        return StoreFailure::plain(*tooLong);
    Connection &conn = database_.dataConnection;
    // The change is announced after any successful statement, even one that matched no rows.
    if (conn.execute(sql, values)) {
        database_.feed().announce(DataChanges::ofPlans());
        return storeDone();
    }
    return StoreFailure::execute(context, conn.lastStatement(), conn.errorText());
}

StoreResult<bool> PlanStore::write(const QString &sql, const QVariantList &values, const QString &context)
{
    const StoreStatus done = execute(sql, values, context);
    if (!done)
        return done.failure();
    // changes() is read right after execute on the same connection, so it counts this statement's
    // rows. For example, an update whose uid no longer matches changes 0 rows and gives false.
    return database_.dataConnection.changes() > 0;
}

StoreFailure PlanStore::refusal(const QString &sql, const QVariantList &values, const QString &context,
                                const QString &error)
{
    // Nothing is run. The failure shows the statement with its values expanded into it, so the
    // message includes the period text bound where the date belongs.
    return StoreFailure::execute(context, database_.dataConnection.expand(sql, values), error);
}

QString PlanStore::invalidSpanText()
{
    return QStringLiteral("时间跨度不是有效的日期");
}

StoreResult<QVector<PlanEntry>> PlanStore::ultimateBlock(int typeId)
{
    // The family block has always been listed in path order, the others by id.
    const QString order = typeId == 3 ? QStringLiteral(" order by path") : QStringLiteral(" order by planid");
    // Each entry gets an empty path, level 1, the requested type and its uid from column 2. The
    // context is the fixed prefix, then the block word, then an opening bracket.
    return readRows(
        database_.dataConnection,
        QStringLiteral("select planid,planname,uid from tb_plan where timetypeid=1 and targettypeid=?") + order,
        {typeId},
        QStringLiteral("_启动窗口.记录集2.打开失败。终极远期目标") + blockWord(typeId) + QStringLiteral("初始化。["),
        [typeId](const Recordset &rs) { return PlanEntry{number(rs, 0), text(rs, 1), {}, 1, typeId, text(rs, 2)}; });
}

StoreResult<QVector<PlanEntry>> PlanStore::targetTypeBlock(int level, int typeId)
{
    // Unlike the ultimate block, this leaves out plans in either listed state and plans whose pace
    // has reached 1.
    return readRows(database_.dataConnection,
                    QStringLiteral("select planid,planname,uid from tb_plan where timetypeid=? and targettypeid=?"
                                   " and state not in('完成','取消') and pace<1 order by planid"),
                    {level, typeId},
                    QStringLiteral("_启动窗口.记录集2.打开失败。远期远期目标") + blockWord(typeId) +
                        QStringLiteral("初始化。["),
                    [level, typeId](const Recordset &rs) {
                        return PlanEntry{number(rs, 0), text(rs, 1), {}, level, typeId, text(rs, 2)};
                    });
}

StoreResult<QVector<PlanEntry>> PlanStore::ultimateTreeList()
{
    // All level-1 plans are listed, finished ones included; typeId and uid stay at their defaults.
    return readRows(database_.dataConnection,
                    QStringLiteral("select planid,planname,path from tb_plan where timetypeid=1 order by planid"), {},
                    QStringLiteral("_启动窗口.记录集2.打开失败。终极远期目标计划树初始化。["), [](const Recordset &rs) {
                        return PlanEntry{number(rs, 0), text(rs, 1), text(rs, 2), 1};
                    });
}

StoreResult<QVector<PlanEntry>> PlanStore::treeList(int level, const QString &context)
{
    // timetypeid<=? takes every level up to the given one. Level 4, for example, lists levels up
    // to 4 in one path-ordered list, and each entry keeps its own level from column 3.
    return readRows(database_.dataConnection,
                    QStringLiteral("select planid,planname,path,timetypeid from tb_plan where planid<>0"
                                   " and state not in('完成','取消') and timetypeid<=? and targettypeid<>?"
                                   " and pace<1 order by path"),
                    {level, goals::kHabitType}, context, treeEntry);
}

StoreResult<QVector<PeriodPlan>> PlanStore::periodPlans(int level, int limit)
{
    QVector<PeriodPlan> plans;
    // The order is that of ix_plan_period (a.targettypeid equals b.targettypeid by the join), so
    // the grid's first rows are read straight from the index and nothing beyond them.
    Recordset rs(database_.dataConnection);
    if (auto failure =
            open(rs,
                 QStringLiteral("select a.planid,a.planname,a.startdate,b.targettypeid,"
                                "cast(b.targettypeid as text)||':'||b.targetname,a.method,a.pace,a.profit,a.problem,"
                                "a.solution,a.uid from tb_plan a,tb_targettype b where a.timetypeid=?"
                                " and a.targettypeid=b.targettypeid and a.state not in('完成','取消') and a.pace<1"
                                " order by a.pace,substr(a.startdate,1,4),a.targettypeid,a.startdate,a.planid limit ?"),
                 {level, limit}, QStringLiteral("_启动窗口.记录集2.打开失败。年季月周目标初始化。[")))
        return *failure;
    // Fields are read by position, so the select list and these indexes must change together.
    for (int i = 0; i < rs.recordCount(); ++i, rs.next()) {
        PeriodPlan plan;
        plan.id = number(rs, 0);
        plan.name = text(rs, 1);
        plan.startDate = text(rs, 2);
        plan.typeId = number(rs, 3);
        plan.typeLabel = text(rs, 4);
        plan.method = text(rs, 5);
        plan.pace = fraction(rs, 6);
        plan.profit = text(rs, 7);
        plan.problem = text(rs, 8);
        plan.solution = text(rs, 9);
        plan.uid = text(rs, 10);
        plans.append(plan);
    }
    rs.close();
    return plans;
}

StoreResult<QVector<PlanEntry>> PlanStore::subtree(int planId)
{
    return readRows(database_.dataConnection,
                    QStringLiteral("select t1.planid,t1.planname,t1.path,t1.timetypeid from tb_plan as t1,tb_plan as t2"
                                   " where (t1.path=t2.path or t1.path like t2.path||'-%') and t2.planid=?"
                                   " order by t1.path"),
                    {planId}, QStringLiteral("_启动窗口.记录集2.打开失败。目标树转被编辑目标树。["), treeEntry);
}

StoreResult<int> PlanStore::newPlanId(const QString &context)
{
    return readFirst(database_.dataConnection, nextPlanIdSql(), {}, context,
                     [](const Recordset &rs) { return number(rs, 0); });
}

StoreResult<PlanParent> PlanStore::readParent(const PlanRef &plan, const QString &context)
{
    Recordset rs(database_.dataConnection);
    // The row must match both id and uid. found is false when, say, a sync has renumbered the
    // plan.
    if (auto failure = open(rs, QStringLiteral("select pid,path from tb_plan where planid=? and uid=?"),
                            {plan.id, plan.uid}, context))
        return *failure;
    PlanParent parent;
    parent.found = !rs.atEnd();
    rs.readInt(0, parent.parentId);
    rs.readText(1, parent.path);
    rs.close();
    return parent;
}

StoreResult<QString> PlanStore::readPath(int planId, const QString &context)
{
    return readFirst(database_.dataConnection, QStringLiteral("select path from tb_plan where planid=?"), {planId},
                     context, [](const Recordset &rs) { return text(rs, 0); });
}

StoreResult<PlanDetails> PlanStore::readDetails(int level, int planId, const QString &context)
{
    PlanDetails details;
    Recordset rs(database_.dataConnection);
    // This read names the plan by id alone, without a uid.
    if (auto failure = open(rs,
                            QStringLiteral("select pid,planname,targettypeid,startdate,pace,problem,solution,profit,"
                                           "method from tb_plan where planid=?"),
                            {planId}, context))
        return *failure;
    if (rs.recordCount() > 0) {
        details.found = true;
        details.parentId = number(rs, 0);
        details.name = text(rs, 1);
        details.startDate = text(rs, 3);
        // pace is stored as a fraction and turned into a whole percent by goals::wholePercent.
        details.percent = goals::wholePercent(fraction(rs, 4));
        // The goal levels show neither type nor the four texts.
        if (level >= 5) {
            // For levels below 5, typeId stays 0 and the four texts stay empty.
            details.typeId = number(rs, 2);
            details.problem = text(rs, 5);
            details.solution = text(rs, 6);
            details.profit = text(rs, 7);
            details.method = text(rs, 8);
        }
    }
    rs.close();
    return details;
}

StoreResult<QVector<TargetType>> PlanStore::targetTypes()
{
    // The label is made as the period grid's type column makes it.
    return readRows(database_.dataConnection,
                    QStringLiteral("select targettypeid,cast(targettypeid as text)||':'||targetname from tb_targettype"
                                   " order by targettypeid"),
                    {}, QStringLiteral("_启动窗口.记录集2.打开失败。初始化目标属性的目标类型选择框。["),
                    [](const Recordset &rs) {
                        return TargetType{number(rs, 0), text(rs, 1)};
                    });
}

StoreResult<bool> PlanStore::isCurrent(const PlanRef &plan)
{
    // select 1 gives one row when the plan exists, and the reader turns that into true.
    return readFirst(database_.dataConnection, QStringLiteral("select 1 from tb_plan where planid=? and uid=?"),
                     {plan.id, plan.uid}, QStringLiteral("记录集2.打开失败。查计划是否还在。["),
                     [](const Recordset &rs) { return !rs.atEnd(); });
}

StoreResult<bool> PlanStore::deleteSubtree(int level, const PlanRef &plan, const QString &context)
{
    if (level == 1) {
        // The ultimate level builds the root path from the id. The exists clause turns the whole
        // delete into a no-op when id and uid no longer match together.
        const QString path = goals::newPlanPath(QString(), plan.id);
        return write(QStringLiteral("delete from tb_plan where exists (select 1 from tb_plan where planid=? and uid=?)"
                                    " and (planid=? or path=? or path like ?)"),
                     {plan.id, plan.uid, plan.id, path, QString(path + QStringLiteral("-%"))}, context);
    }
    // Each subquery looks the path up by id and uid. When nothing matches, comparing against the
    // null path is never true, so no row changes and write gives false. The pattern path||'-%'
    // takes path "1-5-9" under "1-5" but not "1-50".
    return write(QStringLiteral("delete from tb_plan where (planid=? and uid=?)"
                                " or path=(select path from tb_plan where planid=? and uid=?)"
                                " or path like (select path from tb_plan where planid=? and uid=?)||'-%'"),
                 {plan.id, plan.uid, plan.id, plan.uid, plan.id, plan.uid}, context);
}

StoreResult<bool> PlanStore::renamePlan(const PlanRef &plan, const QString &name, const QString &context)
{
    return write(QStringLiteral("update tb_plan set planname=? where planid=? and uid=?"), {name, plan.id, plan.uid},
                 context);
}

StoreResult<bool> PlanStore::updateGoal(const PlanRef &plan, const QString &name, int parentId, const QDate &startDate,
                                        double pace, const QString &context)
{
    // An invalid start date binds as null through dayValue.
    return write(QStringLiteral("update tb_plan set planname=?,pid=?,startdate=?,pace=? where planid=? and uid=?"),
                 {name, parentId, dayValue(startDate), pace, plan.id, plan.uid}, context);
}

StoreResult<bool> PlanStore::updatePeriodPlan(const PlanRef &plan, const QString &name, int parentId,
                                              const QDate &startDate, const QString &periodText, double pace,
                                              const QString &problem, const QString &solution, const QString &profit,
                                              const QString &method, const QString &context)
{
    const QString sql = QStringLiteral("update tb_plan set planname=?,pid=?,startdate=?,pace=?,problem=?,solution=?,"
                                       "opertime=?,profit=?,method=? where planid=? and uid=?");
    // The values are built even for an invalid date, with periodText in the date's place, so the
    // refusal message shows what was typed. opertime is stamped from the clock.
    const QVariantList values{name,
                              parentId,
                              startDate.isValid() ? dayValue(startDate) : QVariant(periodText),
                              pace,
                              problem,
                              solution,
                              timeText(clock_.now()),
                              profit,
                              method,
                              plan.id,
                              plan.uid};
    // The statement is refused before it is sent, so nothing is written.
    if (!startDate.isValid())
        return refusal(sql, values, context, invalidSpanText());
    return write(sql, values, context);
}

StoreStatus PlanStore::movePaths(const QString &oldParentPath, const QString &newParentPath, const QString &segment,
                                 const QString &context)
{
    // Every matched path begins with the old parent's path, so its first occurrence is the head.
    const QString planPath = oldParentPath + QLatin1Char('-') + segment;
    return execute(
        QStringLiteral("update tb_plan set path=?||substr(path,?) where path=? or path like ?"),
        {newParentPath, static_cast<int>(oldParentPath.size()) + 1, planPath, QString(planPath + QStringLiteral("-%"))},
        context);
}

StoreStatus PlanStore::insertGoal(const NewPlan &plan, const QString &context)
{
    // The new row takes the name as its content too, state '正常', pace 0 and empty problem and
    // solution.
    return execute(QStringLiteral("insert into tb_plan(planid,planname,plancontent,timetypeid,targettypeid,pid,path,"
                                  "startdate,state,pace,problem,solution,opertime,uid)"
                                  "values(?,?,?,?,?,?,?,?,'正常',0,'','',?,?)"),
                   {plan.id, plan.name, plan.name, plan.level, plan.typeId, plan.parentId, plan.path,
                    dayValue(plan.startDate), timeText(clock_.now()), uidValue(plan.uid)},
                   context);
}

StoreStatus PlanStore::insertPeriodPlan(const NewPlan &plan, const QString &context)
{
    const QString sql = QStringLiteral("insert into tb_plan(planid,planname,plancontent,timetypeid,targettypeid,pid,"
                                       "path,startdate,state,pace,problem,solution,opertime,profit,method,uid)"
                                       "values(?,?,?,?,?,?,?,?,'正常',?,?,?,?,?,?,?)");
    const QVariantList values{
        plan.id,           plan.name,
        plan.name,         plan.level,
        plan.typeId,       plan.parentId,
        plan.path,         plan.startDate.isValid() ? dayValue(plan.startDate) : QVariant(plan.periodText),
        plan.pace,         plan.problem,
        plan.solution,     timeText(clock_.now()),
        plan.profit,       plan.method,
        uidValue(plan.uid)};
    // Like updatePeriodPlan, a date that names no day is refused with the expanded statement, and
    // nothing is inserted.
    if (!plan.startDate.isValid())
        return refusal(sql, values, context, invalidSpanText());
    return execute(sql, values, context);
}

StoreResult<QueryTable> PlanStore::queryThird(const QString &sql, const QVariantList &values)
{
    // The query connection is connected for this one statement and closed on both the failure and
    // the success path, so it stays closed between lists.
    Connection &conn = database_.queryConnection;
    Recordset rs(conn);
    if (!conn.connect(database_.path(), database_.key()) || !rs.open(sql, values)) {
        // The failure carries an empty context, unlike the data-connection reads.
        StoreFailure failure = StoreFailure::open(QString(), rs.statement(), rs.errorText());
        rs.close();
        conn.close();
        return failure;
    }
    QueryTable result;
    // The field names are fixed here, matching the two columns of kParentListHead.
    result.fields = {QStringLiteral("ID"), QStringLiteral("请选择上级计划")};
    for (int i = 0; i < rs.recordCount(); ++i, rs.next())
        result.rows.append({text(rs, 0), text(rs, 1)});
    rs.close();
    conn.close();
    return result;
}

StoreResult<QueryTable> PlanStore::parentList(int parentLevel, int typeId, bool excludeHabits)
{
    // Plans of the parent level are offered together with those of level 0.
    QString sql = kParentListHead + QStringLiteral(" where (a.timetypeid=? or a.timetypeid=0)");
    QVariantList values{parentLevel};
    if (excludeHabits) {
        sql += QStringLiteral(" and a.targettypeid not in (?)");
        values.append(goals::kHabitType);
    }
    // The type filter is left off only when habits are excluded and typeId is 0 or below.
    // excludeHabits true with typeId 0 lists every non-habit type, while excludeHabits false
    // always filters by typeId, even 0.
    if (!excludeHabits || typeId >= 1) {
        sql += QStringLiteral(" and (a.targettypeid=? or a.targettypeid=0)");
        values.append(typeId);
    }
    sql += QStringLiteral(" and pace<1 order by a.path");
    return queryThird(sql, values);
}

StoreResult<QueryTable> PlanStore::parentListRefill(int level, bool allLevels, int typeId)
{
    // With allLevels, level 4 offers every level up to 4; otherwise only level 4 itself. A typeId
    // of 0 or below adds no type filter.
    QString sql = kParentListHead +
                  (allLevels ? QStringLiteral(" where a.timetypeid<=?") : QStringLiteral(" where a.timetypeid=?"));
    QVariantList values{level};
    if (typeId > 0) {
        sql += QStringLiteral(" and (a.targettypeid=? or a.targettypeid=0)");
        values.append(typeId);
    }
    sql += QStringLiteral(" and pace<1 order by a.path");
    return queryThird(sql, values);
}
