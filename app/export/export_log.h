#pragma once

#include <QLoggingCategory>

// Trace output of the exports: what was written where, and how far.
Q_DECLARE_LOGGING_CATEGORY(lcExport)
