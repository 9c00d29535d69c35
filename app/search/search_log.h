#pragma once

#include <QLoggingCategory>

// Trace output of the search: the batches as they are read.
Q_DECLARE_LOGGING_CATEGORY(lcSearch)
