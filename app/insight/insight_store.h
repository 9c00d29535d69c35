#pragma once

#include "insight/insight_rules.h"
#include "store/store_result.h"

#include <QVector>

class Database;

// Everything the growth report counts, as read in one go.
struct InsightData {
    // Every habit row, oldest month first.
    QVector<InsightRules::HabitMonth> habits;
    // Every diary day with the number of items written on it, oldest first.
    QVector<InsightRules::DayCount> diaryDays;
    // Every goal and plan of the eight levels in the six areas.
    QVector<InsightRules::PlanFact> plans;
};

// Reads what the growth report needs, through the second shared connection: three queries, each
// reading only the columns its figures use.
class InsightStore
{
public:
    explicit InsightStore(Database &database) : database_(database) {}

    StoreResult<QVector<InsightRules::HabitMonth>> habitMonths();
    StoreResult<QVector<InsightRules::DayCount>> diaryDays();
    StoreResult<QVector<InsightRules::PlanFact>> plans();
    // All three; the first failure stops it.
    StoreResult<InsightData> load();

private:
    Database &database_;
};
