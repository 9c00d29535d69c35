/*
 * Keeps the program's parameters in tb_sys and defines each one's code, remark and default.
 * SystemParameters reads and updates values through the data connection and turns failures into
 * StoreFailure messages. A successful write announces a parameters change on the database feed.
 * writeFlag edits one character of a '|' separated flag list and then goes through write.
 * createParameterIfMissing reads through the system connection, inserts a missing row through the
 * upgrade connection with the definition's default, and adjusts that default for files that
 * already had parameters.
 */
#include "store/system_parameters.h"

#include "common/notifier.h"
#include "common/text_util.h"
#include "store/database.h"
#include "store/password_hash.h"

namespace {

// Shared by read and createParameterIfMissing; the single placeholder takes the parameter code.
const QString kSelectValue = QStringLiteral("select val from tb_sys where code=?");

} // namespace

const QVector<ParameterDefinition> &parameterDefinitions()
{
    // Built once on the first call and returned by reference afterwards, so every caller sees the
    // same table.
    static const QVector<ParameterDefinition> table = {
        {ParameterCode::AutoStart, QStringLiteral("是否自动启动:1是,0否"), QStringLiteral("0")},
        {ParameterCode::PasswordProtection, QStringLiteral("是否启动密码保护:1是,0否"), QStringLiteral("0")},
        {ParameterCode::UserPassword, QStringLiteral("用户密码"), QStringLiteral("morvex")},
        {ParameterCode::DiaryReminderHours, QStringLiteral("晨间日记提醒间隔(小时)"), QStringLiteral("2")},
        {ParameterCode::WeekReminderDays, QStringLiteral("周计划提醒间隔(天)"), QStringLiteral("2")},
        {ParameterCode::MonthReminderDays, QStringLiteral("月计划提醒间隔(天)"), QStringLiteral("5")},
        {ParameterCode::QuarterReminderDays, QStringLiteral("季度计划提醒间隔(天)"), QStringLiteral("10")},
        {ParameterCode::YearReminderMonths, QStringLiteral("年计划提醒间隔(月)"), QStringLiteral("1")},
        {ParameterCode::ThreeYearReminderMonths, QStringLiteral("近期目标提醒间隔(月)"), QStringLiteral("2")},
        {ParameterCode::FiveYearReminderMonths, QStringLiteral("中期目标提醒间隔(月)"), QStringLiteral("2")},
        {ParameterCode::TenYearReminderMonths, QStringLiteral("远期目标提醒间隔(月)"), QStringLiteral("8")},
        {ParameterCode::UltimateReminderYears, QStringLiteral("终极目标提醒间隔(年)"), QStringLiteral("1")},
        {ParameterCode::TencentAccessToken, QStringLiteral("腾讯AccessToken"), QStringLiteral(" ")},
        {ParameterCode::TencentOpenId, QStringLiteral("腾讯OpenId"), QStringLiteral(" ")},
        {ParameterCode::SinaAccessToken, QStringLiteral("新浪AccessToken"), QStringLiteral(" ")},
        {ParameterCode::SinaUid, QStringLiteral("新浪UId"), QStringLiteral(" ")},
        {ParameterCode::SendList, QStringLiteral("发送微博列表(1表示发送,0表示不发送):新浪|腾讯。"),
         QStringLiteral("0|0")},
        {ParameterCode::ContentList,
         QStringLiteral(
             "微博内容列表(1表示发送,0表示不发送):习惯执行|成功三事|梦想|今日计划|工作|值得改善|人际|睡眠时间|成长|健康|投资"),
         QStringLiteral("1|0|0|0|0|0|0|0|0|0|0")},
        {ParameterCode::ShareId, QStringLiteral("梦想Id"), QStringLiteral(" ")},
    };
    return table;
}

StoreResult<QString> SystemParameters::read(const QString &code)
{
    Recordset rs(database_.dataConnection);
    if (!rs.open(kSelectValue, {code})) {
        return StoreFailure::open(QStringLiteral("记录集1.打开失败。取终。["), rs.statement(),
                                  database_.dataConnection.errorText());
    }
    QString value;
    // The stored text is passed through trimSpaces before it is handed back.
    rs.readText(0, value);
    rs.close();
    return trimSpaces(value);
}

