/*
 * Reads and writes the habit rows of tb_plan (those with target type kHabitType) through the
 * database's data connection, binding every value as a statement parameter. slotHabits and
 * monthHabits read one month's habits, for the diary's slots and for the habit grid. markDay
 * rewrites one character of a habit's execution record, updateHabit changes its names and
 * settings, and insertHabit adds a row under the next plan id. A failed statement comes back as a
 * StoreFailure carrying the statement and the connection's error text. After a successful write,
 * markDay and insertHabit always announce a change on the database feed, and updateHabit does so
 * only when a row changed.
 */
#include "habits/habit_store.h"

#include "common/clock.h"
#include "habits/habit_rules.h"
#include "store/database.h"
#include "store/plan_ids.h"
#include "store/sync_schema.h"

#include <QLoggingCategory>

// The debug lines of markDay and insertHabit go to this category. Its default level is QtInfoMsg,
// so they stay silent unless debug output for "vintrel.habits" is switched on.
Q_LOGGING_CATEGORY(lcHabits, "vintrel.habits", QtInfoMsg)

StoreResult<QVector<HabitEntry>> HabitStore::slotHabits(const QDate &monthFirst)
{
    // One explicit order, shared by the pick list and save day's unmarking, so that unticking
    // a slot always unmarks the habit that was ticked there.
    Recordset rs(database_.dataConnection);
    // Start date must equal the bound day text, so only habits that start on the month's first day
    // fill a slot.
    if (!rs.open(QStringLiteral("select planid,planname from tb_plan where targettypeid=? and startdate=?"
                                " order by planid"),
                 {kHabitType, dayText(monthFirst)})) {
        // Nothing is read after a failed open: the caller gets the failure in place of a list.
        return StoreFailure::open(QStringLiteral("_启动窗口.记录集2.打开失败。初始化选择列表框习惯.查当月习惯。["),
                                  rs.statement(), database_.dataConnection.errorText());
    }
    QVector<HabitEntry> entries;
    // The loop stops at kHabitsPerMonth entries even when more rows match. With four habits
    // starting on the 1st, the one with the highest planid is never offered.
    for (; !rs.atEnd() && entries.size() < kHabitsPerMonth; rs.next()) {
        HabitEntry entry;
        rs.readInt(0, entry.planId);
        rs.readText(1, entry.name);
        entries.append(entry);
    }
    rs.close();
    return entries;
}

StoreResult<QVector<HabitRow>> HabitStore::monthHabits(const QString &monthText)
{
    // An unparseable month text gives an invalid date, which skips the query below and reports a
    // failure.
    const QDate first = HabitRules::monthFirstDay(monthText);
    Recordset rs(database_.dataConnection);
    const QString sql = QStringLiteral(
        "select startdate,plancontent,planname,cast(pace*100 as integer),method,profit,problem,planid,uid from tb_plan"
        " where targettypeid=? and startdate>=? and startdate<? order by startdate desc,planid");
    // The range is half open, from the first of the month to the first of the next. For April it
    // keeps every start date from 1 April to 30 April, not only the 1st as slotHabits does.
    if (!first.isValid() || !rs.open(sql, {kHabitType, dayText(first), dayText(first.addMonths(1))})) {
        return StoreFailure::open(QStringLiteral("记录集2.打开失败。习惯养成初始化。["),
                                  first.isValid() ? rs.statement() : sql, database_.dataConnection.errorText());
    }
    QVector<HabitRow> rows;
    for (; !rs.atEnd(); rs.next()) {
        HabitRow row;
        QString start;
        rs.readText(0, start);
        // The start date is stored as text and turned back into a QDate here. The column indexes
        // below follow the select list's order.
        row.startDate = dayFromText(start);
        rs.readText(1, row.oldHabit);
        rs.readText(2, row.newHabit);
        rs.readText(4, row.record);
        rs.readText(5, row.reward);
        rs.readText(6, row.penalty);
        rs.readInt(7, row.planId);
        rs.readText(8, row.uid);
        rows.append(row);
    }
    rs.close();
    return rows;
}

