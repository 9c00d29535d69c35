#pragma once

#include <QString>

class DatabaseKey;

// Writes a new encrypted database at path from the schema text. An existing file at path is
// replaced only once the new one is complete.
bool createDatabaseFromSchema(const QString &path, const DatabaseKey &key, const QString &schemaSql,
                              QString *error = nullptr);
