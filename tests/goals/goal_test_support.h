#pragma once

#include "support/database_fixture.h"

#include <ostream>

// Readable QString values in failure output.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Writes a plan row straight into the database, the way the grids would have.
inline void addPlan(DatabaseTest &test, Database &db, int id, const QString &name, int level, int type, int parent,
                    const QString &path, const QString &start = QStringLiteral("2026-01-05"), double pace = 0,
                    const QString &state = QStringLiteral("正常"))
{
    (void)test;
    EXPECT_TRUE(db.dataConnection.execute(
        QStringLiteral(
            "insert into tb_plan(planid,planname,plancontent,timetypeid,targettypeid,pid,path,startdate,"
            "state,pace,problem,solution,profit,method,opertime) values(?,?,?,?,?,?,?,?,?,?,'','','','','')"),
        {id, name, name, level, type, parent, path, start, state, pace}))
        << db.dataConnection.errorText().toStdString();
}