StoreStatus HabitStore::markDay(int planId, int day, bool executed, int slot)
{
    // These asserts check only in debug builds. In a release build an out-of-range day goes
    // straight into the substr positions.
    Q_ASSERT(day >= 1 && day <= 31);
    Q_ASSERT(slot >= 1 && slot <= kHabitsPerMonth);
    // The record is padded or cut to its 93 characters before the day is replaced, so an old
    // record of another length never shifts the days after the mark.
    Connection &connection = database_.dataConnection;
    // Only a habit's record: never the method of a goal that has the id.
    const QString sql = QStringLiteral("update tb_plan set method=substr(substr(ifnull(method,'')||?1,1,93),1,?2-1)||?3"
                                       "||substr(substr(ifnull(method,'')||?1,1,93),?2+1) where planid=?4"
                                       " and targettypeid=?5");
    // ?1 (the empty record) is used twice. The old record is padded with it and cut to 93
    // characters, then rebuilt around position ?2. For example, marking day 5 as executed keeps
    // characters 1 to 4, puts "1" at position 5 and keeps characters 6 to 93, so the record keeps
    // its length.
    if (!connection.execute(sql, {HabitRules::emptyRecord(), day, executed ? QStringLiteral("1") : QStringLiteral("0"),
                                  planId, kHabitType})) {
        return StoreFailure::execute(QStringLiteral("数据库连接2.更新习惯") + QString::number(slot) +
                                         QStringLiteral("执行情况.执行SQL失败["),
                                     connection.lastStatement(), connection.errorText());
    }
    // The change is announced whenever the statement ran, even if no habit row had this planId.
    database_.feed().announce(DataChanges::ofPlans());
    qCDebug(lcHabits) << "habit" << planId << "day" << day << (executed ? "executed" : "not executed");
    return storeDone();
}

StoreResult<bool> HabitStore::updateHabit(int planId, const QString &uid, const QString &newHabit,
                                          const QString &oldHabit, const QString &reward, const QString &penalty)
{
    // Each of the four texts is checked before any SQL runs, and the first message overLongText
    // returns becomes a plain failure.
    if (const std::optional<QString> tooLong = overLongText({newHabit, oldHabit, reward, penalty}))
        return StoreFailure::plain(*tooLong);
    Connection &connection = database_.dataConnection;
    if (!connection.execute(QStringLiteral("update tb_plan set planname=?, plancontent=?, problem=?, profit=?"
                                           " where planid=? and uid=? and targettypeid=?"),
                            {newHabit, oldHabit, penalty, reward, planId, uid, kHabitType})) {
        return StoreFailure::execute(QStringLiteral("数据库连接2._高表习惯_结束编辑.更新失败["),
                                     connection.lastStatement(), connection.errorText());
    }
    // changes() counts the rows this update touched. A habit deleted or renumbered since the page
    // loaded matches nothing, which gives false and no announcement.
    const bool changed = connection.changes() > 0;
    if (changed)
        database_.feed().announce(DataChanges::ofPlans());
    return changed;
}

StoreResult<int> HabitStore::insertHabit(const QDate &monthFirst, const QString &newHabit, const QString &oldHabit,
                                         const QString &reward, const QString &penalty, const QString &uid)
{
    if (const std::optional<QString> tooLong = overLongText({newHabit, oldHabit, reward, penalty}))
        return StoreFailure::plain(*tooLong);
    Recordset rs(database_.dataConnection);
    // The next free plan id comes from a single-value query, read from column 0 of its first row.
    if (!rs.open(nextPlanIdSql())) {
        return StoreFailure::open(QStringLiteral("记录集2.打开失败。_高表习惯_结束编辑.取新计划序号失败。["),
                                  rs.statement(), database_.dataConnection.errorText());
    }
    int id = 0;
    rs.readInt(0, id);
    rs.close();
    // A zero or negative id, which includes the 0 left when nothing was read, falls back to 1.
    if (id <= 0)
        id = 1;

    Connection &connection = database_.dataConnection;
    const QString sql = QStringLiteral(
        "insert into tb_plan(planid,planname,plancontent,timetypeid,targettypeid,pid,path,startdate,state,pace,"
        "problem,solution,opertime,profit,method,uid) values(?,?,?,0,?,0,?,?,'正常',0,?,'',?,?,?,?)");
    // The path is "0-" plus the id's path segment, the execution record starts as the empty
    // record, and opertime is the clock's current time. An empty uid is bound as a null QVariant
    // rather than an empty string.
    if (!connection.execute(sql, {id, newHabit, oldHabit, kHabitType,
                                  QString(QStringLiteral("0-") + HabitRules::pathSegment(id)), dayText(monthFirst),
                                  penalty, timeText(clock_.now()), reward, HabitRules::emptyRecord(),
                                  uid.isEmpty() ? QVariant() : QVariant(uid)})) {
        return StoreFailure::execute(QStringLiteral("数据库连接2._高表习惯_结束编辑.插入失败["),
                                     connection.lastStatement(), connection.errorText());
    }
    // A new row announces its habit month, whereas markDay and updateHabit announce plans in
    // general.
    database_.feed().announce(DataChanges::habitMonth(monthFirst));
    qCDebug(lcHabits) << "new habit" << id << "starting" << monthFirst;
    return id;
}
