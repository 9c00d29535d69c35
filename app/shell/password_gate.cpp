#include "shell/password_gate.h"

#include "store/database.h"
#include "common/notifier.h"
#include "store/password_hash.h"
#include "store/system_parameters.h"

namespace {

const QString kSelectValue = QStringLiteral("select val from tb_sys where code=?");
const QString kUpdateValue = QStringLiteral("update tb_sys set val=? where code=?");
const QString kDamagedPassword = QStringLiteral("用户密码已损坏，无法验证密码");

} // namespace

bool PasswordGate::protectionOn()
{
    Recordset rs(database_.dataConnection);
    if (!rs.open(kSelectValue, {ParameterCode::PasswordProtection})) {
        notifier_.message(openFailureText(QStringLiteral("PUB程序集.记录集2.打开失败。获取用户密码,查系统参数密码保护。["),
                                          rs.statement(), rs.errorText()));
        return true;
    }
    QString value;
    rs.readText(0, value);
    rs.close();
    // Only a flag that says "off" opens the way: a missing row, a null or any other text keeps
    // the gate shut.
    return value != QLatin1String("0");
}

std::optional<QString> PasswordGate::storedPassword()
{
    Recordset rs(database_.dataConnection);
    if (!rs.open(kSelectValue, {ParameterCode::UserPassword})) {
        notifier_.message(openFailureText(QStringLiteral("PUB程序集.记录集2.打开失败。获取用户密码,查系统参数用户密码。["),
                                          rs.statement(), rs.errorText()));
        return std::nullopt;
    }
    // A missing row and a null read as empty text, which no entry matches.
    QString value;
    rs.readText(0, value);
    rs.close();
    if (passwordForm(value) == PasswordForm::Damaged)
        notifier_.message(kDamagedPassword);
    return value;
}

bool PasswordGate::check(const QString &entered)
{
    const std::optional<QString> stored = storedPassword();
    if (!stored || !passwordMatches(*stored, entered))
        return false;
    // An old plain password or an older, weaker hash is replaced now that the password is known.
    if (needsRehash(*stored))
        store(entered, false);
    return true;
}

bool PasswordGate::setProtection(bool on)
{
    Connection &connection = database_.systemConnection;
    if (!connection.execute(kUpdateValue, {on ? QStringLiteral("1") : QStringLiteral("0"),
                                           ParameterCode::PasswordProtection})) {
        notifier_.message(executeFailureText(QStringLiteral("数据库连接1._选择框启用密码保护_被单击.更新系统参数代码密码保护["),
                                             connection.lastStatement(), connection.errorText()));
        return false;
    }
    return true;
}

bool PasswordGate::store(const QString &password, bool reportFailure)
{
    const QString hash = hashPassword(password);
    if (hash.isEmpty())
        return false;
    Connection &connection = database_.systemConnection;
    if (connection.execute(kUpdateValue, {hash, ParameterCode::UserPassword}))
        return true;
    if (reportFailure) {
        // The statement is shown without the stored hash.
        QString statement = connection.lastStatement();
        statement.replace(hash, QStringLiteral("******"));
        notifier_.message(executeFailureText(QStringLiteral("选项窗口程序集.数据库连接1.保存新用户密码["), statement,
                                             connection.errorText()));
    }
    return false;
}

PasswordGate::Change PasswordGate::changePassword(const QString &oldPassword, const QString &newPassword)
{
    const std::optional<QString> stored = storedPassword();
    if (!stored || !passwordMatches(*stored, oldPassword))
        return Change::WrongOldPassword;
    if (!store(newPassword, true)) {
        notifier_.message(QStringLiteral("新用户密码保存失败！"));
        return Change::Failed;
    }
    notifier_.message(QStringLiteral("新用户密码保存成功！"));
    return Change::Saved;
}
