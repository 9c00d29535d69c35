/*
 * Handles the auto-start check box by announcing the change and then registering or removing the
 * log-on entry. The choice is written to the system parameters table only when that step succeeds.
 */
#include "shell/autostart_switch.h"

#include "common/notifier.h"
#include "platform/autostart.h"
#include "store/database.h"
#include "store/system_parameters.h"

void switchAutoStart(bool ticked, const QString &programPath, AutoStartEntry &entry, Database &database,
                     Notifier &notifier)
{
    if (ticked) {
        // The message comes first, whatever the registration's outcome.
        notifier.message(QStringLiteral("选中开机启动项! 开机将启动!重启计算机即可"));
        if (!entry.enable(programPath)) {
            notifier.message(QStringLiteral("数据库连接1._选择框自动启动_被单击.写注册项失败"));
            return;
        }
    } else {
        notifier.message(QStringLiteral("关闭开机启动项!重启计算机即可"));
        // A failed removal returns without a message and leaves the stored choice unchanged.
        if (!entry.disable())
            return;
    }
    // Only reached when registration or removal succeeded.
    reported(storeAutoStartChoice(database, ticked), notifier);
}

StoreStatus storeAutoStartChoice(Database &database, bool on)
{
    Connection &connection = database.systemConnection;
    if (!connection.execute(QStringLiteral("update tb_sys set val=? where code=?"),
                            {on ? QStringLiteral("1") : QStringLiteral("0"), ParameterCode::AutoStart})) {
        return StoreFailure::execute(QStringLiteral("数据库连接1._选择框自动启动_被单击.更新系统参数代码自动启动["),
                                     connection.lastStatement(), connection.errorText());
    }
    return storeDone();
}
