#pragma once

#include <QString>

// Each program works in its own folder, so a start at log-on or from any other current
// directory still finds data/ and the companion programs.
void enterProgramFolder();

// The file name of a companion program on this platform ("update" -> "update.exe" on Windows).
QString programFileName(const QString &baseName);
