#pragma once

#include "store/store_result.h"

class AutoStartEntry;
class Database;
class Notifier;
class QString;

// The click on the options window's check box `选择框自动启动`: tells the user what happens,
// registers or removes the start at log-on for programPath, and remembers the choice in system
// parameter 03 through the first shared connection. A failed registration leaves the parameter
// as it was.
void switchAutoStart(bool ticked, const QString &programPath, AutoStartEntry &entry, Database &database,
                     Notifier &notifier);

// Remembers the choice in system parameter 03 through the first shared connection.
StoreStatus storeAutoStartChoice(Database &database, bool on);
