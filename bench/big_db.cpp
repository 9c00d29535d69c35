/*
 * Builds a large, realistic test database. Generator draws years of goals, period plans, habits
 * and diary days from a seeded random engine and holds them in memory, then writes them in one
 * transaction. makeBigDatabase keeps the order that matters: create the file from the schema,
 * generate, write through a private connection that closes before the next step, then open the
 * file as the program does, run the start-up upgrade and the habit target-type step, set two
 * system parameters and checkpoint the write-ahead log. Goals, plans and habits draw ids from one
 * counter in calendar order. The first SQL error or notifier message ends the build and becomes
 * *error.
 */
#include "bench/big_db.h"

#include "common/clock.h"
#include "common/notifier.h"
#include "goals/goal_model.h"
#include "habits/habit_rules.h"
#include "store/database.h"
#include "store/maintenance.h"
#include "store/schema_builder.h"
#include "store/system_parameters.h"

#include <QVector>
#include <algorithm>
#include <cmath>
#include <random>

namespace {

// Messages during generation are failures of the generator itself: keep the first one.
class CollectingNotifier : public Notifier
{
public:
    // Only the first text is kept; makeBigDatabase reports it when openShared or upgradeDatabase
    // returns false.
    void message(const QString &text, Icon, const QString &) override
    {
        if (first.isEmpty())
            first = text;
    }
    // Every question is answered yes, so no step of the upgrade waits for a user.
    bool question(const QString &, const QString &) override { return true; }
    void balloon(const QString &, const QString &, QWidget *, std::optional<QPoint>) override {}
    QString first;
};

// Pinned to one moment and handed to the habit upgrade, so its result does not depend on when the
// build runs.
class FixedClock : public Clock
{
public:
    explicit FixedClock(QDateTime now) : now_(std::move(now)) {}
    QDateTime now() const override { return now_; }

private:
    QDateTime now_;
};

// The lists that names and texts are drawn from. pick calls uniform(0, size - 1), so each list
// must stay non-empty.
const QStringList kPhrases = {
    QStringLiteral("早上六点起床跑步五公里"),
    QStringLiteral("和客户沟通了下季度的合同细节"),
    QStringLiteral("读完《高效能人士的七个习惯》第三章"),
    QStringLiteral("整理了项目文档并提交评审"),
    QStringLiteral("给父母打电话问候身体情况"),
    QStringLiteral("复盘上周的工作计划完成情况"),
    QStringLiteral("学习英语单词五十个"),
    QStringLiteral("午饭后散步二十分钟"),
    QStringLiteral("完成年度预算表的初稿"),
    QStringLiteral("参加部门例会并汇报进度"),
    QStringLiteral("晚上陪孩子做作业"),
    QStringLiteral("记账并核对信用卡账单"),
    QStringLiteral("调整基金定投比例"),
    QStringLiteral("拜访老朋友，聊了很多往事"),
    QStringLiteral("准备周末家庭聚会的菜单"),
    QStringLiteral("修复了线上系统的两个缺陷"),
    QStringLiteral("写了一篇关于时间管理的读书笔记"),
    QStringLiteral("练习书法半小时"),
    QStringLiteral("早餐吃了燕麦和鸡蛋，少油少盐"),
    QStringLiteral("睡前冥想十五分钟"),
    QStringLiteral("与同事讨论新产品的需求"),
    QStringLiteral("整理书房，扔掉不用的杂物"),
    QStringLiteral("报名参加了城市马拉松"),
    QStringLiteral("研究了一只长期持有的股票"),
    QStringLiteral("给团队成员写了绩效反馈"),
    QStringLiteral("阅读行业报告两小时"),
    QStringLiteral("晚饭后和爱人一起散步"),
    QStringLiteral("检查了车辆保养记录"),
    QStringLiteral("制定下个月的学习计划"),
    QStringLiteral("帮邻居搬了家具"),
};
const QStringList kGoalWords = {
    QStringLiteral("事业发展"), QStringLiteral("财务自由"), QStringLiteral("家庭和睦"), QStringLiteral("持续学习"),
    QStringLiteral("人脉拓展"), QStringLiteral("身体健康"), QStringLiteral("技术精进"), QStringLiteral("管理能力"),
    QStringLiteral("投资理财"), QStringLiteral("亲子陪伴"), QStringLiteral("阅读写作"), QStringLiteral("跑步健身"),
};
const QStringList kHabitNames = {
    QStringLiteral("早起"),   QStringLiteral("晨跑"),     QStringLiteral("每天阅读"),     QStringLiteral("记账"),
    QStringLiteral("冥想"),   QStringLiteral("少喝咖啡"), QStringLiteral("十一点前睡觉"), QStringLiteral("背单词"),
    QStringLiteral("写日记"), QStringLiteral("不玩手机"), QStringLiteral("喝八杯水"),     QStringLiteral("俯卧撑"),
};
// The trailing empty string lets some habits have no old habit; their content column is then
// written empty.
const QStringList kOldHabits = {
    QStringLiteral("赖床"), QStringLiteral("熬夜"), QStringLiteral("刷手机"), QStringLiteral("乱花钱"), QString(),
};
const QStringList kWeather = {QStringLiteral("晴"), QStringLiteral("多云"),     QStringLiteral("小雨"),
                              QStringLiteral("阴"), QStringLiteral("晴转多云"), QStringLiteral("雪")};
const QStringList kMood = {QStringLiteral("愉快"),   QStringLiteral("平静"), QStringLiteral("充实"),
                           QStringLiteral("有点累"), QStringLiteral("兴奋"), QStringLiteral("焦虑")};

// The whole user in memory first, in the order the user made it, so that ids follow the
// calendar (goals, plans and habits share one id sequence); written in one transaction after.
class Generator
{
public:
    // options_ is held by reference, so the options must outlive the generator. With the same seed
    // and the same standard library, each run produces the same data.
    explicit Generator(const BigDatabaseOptions &options) : options_(options), random_(options.seed) {}

