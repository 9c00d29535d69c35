#include "reminders/reminder_check.h"

#include "common/clock.h"
#include "common/text_util.h"
#include "store/database.h"
#include "store/system_parameters.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcReminders, "vintrel.reminders", QtInfoMsg)

namespace {

struct Level {
    int level;
    const char *caption;
    const QString &code;
};

const Level kLevels[] = {
    {8, "周计划", ParameterCode::WeekReminderDays},          {7, "月计划", ParameterCode::MonthReminderDays},
    {6, "季度计划", ParameterCode::QuarterReminderDays},     {5, "年计划", ParameterCode::YearReminderMonths},
    {4, "近期目标", ParameterCode::ThreeYearReminderMonths}, {3, "中期目标", ParameterCode::FiveYearReminderMonths},
    {2, "远期目标", ParameterCode::TenYearReminderMonths},   {1, "终极目标", ParameterCode::UltimateReminderYears},
};

QString defaultOf(const QString &code)
{
    for (const ParameterDefinition &parameter : parameterDefinitions()) {
        if (parameter.code == code)
            return parameter.defaultValue;
    }
    return QStringLiteral("1");
}

} // namespace

bool ReminderCheck::hasReminders() const
{
    return completed_ && !trimSpaces(text_).isEmpty();
}

int ReminderCheck::interval(const QString &code)
{
    Recordset rs(database_.dataConnection);
    QString value;
    if (rs.open(QStringLiteral("select val from tb_sys where code=?"), {code})) {
        rs.readText(0, value);
        rs.close();
    } else {
        failures_.append(StoreFailure::open(QStringLiteral("_启动窗口.记录集2.打开失败。查询提醒间隔。["),
                                            rs.statement(), rs.errorText()));
    }
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    if (ok && number >= 1)
        return number;
    return defaultOf(code).toInt();
}

ReminderCheck::Run ReminderCheck::run()
{
    const QDateTime now = clock_.now();
    const int hour = now.time().hour();
    if (hour == lastCheckedHour_)
        return {};
    text_.clear();
    completed_ = false;
    failures_.clear();
    lastCheckedHour_ = hour;
    qCDebug(lcReminders) << "reminder check at" << now;
    // One transaction for the check, so that its writes reach the disk once instead of once per
    // level. What a failing step leaves behind is committed all the same, as it would be step by
    // step.
    Connection &connection = database_.dataConnection;
    {
        Transaction transaction(connection);
        // A failure to read today's plan or to register new plans ends this hour's check.
        if (collectDiaryPlan(now) && registerNewPlans()) {
            for (const Level &level : kLevels)
                checkLevel(level.level, QString::fromUtf8(level.caption), level.code, now);
            completed_ = true;
        }
        // An error may have rolled the transaction back already; then there is nothing to commit.
        if (transaction.isActive() && connection.inTransaction() && !transaction.commit())
            failures_.append(StoreFailure::execute(QStringLiteral("数据库连接2.执行SQL失败["),
                                                   connection.lastStatement(), connection.errorText()));
    }
    for (const StoreFailure &failure : std::as_const(failures_))
        qCDebug(lcReminders) << "reminder check failed:" << failure.text();
    Run result;
    result.ran = true;
    result.failures = std::exchange(failures_, {});
    return result;
}

bool ReminderCheck::collectDiaryPlan(const QDateTime &now)
{
    // Today's plan is shown on the hours since midnight that are a multiple of the diary interval.
    if (now.time().hour() % interval(ParameterCode::DiaryReminderHours) != 0)
        return true;
    Recordset rs(database_.dataConnection);
    if (!rs.open(QStringLiteral("select data from tb_cjrj where cjrjdate=? and dataid=?"), {dayText(now.date()), 5})) {
        failures_.append(
            StoreFailure::open(QStringLiteral("记录集2.打开失败。取未完成的计划.取当日未完成计划内容失败。["),
                               rs.statement(), rs.errorText()));
        return false;
    }
    QString plan;
    rs.readText(0, plan);
    rs.close();
    if (plan.isEmpty())
        return true;
    text_ += QStringLiteral("\r\n日计划：");
    for (const QString &line : plan.split(QStringLiteral("\r\n"))) {
        if (line.contains(QLatin1String("OK"), Qt::CaseInsensitive) || trimSpaces(line).isEmpty())
            continue;
        text_ += QStringLiteral("\r\n　　") + line;
    }
    return true;
}

bool ReminderCheck::registerNewPlans()
{
    // Every plan without a reminder row gets one, first due at its start date plus the week-plan
    // interval, whatever its level. Probing the reminder index per plan is cheaper than building
    // the list of every reminded plan first.
    const int days = interval(ParameterCode::WeekReminderDays);
    Connection &connection = database_.dataConnection;
    if (!connection.execute(
            QStringLiteral("insert into tb_warn (PLANID,WARNMSG,CLOCKSWITCH,SMSSWITCH,timerange,nodtime,oprtime) "
                           "select a.planid,null,null,null,null,null,datetime(a.startdate, ?) from tb_plan a "
                           "where not exists (select 1 from tb_warn w where w.PLANID=a.planid) and a.planid<>0"),
            {QStringLiteral("+%1 days").arg(days)})) {
        failures_.append(StoreFailure::execute(QStringLiteral("数据库连接2.执行SQL失败["), connection.lastStatement(),
                                               connection.errorText()));
        return false;
    }
    return true;
}

void ReminderCheck::checkLevel(int level, const QString &caption, const QString &code, const QDateTime &now)
{
    Q_ASSERT(level >= 1 && level <= 8);
    const QString nowText = timeText(now);
    Recordset rs(database_.dataConnection);
    // "+a.planid": ordering by the bare column would steer the planner to the level index, whose
    // entries are already in id order, and through it to every plan of the level, finished ones
    // included; this way it takes the unfinished ones alone from the level-and-progress index.
    if (rs.open(QStringLiteral("select a.planid,a.planname,a.startdate from tb_plan a,tb_warn c "
                               "where a.planid=c.planid and a.pace<1 and c.oprtime<? and a.timetypeid=? "
                               "order by +a.planid"),
                {nowText, level})) {
        if (rs.recordCount() > 0) {
            text_ += QStringLiteral("\r\n\r\n") + caption + QStringLiteral(":");
            do {
                QString id, name;
                rs.readText(0, id);
                rs.readText(1, name);
                text_ += QStringLiteral("\r\n　　") + id + QStringLiteral(".") + name;
            } while (rs.next());
        }
    } else {
        failures_.append(StoreFailure::open(
            QStringLiteral("_启动窗口.记录集2.打开失败。取计划表中的待提醒的计划.查询需要提醒的计划。["),
            rs.statement(), rs.errorText()));
    }
    rs.close();
    const int days = interval(code);
    Connection &connection = database_.dataConnection;
    if (!connection.execute(QStringLiteral("update tb_warn set oprtime=? "
                                           "where planid in (select planid from tb_plan where pace<1 and timetypeid=?) "
                                           "and oprtime<?"),
                            {timeText(now.addDays(days)), level, nowText})) {
        failures_.append(
            StoreFailure::execute(QStringLiteral("数据库连接2.执行SQL失败。取计划表中的待提醒的计划.更新操作时间。["),
                                  connection.lastStatement(), connection.errorText()));
    } else if (connection.changes() > 0) {
        database_.feed().announce(DataChanges::ofReminders());
    }
}
