#pragma once

#include <QLoggingCategory>

// Trace output of the store: failures as they are handed to the widget side.
Q_DECLARE_LOGGING_CATEGORY(lcStore)
