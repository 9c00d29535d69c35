#pragma once

#include <QLoggingCategory>

// Trace output of backing up and restoring: each step and why one was refused.
Q_DECLARE_LOGGING_CATEGORY(lcBackup)
