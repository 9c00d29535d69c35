/*
 * Defines the sync logging category under the name vintrel.sync.
 */
#include "sync/sync_log.h"

Q_LOGGING_CATEGORY(lcSync, "vintrel.sync")