    void generate();
    bool write(Connection &db, QString &error);
    BigDatabaseSummary summary;

private:
    // One tb_plan row. parent and path hold plan ids, not indexes into plans_.
    struct Plan {
        int id = 0;
        int level = 0;
        int type = 0;
        int parent = 0;
        QString path;
        QString name;
        QDate start;
        QDate periodEnd; // invalid for an ultimate goal, which never ends
        QString state;
        // Progress from 0 to 1; decideFate rounds it down to hundredths.
        double pace = 0;
        QString problem, solution, profit, method;
        QDateTime created;
    };
    // record starts as HabitRules::emptyRecord and gains a mark for each day that addDiaryDay
    // ticks; write puts it in the method column.
    struct Habit {
        int id = 0;
        QDate month;
        QString name, oldName, reward, penalty;
        QString record;
        QDateTime created;
    };
    // item is the dataid column of tb_cjrj; all rows of one day share the same written time.
    struct DiaryRow {
        QDate day;
        int item = 0;
        QString text;
        QDateTime written;
    };

    // Both bounds are inclusive, so uniform(1, 100) has 100 outcomes and the thresholds below read
    // as percentages.
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    double real(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
    const QString &pick(const QStringList &list) { return list.at(uniform(0, static_cast<int>(list.size()) - 1)); }
    // One phrase, or, with even odds, two phrases joined by a Chinese comma.
    QString sentence() { return pick(kPhrases) + (chance(0.5) ? QStringLiteral("，") + pick(kPhrases) : QString()); }
    QString lines(int low, int high, bool numbered);

    // A parentIndex of -2 (the default) asks addPlan to choose a parent; -1 places the plan under
    // the root.
    void addPlan(int level, const QDate &day, const QDate &periodEnd, int parentIndex = -2);
    void decideFate(Plan &plan);
    void addHabits(const QDate &monthFirst);
    void addDiaryDay(const QDate &day);

    const BigDatabaseOptions &options_;
    std::mt19937 random_;
    int nextId_ = 1;
    QVector<Plan> plans_;
    QVector<QVector<int>> byLevel_ = QVector<QVector<int>>(9); // indexes into plans_, in creation order
    QVector<Habit> habits_;
    int monthHabitsBegin_ = 0; // the current month's habits are habits_[monthHabitsBegin_...]
    QVector<DiaryRow> diary_;
};

// Joins between low and high sentences with CRLF, the line break the diary texts use. Numbered
// lines get a running prefix, so lines(2, 2, true) gives lines that start with 1、 and 2、.
QString Generator::lines(int low, int high, bool numbered)
{
    QStringList out;
    const int count = uniform(low, high);
    for (int i = 1; i <= count; ++i)
        out << (numbered ? QString::number(i) + QStringLiteral("、") : QString()) + sentence();
    return out.join(QStringLiteral("\r\n"));
}

void Generator::addPlan(int level, const QDate &day, const QDate &periodEnd, int parentIndex)
{
    // Ids 107, 207 ... 1007 go to ten-year goals beside goal 7, so that paths such as 0-01-07,
    // 0-01-107 and 0-01-1007 share a parent and a prefix.
    if (parentIndex == -2 && nextId_ > 100 && nextId_ <= 1007 && nextId_ % 100 == 7 && plans_.size() > 6 &&
        plans_.at(6).id == 7) {
        // Finds the index of goal 7's parent. When goal 7 hangs under the root (parent 0), find_if
        // returns end, the index equals plans_.size(), and the extra goal goes to the root as
        // well.
        const int parentOf7 = static_cast<int>(
            std::find_if(plans_.cbegin(), plans_.cend(), [&](const Plan &p) { return p.id == plans_.at(6).parent; }) -
            plans_.cbegin());
        // The nested call passes a real index or -1, never -2, so it cannot recurse again. It
        // takes the id ending in 07, and the plan that was asked for gets the next id.
        addPlan(2, day, day.addYears(10).addDays(-1), parentOf7 < plans_.size() ? parentOf7 : -1);
    }
    Plan plan;
    plan.id = nextId_++;
    plan.level = level;
    // A parent one level up, mostly among the latest ones (the current period's); a few plans
    // hang directly under the root.
    if (parentIndex == -2 && level > 1 && !chance(0.04)) {
        // The parent comes from the newest plans one level up: the last 1000 for goals of levels 2
        // to 4, and the last 25 for plans of level 5 and below. With 14 month plans a month, a
        // week plan therefore lands under a month plan of roughly the last two months.
        const QVector<int> &candidates = byLevel_[level - 1];
        if (!candidates.isEmpty()) {
            const int recent = std::min<int>(static_cast<int>(candidates.size()), level <= 4 ? 1000 : 25);
            // The draw counts back from the newest candidate; recent is at least 1 because
            // candidates is not empty.
            parentIndex = candidates.at(candidates.size() - 1 - uniform(0, recent - 1));
        }
    }
    // A -2 left unresolved (level 1, the 4% chance, or no candidates yet) becomes the root.
    if (parentIndex < 0)
        parentIndex = -1;
    if (parentIndex >= 0) {
        const Plan &parent = plans_.at(parentIndex);
        plan.parent = parent.id;
        // A child takes its parent's type, so a whole branch shares one target type; root plans
        // draw a type from 1 to 6.
        plan.type = parent.type;
        plan.path = goals::newPlanPath(parent.path, plan.id);
    } else {
        plan.type = uniform(1, 6);
        plan.path = goals::newPlanPath(QString(), plan.id);
    }
    plan.name = pick(kGoalWords) + QStringLiteral("：") + pick(kPhrases);
    plan.start = day;
    plan.periodEnd = periodEnd;
    // The creation time falls on the start day, between 07:00:00 and 22:59:59.
    plan.created = QDateTime(day, QTime(uniform(7, 22), uniform(0, 59), uniform(0, 59)));
    // Only level 5 and below get a method and, each with even odds, a problem, a solution and a
    // profit.
    if (level >= 5) {
        plan.method = lines(1, 4, true);
        if (chance(0.5))
            plan.problem = lines(1, 3, false);
        if (chance(0.5))
            plan.solution = lines(1, 3, false);
        if (chance(0.5))
            plan.profit = lines(1, 2, false);
    }
    decideFate(plan);
    plans_.append(plan);
    // Stores the index that was just appended, so later plans one level down can pick this plan as
    // a parent.
    byLevel_[level].append(static_cast<int>(plans_.size()) - 1);
}

void Generator::decideFate(Plan &plan)
{
    plan.state = QStringLiteral("正常");
    // A plan without a period end, an ultimate goal, is never over.
    const bool over = plan.periodEnd.isValid() && plan.periodEnd < options_.lastDay;
    if (!over) {
        // Still running: some progress made.
        plan.pace = std::floor(real(0, 0.8) * 100) / 100;
        return;
    }
    // Out of 100 plans that are over: 78 reach pace 1, and 60% of those are set to 完成; 10 are set
    // to 取消 with partial pace; the other 12 stay 正常 with partial pace.
    const int roll = uniform(1, 100);
    if (roll <= 78) {
        plan.pace = 1;
        if (chance(0.6))
            plan.state = QStringLiteral("完成");
    } else if (roll <= 88) {
        plan.state = QStringLiteral("取消");
        plan.pace = std::floor(real(0, 0.6) * 100) / 100;
    } else {
        // Forgotten: left open long after its period.
        plan.pace = std::floor(real(0, 0.9) * 100) / 100;
    }
}

void Generator::addHabits(const QDate &monthFirst)
{
    // Starts a new month block, so addDiaryDay sees only this month's habits.
    monthHabitsBegin_ = static_cast<int>(habits_.size());
    const int roll = uniform(1, 100);
    // One habit with a 20% chance, two with 30% and three with 50%; addDiaryDay has exactly three
    // habit slots.
    const int count = roll <= 20 ? 1 : roll <= 50 ? 2 : 3;
    for (int k = 0; k < count; ++k) {
        Habit habit;
        habit.id = nextId_++;
        habit.month = monthFirst;
        habit.name = pick(kHabitNames);
        habit.oldName = pick(kOldHabits);
        habit.reward = QStringLiteral("7@#看一场电影@#21@#买一本好书");
        habit.penalty = QStringLiteral("3@#做五十个俯卧撑@#10@#捐款一百元");
        habit.record = HabitRules::emptyRecord();
        habit.created = QDateTime(monthFirst, QTime(uniform(7, 9), uniform(0, 59)));
        habits_.append(habit);
    }
}

void Generator::addDiaryDay(const QDate &day)
{
    // 85% of days are full. On the other days, every item except today's plan (dataid 5) is
    // dropped with even odds, and an empty text is never written.
    const bool full = chance(0.85);
    const QDateTime written(day, QTime(uniform(6, 8), uniform(0, 59), uniform(0, 59)));
    auto item = [&](int dataId, const QString &text) {
        // A partly filled day keeps its plan and about half of the rest.
        if (text.isEmpty() || (!full && dataId != 5 && chance(0.5)))
            return;
        diary_.append({day, dataId, text, written});
    };
    // Today's plan: one task a line, the done ones marked "OK".
    QStringList tasks;
    const int taskCount = uniform(4, 9);
    for (int i = 1; i <= taskCount; ++i)
        tasks << QString::number(i) + QStringLiteral("、") + sentence() +
                     (chance(0.6) ? QStringLiteral(" OK") : QString());
    // The calls draw from the engine in this order, and so do the drops inside item. Reordering
    // them changes every later value of the run, even with the same seed.
    item(1, lines(3, 3, true));
    item(2, lines(1, 2, false));
    item(3, lines(1, 3, false));
    // uniform(0, 50000) / 100.0 gives amounts from 0 to 500 with two decimals; for example, 12345
    // gives 123.45.
    item(17, QString::number(uniform(0, 50000) / 100.0));
    item(18, QString::number(uniform(0, 80000) / 100.0));
    item(4, lines(1, 2, false));
    item(5, tasks.join(QStringLiteral("\r\n")));
    item(6, pick(kWeather));
    item(7, pick(kMood));
    item(8, chance(0.1) ? pick(kPhrases) : QStringLiteral("无"));
    // The minute is padded to two digits, so hour 6 and minute 5 give 6:05.
    item(9, QStringLiteral("%1:%2").arg(uniform(5, 7)).arg(uniform(0, 59), 2, 10, QLatin1Char('0')));
    item(10, QStringLiteral("%1:%2").arg(uniform(22, 23)).arg(uniform(0, 59), 2, 10, QLatin1Char('0')));
    // The habit slots: the month's habits in id order, each ticked on most days.
    const int names[3] = {11, 19, 21};
    const int states[3] = {12, 20, 22};
    // Stops at the month's habit count, so a month with one habit fills only items 11 and 12.
    for (int k = 0; k < 3 && monthHabitsBegin_ + k < habits_.size(); ++k) {
        Habit &habit = habits_[monthHabitsBegin_ + k];
        item(names[k], QString::number(habit.id) + QLatin1Char('.') + habit.name);
        if (chance(0.7)) {
            // The record is marked before item decides whether the state row is kept.
            habit.record = HabitRules::markDay(habit.record, day.day(), QLatin1Char('1'));
            item(states[k], QStringLiteral("已执行"));
        }
    }
    item(13, lines(2, 4, true));
    item(14, lines(1, 3, false));
    item(15, lines(2, 5, true));
    item(16, lines(5, 5, true));
}

void Generator::generate()
{
    const QDate last = options_.lastDay;
    // The span holds exactly `years` years and ends on lastDay; for example, lastDay 2025-06-15
    // with 10 years gives a first day of 2015-06-16.
    const QDate first = last.addYears(-options_.years).addDays(1);
    const double weeks = first.daysTo(last) / 7.0;
    // The goals are few: most set at the start, some more every year. The period plans come
    // every year, quarter and month, and the rest of the plans as week plans.
    const int initialGoals[5] = {0, 6, 8, 10, 12};
    // Indexed by levels 1 to 4, with index 0 unused. Ultimate goals never end; levels 2, 3 and 4
    // last 10, 5 and 3 years.
    const double goalsPerYear[5] = {0, 0.5, 1, 3, 7};
    const int goalYears[5] = {0, 0, 10, 5, 3};
    const int perYear = 22, perQuarter = 18, perMonth = 14;
    double planned = 0;
    for (int level = 1; level <= 4; ++level)
        planned += initialGoals[level] + goalsPerYear[level] * options_.years;
    planned += (perYear + perQuarter * 4 + perMonth * 12) * options_.years;
    // The plans left after the goals and period plans are spread over the weeks. For example, 10
    // years give 36 initial goals, 115 yearly goals and 2620 period plans, 2771 in all; with 20000
    // plans requested over about 521.6 weeks, that leaves about 33 week plans a week. The rate is
    // never below one.
    const double perWeek = std::max(1.0, (options_.plans - planned) / weeks);

    for (int level = 1; level <= 4; ++level) {
        for (int i = 0; i < initialGoals[level]; ++i)
            addPlan(level, first, level == 1 ? QDate() : first.addYears(goalYears[level]).addDays(-1));
    }
    // Carries the fraction over from week to week: at 2.5 plans a week, weeks alternate between 2
    // and 3 plans.
    double weekCredit = 0;
    int away = 0;
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        // The first day gets its habits even in the middle of a month, so every diary day has a
        // month block.
        if (day.day() == 1 || day == first)
            addHabits(QDate(day.year(), day.month(), 1));
        if (day.dayOfYear() == 1 || day == first) {
            for (int i = 0; i < perYear; ++i)
                addPlan(5, day.addDays(uniform(0, 6)), QDate(day.year(), 12, 31));
            for (int level = 1; level <= 4; ++level) {
                const double expected = goalsPerYear[level];
                // A fractional expectation becomes a yearly draw: 0.5 means one goal with even
                // odds, and 7 means exactly seven.
                const int count = static_cast<int>(expected) + (chance(expected - static_cast<int>(expected)) ? 1 : 0);
                for (int i = 0; i < count; ++i)
                    addPlan(level, day, level == 1 ? QDate() : day.addYears(goalYears[level]).addDays(-1));
            }
        }
        // (month - 1) % 3 == 0 selects January, April, July and October.
        if (day.day() == 1 && (day.month() - 1) % 3 == 0) {
            for (int i = 0; i < perQuarter; ++i)
                addPlan(6, day.addDays(uniform(0, 4)), day.addMonths(3).addDays(-1));
        }
        if (day.day() == 1) {
            for (int i = 0; i < perMonth; ++i)
                addPlan(7, day.addDays(uniform(0, 3)), day.addMonths(1).addDays(-1));
        }
        // Week plans start on Monday or Tuesday and end on the Sunday six days after that Monday.
        if (day.dayOfWeek() == 1) {
            for (weekCredit += perWeek; weekCredit >= 1; weekCredit -= 1)
                addPlan(8, day.addDays(uniform(0, 1)), day.addDays(6));
        }
        // Some days stay empty: a missed morning now and then, and a week or so away.
        if (away > 0) {
            --away;
            continue;
        }
        // The day that starts an absence is skipped too, so an absence covers 3 to 10 days. Plans
        // and habits were added above, so they keep their calendar while the diary stays empty.
        if (chance(0.003)) {
            away = uniform(2, 9);
            continue;
        }
        if (chance(0.04))
            continue;
        ++summary.diaryDays;
        addDiaryDay(day);
    }
    summary.plans = static_cast<int>(plans_.size());
    summary.habits = static_cast<int>(habits_.size());
    summary.diaryRows = static_cast<int>(diary_.size());
    // nextId_ is one past the last id handed out.
    summary.maxPlanId = nextId_ - 1;
}

bool Generator::write(Connection &db, QString &error)
{
    // On failure, error gets the connection's message followed by the statement that failed.
    auto exec = [&](const QString &sql, const QVariantList &values) {
        if (db.execute(sql, values))
            return true;
        error = db.errorText() + QStringLiteral(" in ") + db.lastStatement();
        return false;
    };
    // All rows go in through one Transaction. The first failed statement returns before commit is
    // reached.
    Transaction transaction(db);
    const QString planInsert = QStringLiteral(
        "insert into tb_plan (planid,planname,plancontent,timetypeid,targettypeid,pid,path,startdate,state,pace,"
        "problem,solution,profit,method,opertime) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    const QString warnInsert =
        QStringLiteral("insert into tb_warn (PLANID,WARNMSG,CLOCKSWITCH,SMSSWITCH,timerange,nodtime,oprtime)"
                       " values(?,null,null,null,null,null,?)");
    // The hourly check has registered every plan; open ones are due again within days, a few
    // are due now, finished ones stopped moving after their last reminder.
    const QDateTime now(options_.lastDay.addDays(1), QTime(8, 0));
    // Plans at pace 1 are due at 09:00 two days after their start. Of the rest, 3% are overdue by
    // 1 minute to 3 days, and the others fall due 1 minute to 10 days after now. These draws
    // continue the engine's stream from generate.
    auto reminderTime = [&](double pace, const QDate &start) {
        if (pace >= 1)
            return timeText(QDateTime(start.addDays(2), QTime(9, 0)));
        if (chance(0.03))
            return timeText(now.addSecs(-uniform(60, 3 * 86400)));
        return timeText(now.addSecs(uniform(60, 10 * 86400)));
    };
    for (const Plan &plan : std::as_const(plans_)) {
        // plancontent repeats the name, and timetypeid takes the level.
        if (!exec(planInsert, {plan.id, plan.name, plan.name, plan.level, plan.type, plan.parent, plan.path,
                               dayText(plan.start), plan.state, plan.pace, plan.problem, plan.solution, plan.profit,
                               plan.method, timeText(plan.created)}) ||
            !exec(warnInsert, {plan.id, reminderTime(plan.pace, plan.start)}))
            return false;
    }
    for (const Habit &habit : std::as_const(habits_)) {
        // Habits are tb_plan rows too, with level 0, target type 100, parent 0 and a path of 0-
        // plus their segment. The old habit goes in plancontent, the penalty in problem, the
        // reward in profit and the day record in method.
        if (!exec(planInsert, {habit.id, habit.name, habit.oldName, 0, 100, 0,
                               QString(QStringLiteral("0-") + HabitRules::pathSegment(habit.id)), dayText(habit.month),
                               QStringLiteral("正常"), 0.0, habit.penalty, QString(), habit.reward, habit.record,
                               timeText(habit.created)}) ||
            !exec(warnInsert, {habit.id, reminderTime(0, habit.month)}))
            return false;
    }
    // Counted, not queried: one tb_warn row was inserted for each plan and each habit above.
    summary.reminders = summary.plans + summary.habits;
    for (const DiaryRow &row : std::as_const(diary_)) {
        if (!exec(QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values(?,?,?,?)"),
                  {dayText(row.day), row.item, row.text, timeText(row.written)}))
            return false;
    }
    // A failed commit reports the connection's error text.
    if (!transaction.commit()) {
        error = db.errorText();
        return false;
    }
    return true;
}

} // namespace

bool makeBigDatabase(const QString &path, const QString &passphrase, const QString &schemaSql,
                     const BigDatabaseOptions &options, BigDatabaseSummary *summary, QString *error)
{
    QString failure;
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const DatabaseKey key(passphrase);
    // The file and its tables exist before anything is generated or written.
    if (!createDatabaseFromSchema(path, key, schemaSql, &failure))
        return fail(failure);

    Generator generator(options);
    generator.generate();
    {
        // The block closes this connection before the Database below opens the same file.
        Connection connection(QStringLiteral("make_big_db"));
        if (!connection.connect(path, key))
            return fail(connection.errorText());
        if (!generator.write(connection, failure))
            return fail(failure);
    }

    // The start-up upgrade adds tb_sys with every parameter and the habit target type; then a few
    // parameters get the values a user who shares the diary would have.
    CollectingNotifier notifier;
    // Pinned to 07:00 on the last diary day.
    const FixedClock clock(QDateTime(options.lastDay, QTime(7, 0)));
    Database database(path, key);
    if (!database.openShared(notifier) || !upgradeDatabase(database, notifier))
        return fail(QStringLiteral("upgrade: ") + notifier.first);
    if (const StoreStatus habits = ensureHabitTargetType(database, clock); !habits)
        return fail(QStringLiteral("upgrade: ") + habits.failure().text());
    SystemParameters parameters(database);
    // The parameters are written in turn, and the first failure stops the build.
    for (const auto &[code, value] : {std::pair{ParameterCode::ContentList, QStringLiteral("1|1|1|1|1|0|1|1|1|1|0")},
                                      std::pair{ParameterCode::ShareId, QStringLiteral("37059182912180240")}}) {
        if (const StoreStatus written = parameters.write(code, value, QString()); !written)
            return fail(QStringLiteral("parameters: ") + written.failure().text());
    }
    // Move everything out of the write-ahead log so the file alone is the database.
    database.systemConnection.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    // The connections are closed before success is reported, so the caller can copy or open the
    // file right away.
    database.closeAll(notifier);
    // The summary is copied only on success; write has already filled in its reminders count.
    if (summary)
        *summary = generator.summary;
    return true;
}
