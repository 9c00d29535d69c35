#pragma once

#include <QLoggingCategory>

// Trace output of the microblog sharing: the browser module, the posting runs.
Q_DECLARE_LOGGING_CATEGORY(lcMicroblog)
