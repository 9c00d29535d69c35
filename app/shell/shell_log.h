#pragma once

#include <QLoggingCategory>

// Trace output of the main window and its windows: the options and login windows.
Q_DECLARE_LOGGING_CATEGORY(lcShell)
