#pragma once

#include "store/store_result.h"

#include <QString>
#include <QVector>

class Connection;
class Database;
class Notifier;

// Codes of the system parameters (rows of tb_sys), values always text.
namespace ParameterCode {
inline const QString AutoStart = QStringLiteral("03");
inline const QString PasswordProtection = QStringLiteral("04");
inline const QString UserPassword = QStringLiteral("05");
inline const QString DiaryReminderHours = QStringLiteral("06");
inline const QString WeekReminderDays = QStringLiteral("07");
inline const QString MonthReminderDays = QStringLiteral("08");
inline const QString QuarterReminderDays = QStringLiteral("09");
inline const QString YearReminderMonths = QStringLiteral("10");
inline const QString ThreeYearReminderMonths = QStringLiteral("11");
inline const QString FiveYearReminderMonths = QStringLiteral("12");
inline const QString TenYearReminderMonths = QStringLiteral("13");
inline const QString UltimateReminderYears = QStringLiteral("14");
inline const QString TencentAccessToken = QStringLiteral("15");
inline const QString TencentOpenId = QStringLiteral("16");
inline const QString SinaAccessToken = QStringLiteral("17");
inline const QString SinaUid = QStringLiteral("18");
inline const QString SendList = QStringLiteral("19");
inline const QString ContentList = QStringLiteral("20");
inline const QString ShareId = QStringLiteral("21");
} // namespace ParameterCode

struct ParameterDefinition {
    QString code;
    QString remark;
    QString defaultValue;
};

// The parameters 03 to 21 in ascending order of code, with their remarks and defaults.
const QVector<ParameterDefinition> &parameterDefinitions();

// Reads and writes system parameters through the data connection. A failure comes back in the
// shape of its message; the caller shows it.
class SystemParameters
{
public:
    explicit SystemParameters(Database &database) : database_(database) {}

    // The value trimmed of spaces at both ends; empty text for a code without a row.
    StoreResult<QString> read(const QString &code);
    // Sets the value of every row of the code. name only appears in the failure message.
    StoreStatus write(const QString &code, const QString &value, const QString &name);
    // Replaces the one character at position (from 1) of the flag list `current` (as read, or
    // empty when it could not be) and writes the list back only when it changed.
    StoreStatus writeFlag(const QString &code, const QString &current, int position, QChar flag, const QString &name);

private:
    Database &database_;
};

// Upgrade only: inserts the parameter with its default through the upgrade connection when the
// code has no row yet (a row whose value is empty text is kept as it is). Returns false when the
// insert failed and the start must stop. firstParameters says the table holds no parameters yet
// (a new install or a file from before tb_sys); otherwise a missing protection flag comes back
// as on and a missing user password is not made up.
bool createParameterIfMissing(Database &database, Connection &upgrade, Notifier &notifier,
                              const ParameterDefinition &parameter, bool firstParameters = true);
