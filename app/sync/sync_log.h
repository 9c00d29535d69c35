#pragma once

#include <QLoggingCategory>

// Never logs a secret: the passphrase, the password and the derived key stay out of every line.
Q_DECLARE_LOGGING_CATEGORY(lcSync)