namespace {

// Parameters whose values no message may show: the access tokens and the password.
bool isSecretParameter(const QString &code)
{
    return code == ParameterCode::SinaAccessToken || code == ParameterCode::TencentAccessToken ||
           code == ParameterCode::UserPassword;
}

// The statement as executed with the value shown as '***'. The value is its first literal;
// should it not be found as one, every copy of it goes.
QString withValueHidden(const QString &statement, const QString &value)
{
    if (value.isEmpty())
        return statement;
    QString literal = value;
    // Builds the value as a SQL literal with doubled quotes, the way the expanded statement writes
    // it: O'k becomes 'O''k'.
    literal.replace(QLatin1Char('\''), QLatin1String("''"));
    literal = QLatin1Char('\'') + literal + QLatin1Char('\'');
    // Only the first literal is masked. In "update tb_sys set val='x' where code='x'" the val
    // becomes '***' and the code stays.
    const qsizetype at = statement.indexOf(literal);
    if (at >= 0)
        return statement.left(at) + QLatin1String("'***'") + statement.mid(at + literal.size());
    // Fallback when no quoted copy is found: every raw occurrence of the value is masked.
    QString shown = statement;
    return shown.replace(value, QLatin1String("***"));
}

} // namespace

StoreStatus SystemParameters::write(const QString &code, const QString &value, const QString &name)
{
    Connection &connection = database_.dataConnection;
    if (!connection.execute(QStringLiteral("update tb_sys set val=? where code=?"), {value, code})) {
        // Only the secret codes have their value masked in the statement the message shows.
        const QString statement =
            isSecretParameter(code) ? withValueHidden(connection.lastStatement(), value) : connection.lastStatement();
        return StoreFailure::execute(QStringLiteral("数据库连接1._选择框自动启动_被单击.更新系统参数") + name +
                                         QStringLiteral("失败["),
                                     statement, connection.errorText());
    }
    // Announced only after the update succeeded, so a failed write notifies no listener.
    database_.feed().announce(DataChanges::ofParameters());
    return storeDone();
}

StoreStatus SystemParameters::writeFlag(const QString &code, const QString &current, int position, QChar flag,
                                        const QString &name)
{
    Q_ASSERT(position >= 1);
    QString list = current;
    // Pads short lists so flags sit at odd positions and bars at even ones. For "1|0" with
    // position 5, the list grows to "1|0|0" and then becomes "1|0|1".
    while (list.size() < position)
        list.append(list.size() % 2 == 0 ? QLatin1Char('0') : QLatin1Char('|'));
    // When the flag is already there, it returns success with no update and no announcement.
    if (list.at(position - 1) == flag)
        return storeDone();
    list[position - 1] = flag;
    return write(code, list, name);
}

bool createParameterIfMissing(Database &database, Connection &upgrade, Notifier &notifier,
                              const ParameterDefinition &parameter, bool firstParameters)
{
    Recordset rs(database.systemConnection);
    // A failed read is shown through the notifier but still returns true, so only a failed hash or
    // insert reports false.
    if (!rs.open(kSelectValue, {parameter.code})) {
        notifier.message(
            openFailureText(QStringLiteral("记录集1.打开失败。取终") + parameter.remark + QStringLiteral("。["),
                            rs.statement(), database.systemConnection.errorText()));
        return true;
    }
    const bool present = rs.recordCount() > 0;
    rs.close();
    if (present)
        return true;
    QString value = parameter.defaultValue;
    if (!firstParameters && parameter.code == ParameterCode::UserPassword) {
        // A password lost from a file that had its parameters is damage, not a new install: the
        // default would open the gate to anyone, so the row stays missing and matches nothing.
        return true;
    }
    // A file that already had parameters gets password protection restored as "1" instead of the
    // definition's default.
    if (!firstParameters && parameter.code == ParameterCode::PasswordProtection)
        value = QStringLiteral("1");
    // The user password is never stored in the clear, its default included.
    if (parameter.code == ParameterCode::UserPassword) {
        // The stored value is the hash of the default. An empty hash means no salt could be had,
        // so nothing is inserted and false is returned.
        value = hashPassword(parameter.defaultValue);
        if (value.isEmpty()) {
            notifier.message(QStringLiteral("外部数据库,插入sys表") + parameter.remark + QStringLiteral("失败,") +
                             QStringLiteral("no random salt available"));
            return false;
        }
    }
    // The values are positional and follow tb_sys's column order: code, val, remark.
    if (!upgrade.execute(QStringLiteral("insert into tb_sys values(?,?,?)"),
                         {parameter.code, value, parameter.remark})) {
        notifier.message(QStringLiteral("外部数据库,插入sys表") + parameter.remark + QStringLiteral("失败,") +
                         upgrade.errorText());
        return false;
    }
    return true;
}
