#pragma once

// A small database whose report figures are worked out by hand, for the store and window tests.
// The day is Sunday 15 June 2025; the 15th is not ticked yet.
//
// Habits (id, name, month, days done):
//   101 早起 May 2025 1-31, 102 早起 June 2025 1-14  -> run of 45 days across the border, best 45,
//       strength 1 - 2^(-45/14) = 89 %, June 14 of 14 days
//   103 读书 June 2025 1, 2, 4, 5, 6              -> run 0 (the 7th to the 14th missed), best 3,
//       June 5 of 14 days = 36 %
//   104 冥想 April 2025 1-30                       -> not a habit of June
//   105 跑步 June 2025, an empty record            -> 0, 0, 0 %, 0 of 14 days
// Diary: 18 items on 2025-06-10, 3 items and a blank one on 2025-06-11, 22 items on 2024-12-31.
// Plans (level, area, state, progress, start):
//   201 month 事业 完成 1.0 2025-05-03, 202 month 事业 正常 0.5 2025-06-02,
//   203 week 事业 正常 1.0 2025-06-09, 204 week 学习成长 完成 0.8 2025-06-10,
//   205 week 学习成长 取消 0.2 2025-06-03, 206 ultimate 健康休闲 正常 0.3 2024-01-01
//   -> all levels: 事业 finished 2, open 1, progress 83 %; 学习成长 finished 1, cancelled 1, 50 %;
//      健康休闲 open 1, 30 %; the week of 9 June: 2 week plans finished; May 2025: 1 month plan.
#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVector>

#include <utility>

namespace InsightFixture {

inline QDateTime now()
{
    return QDateTime(QDate(2025, 6, 15), QTime(8, 0));
}

inline QString doneDays(std::initializer_list<std::pair<int, int>> spans)
{
    QString record(93, QLatin1Char('0'));
    for (const auto &[from, to] : spans) {
        for (int day = from; day <= to; ++day)
            record[day - 1] = QLatin1Char('1');
    }
    return record;
}

inline QString diaryText(const QString &day, int item)
{
    return QStringLiteral("第%1项 %2").arg(item).arg(day);
}

inline QVector<std::pair<QString, QVariantList>> statements()
{
    QVector<std::pair<QString, QVariantList>> rows;
    const QString plan = QStringLiteral(
        "insert into tb_plan (planid,planname,plancontent,timetypeid,targettypeid,pid,path,startdate,state,pace,"
        "problem,solution,profit,method,opertime) values (?,?,'',?,?,0,?,?,?,?,'','','',?,'2025-01-01 00:00:00')");
    const auto habit = [&](int id, const QString &name, const QString &start, const QString &record) {
        rows.append(
            {plan, {id, name, 0, 100, QStringLiteral("0-%1").arg(id), start, QStringLiteral("正常"), 0.0, record}});
    };
    habit(101, QStringLiteral("早起"), QStringLiteral("2025-05-01"), doneDays({{1, 31}}));
    habit(102, QStringLiteral("早起"), QStringLiteral("2025-06-01"), doneDays({{1, 14}}));
    habit(103, QStringLiteral("读书"), QStringLiteral("2025-06-01"), doneDays({{1, 2}, {4, 6}}));
    habit(104, QStringLiteral("冥想"), QStringLiteral("2025-04-01"), doneDays({{1, 30}}));
    habit(105, QStringLiteral("跑步"), QStringLiteral("2025-06-01"), QString());

    const auto goal = [&](int id, int level, int area, const QString &state, double pace, const QString &start) {
        rows.append({plan,
                     {id, QStringLiteral("计划%1").arg(id), level, area, QStringLiteral("0-%1").arg(id), start, state,
                      pace, QString()}});
    };
    goal(201, 7, 1, QStringLiteral("完成"), 1.0, QStringLiteral("2025-05-03"));
    goal(202, 7, 1, QStringLiteral("正常"), 0.5, QStringLiteral("2025-06-02"));
    goal(203, 8, 1, QStringLiteral("正常"), 1.0, QStringLiteral("2025-06-09"));
    goal(204, 8, 4, QStringLiteral("完成"), 0.8, QStringLiteral("2025-06-10"));
    goal(205, 8, 4, QStringLiteral("取消"), 0.2, QStringLiteral("2025-06-03"));
    goal(206, 1, 6, QStringLiteral("正常"), 0.3, QStringLiteral("2024-01-01"));

    const QString diary =
        QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values (?,?,?,'2025-01-01 00:00:00')");
    const auto items = [&](const QString &day, int count) {
        for (int item = 1; item <= count; ++item)
            rows.append({diary, {day, item, diaryText(day, item)}});
    };
    items(QStringLiteral("2025-06-10"), 18);
    items(QStringLiteral("2025-06-11"), 3);
    rows.append({diary, {QStringLiteral("2025-06-11"), 4, QStringLiteral("  ")}});
    items(QStringLiteral("2024-12-31"), 22);
    return rows;
}

} // namespace InsightFixture
