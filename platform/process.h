#pragma once

#include <QString>

enum class ProgramPriority { Normal, Low };

// Starts a program of the programs folder (see common/programfolder.h) without waiting for it,
// in the current directory (the data folder). The window flag is a wish
// that only Windows can honour (a hidden start); elsewhere the program decides for itself. A
// companion started at low priority yields the processor to the programs the user works in.
// Returns whether the process was started; callers of the start-up ignore the answer.
bool startProgram(const QString &fileName, bool hidden, ProgramPriority priority = ProgramPriority::Normal);

// Lowers the scheduling priority of the calling thread (and of the threads it starts from now
// on): for work nobody waits for.
void lowerThisThreadPriority();
