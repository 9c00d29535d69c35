#include "shell/password_gate.h"

#include "store/database.h"
#include "store/password_hash.h"
#include "store/system_parameters.h"

namespace {

const QString kSelectValue = QStringLiteral("select val from tb_sys where code=?");
const QString kUpdateValue = QStringLiteral("update tb_sys set val=? where code=?");
const QString kDamagedPassword = QStringLiteral("用户密码已损坏，无法验证密码");

} // namespace

StoreResult<bool> PasswordGate::protectionOn()
{
    Recordset rs(database_.dataConnection);
    if (!rs.open(kSelectValue, {ParameterCode::PasswordProtection})) {
        return StoreFailure::open(QStringLiteral("PUB程序集.记录集2.打开失败。获取用户密码,查系统参数密码保护。["),
                                  rs.statement(), rs.errorText());
    }
    QString value;
    rs.readText(0, value);
    rs.close();
    // Only a flag that says "off" opens the way: a missing row, a null or any other text keeps
    // the gate shut.
    return value != QLatin1String("0");
}

StoreResult<QString> PasswordGate::storedPassword()
{
    Recordset rs(database_.dataConnection);
    if (!rs.open(kSelectValue, {ParameterCode::UserPassword})) {
        return StoreFailure::open(QStringLiteral("PUB程序集.记录集2.打开失败。获取用户密码,查系统参数用户密码。["),
                                  rs.statement(), rs.errorText());
    }
    // A missing row and a null read as empty text, which is damage: no entry matches it.
    QString value;
    rs.readText(0, value);
    rs.close();
    if (passwordForm(value) == PasswordForm::Damaged)
        return StoreFailure::plain(kDamagedPassword);
    return value;
}

StoreResult<bool> PasswordGate::check(const QString &entered)
{
    const StoreResult<QString> stored = storedPassword();
    if (!stored)
        return stored.failure();
    if (!passwordMatches(*stored, entered))
        return false;
    // An old plain password or an older, weaker hash is replaced now that the password is known;
    // should that fail, the old one still opens next time, so nobody is told.
    if (needsRehash(*stored))
        (void)store(entered);
    return true;
}

StoreStatus PasswordGate::setProtection(bool on)
{
    Connection &connection = database_.systemConnection;
    if (!connection.execute(kUpdateValue,
                            {on ? QStringLiteral("1") : QStringLiteral("0"), ParameterCode::PasswordProtection})) {
        return StoreFailure::execute(QStringLiteral("数据库连接1._选择框启用密码保护_被单击.更新系统参数代码密码保护["),
                                     connection.lastStatement(), connection.errorText());
    }
    return storeDone();
}

StoreStatus PasswordGate::store(const QString &password)
{
    const QString hash = hashPassword(password);
    if (hash.isEmpty())
        return StoreFailure::plain(QString());
    Connection &connection = database_.systemConnection;
    if (connection.execute(kUpdateValue, {hash, ParameterCode::UserPassword}))
        return storeDone();
    // The statement is shown without the stored hash.
    QString statement = connection.lastStatement();
    statement.replace(hash, QStringLiteral("******"));
    return StoreFailure::execute(QStringLiteral("选项窗口程序集.数据库连接1.保存新用户密码["), statement,
                                 connection.errorText());
}

PasswordGate::ChangeOutcome PasswordGate::changePassword(const QString &oldPassword, const QString &newPassword)
{
    const StoreResult<QString> stored = storedPassword();
    if (!stored)
        return {Change::WrongOldPassword, stored.failure()};
    if (!passwordMatches(*stored, oldPassword))
        return {Change::WrongOldPassword, std::nullopt};
    const StoreStatus saved = store(newPassword);
    if (!saved) {
        // A hash that could not be made has nothing to say beyond the outcome's own message.
        const bool said = !saved.failure().text().isEmpty();
        return {Change::Failed, said ? std::optional<StoreFailure>(saved.failure()) : std::nullopt};
    }
    return {Change::Saved, std::nullopt};
}
