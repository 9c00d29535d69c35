#pragma once

#include <QString>

// Starts a program of the current directory without waiting for it. The window flag is a wish
// that only Windows can honour (a hidden start); elsewhere the program decides for itself.
// Returns whether the process was started; callers of the start-up ignore the answer.
bool startProgram(const QString &fileName, bool hidden);
