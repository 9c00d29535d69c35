#include "backup/backup_log.h"

// Debug output is off unless asked for (QT_LOGGING_RULES), so a normal run stays quiet.
Q_LOGGING_CATEGORY(lcBackup, "vintrel.backup", QtInfoMsg)
