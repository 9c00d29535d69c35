/*
 * Keeps a counter of the highest plan id ever given: a one-row table seeded once from tb_plan and
 * raised by two triggers whenever an inserted or renumbered plan goes past it. addPlanIdCounter
 * writes only when sqlite_master lacks one of the three objects, and then inside one transaction.
 */
#include "store/plan_ids.h"

#include "store/connection.h"
#include "store/recordset.h"

#include <QUuid>

namespace {

// The table must exist before its row is seeded, and the not-exists guard keeps a rerun from
// adding a second row; an empty tb_plan seeds 0, so the first id given is 1.
const char *const kStatements[] = {
    "create table if not exists tb_planlastid (lastid integer not null)",
    "insert into tb_planlastid (lastid) select ifnull(max(planid), 0) from tb_plan"
    " where not exists (select 1 from tb_planlastid)",
    "create trigger if not exists tr_planlastid_insert after insert on tb_plan"
    " when new.planid > (select lastid from tb_planlastid) begin"
    " update tb_planlastid set lastid = new.planid; end",
    "create trigger if not exists tr_planlastid_renumber after update of planid on tb_plan"
    " when new.planid > (select lastid from tb_planlastid) begin"
    " update tb_planlastid set lastid = new.planid; end",
};

} // namespace

QString nextPlanIdSql()
{
    return QStringLiteral("select lastid + 1 from tb_planlastid");
}

QString newPlanUid()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

bool addPlanIdCounter(Connection &connection)
{
    // At every start and every sync round: a read, and no write lock, when all is there.
    {
        Recordset probe(connection);
        if (probe.open(QStringLiteral("select count(*) from sqlite_master where name in"
                                      " ('tb_planlastid','tr_planlastid_insert','tr_planlastid_renumber')"))) {
            int present = 0;
            probe.readInt(0, present);
            if (present == 3)
                return true;
        }
    }
    Transaction transaction(connection);
    if (!transaction.isActive())
        return false;
    for (const char *statement : kStatements) {
        if (!connection.execute(QString::fromUtf8(statement)))
            return false;
    }
    return transaction.commit();
}
