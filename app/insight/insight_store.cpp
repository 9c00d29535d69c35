/*
 * Reads the three kinds of rows the growth report counts from the database's data connection and
 * turns them into plain InsightRules values. Each reader opens one query and, on failure, returns
 * a StoreFailure carrying the statement and the connection's error text. Otherwise it fills a
 * vector row by row before closing the recordset. load calls the habit, diary and plan readers in
 * that order and returns the first failure, so rows already read are discarded when a later query
 * fails.
 */
#include "insight/insight_store.h"

#include "common/clock.h"
#include "store/database.h"

#include <QHash>
#include <QLoggingCategory>

// The category logs at info and above by default, so the counts that load logs appear only when
// debug output of this category is enabled.
Q_LOGGING_CATEGORY(lcInsight, "vintrel.insight", QtInfoMsg)

namespace {

// The targettypeid value whose tb_plan rows are read as habit months.
constexpr int kHabitType = 100;

} // namespace

StoreResult<QVector<InsightRules::HabitMonth>> InsightStore::habitMonths()
{
    Recordset rs(database_.dataConnection);
    // The rows are ordered by start date and then planid, so rows of one name and month keep a
    // stable order in the series built from them.
    if (!rs.open(QStringLiteral("select planname,startdate,method from tb_plan where targettypeid=?"
                                " order by startdate,planid"),
                 {kHabitType})) {
        return StoreFailure::open(QStringLiteral("记录集2.打开失败。成长报告.查习惯。["), rs.statement(),
                                  database_.dataConnection.errorText());
    }
    QVector<InsightRules::HabitMonth> rows;
    rows.reserve(rs.recordCount());
    for (; !rs.atEnd(); rs.next()) {
        InsightRules::HabitMonth row;
        QString start;
        rs.readText(0, row.name);
        rs.readText(1, start);
        rs.readText(2, row.record);
        // The month is moved to its 1st; a date that does not parse stays invalid and the row is
        // kept for habitSeries to skip.
        row.monthFirst = dayFromText(start);
        if (row.monthFirst.isValid())
            row.monthFirst = QDate(row.monthFirst.year(), row.monthFirst.month(), 1);
        rows.append(row);
    }
    rs.close();
    return rows;
}

StoreResult<QVector<InsightRules::DayCount>> InsightStore::diaryDays()
{
    // The day index alone answers the count of items per day; the few blank items (the start
    // removes them) come from the index of blank rows and are taken off.
    Recordset all(database_.dataConnection);
    // Only items 1 to kDiaryItems are counted per day; the blank rows subtracted later must lie in
    // the same range to match these counts.
    if (!all.open(QStringLiteral("select cjrjdate,count(*) from tb_cjrj where dataid between 1 and ?"
                                 " group by cjrjdate order by cjrjdate"),
                  {InsightRules::kDiaryItems})) {
        return StoreFailure::open(QStringLiteral("记录集2.打开失败。成长报告.查晨间日记。["), all.statement(),
                                  database_.dataConnection.errorText());
    }
    QVector<InsightRules::DayCount> days;
    days.reserve(all.recordCount());
    QHash<QString, int> indexOfDay;
    for (; !all.atEnd(); all.next()) {
        QString day;
        InsightRules::DayCount count;
        all.readText(0, day);
        all.readInt(1, count.items);
        count.day = dayFromText(day);
        if (!count.day.isValid())
            continue;
        // The key is the day text as stored, so blank rows match only by the same text; days whose
        // text does not parse are neither counted nor matched.
        indexOfDay.insert(day, static_cast<int>(days.size()));
        days.append(count);
    }
    all.close();

    // Exactly the condition of the index of blank rows, so that only those rows are read.
    Recordset blank(database_.dataConnection);
    if (!blank.open(QStringLiteral("select cjrjdate,dataid from tb_cjrj where trim(data)=''"))) {
        return StoreFailure::open(QStringLiteral("记录集2.打开失败。成长报告.查空白日记。["), blank.statement(),
                                  database_.dataConnection.errorText());
    }
    for (; !blank.atEnd(); blank.next()) {
        QString day;
        int item = 0;
        blank.readText(0, day);
        blank.readInt(1, item);
        const auto it = indexOfDay.constFind(day);
        // A blank row is taken off only when its item is in the counted range and its day was
        // counted.
        if (item >= 1 && item <= InsightRules::kDiaryItems && it != indexOfDay.constEnd())
            --days[*it].items;
    }
    blank.close();
    // Days whose counted items are all blank drop to 0 and are removed, so the list holds only
    // days with written items.
    days.removeIf([](const InsightRules::DayCount &day) { return day.items <= 0; });
    return days;
}

StoreResult<QVector<InsightRules::PlanFact>> InsightStore::plans()
{
    // Every column is in ix_plan_area: the plans' texts (most of the table) are never read.
    Recordset rs(database_.dataConnection);
    // The level and area limits match the ranges goalCounts accepts, and planid<>0 leaves out the
    // row with planid 0.
    if (!rs.open(QStringLiteral("select timetypeid,targettypeid,state,pace,startdate from tb_plan"
                                " where timetypeid between 1 and ? and targettypeid between 1 and ? and planid<>0"),
                 {InsightRules::kLevels, InsightRules::kAreas})) {
        return StoreFailure::open(QStringLiteral("记录集2.打开失败。成长报告.查目标。["), rs.statement(),
                                  database_.dataConnection.errorText());
    }
    QVector<InsightRules::PlanFact> plans;
    plans.reserve(rs.recordCount());
    for (; !rs.atEnd(); rs.next()) {
        InsightRules::PlanFact plan;
        QString start;
        rs.readInt(0, plan.level);
        rs.readInt(1, plan.area);
        rs.readText(2, plan.state);
        rs.readDouble(3, plan.pace);
        rs.readText(4, start);
        // An unparsable start date stays invalid; the per-week and per-month counts skip such
        // plans, while goalCounts still counts them.
        plan.start = dayFromText(start);
        plans.append(plan);
    }
    rs.close();
    return plans;
}

StoreResult<InsightData> InsightStore::load()
{
    InsightData data;
    auto habits = habitMonths();
    if (!habits)
        return habits.failure();
    data.habits = std::move(habits).value();
    auto days = diaryDays();
    if (!days)
        return days.failure();
    data.diaryDays = std::move(days).value();
    auto plans = this->plans();
    if (!plans)
        return plans.failure();
    data.plans = std::move(plans).value();
    qCDebug(lcInsight) << data.habits.size() << "habit rows," << data.diaryDays.size() << "diary days,"
                       << data.plans.size() << "plans";
    return data;
}
