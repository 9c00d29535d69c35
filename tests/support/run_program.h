#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ProgramRun {
    bool finished = false; // false: killed at the time-out
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
    qint64 elapsedMs = 0;
    // When the process was seen to end (milliseconds since the epoch).
    qint64 endedAtMs = 0;
    // The "message: ..." lines the program printed under VINTREL_AUTO_ANSWER=1, without the prefix.
    QStringList lines(const QString &kind) const;
};

// Runs a program to its end with the headless switches set (offscreen platform, auto answers)
// plus extra environment, from workingDirectory.
ProgramRun runProgram(const QString &program, const QString &workingDirectory, const QProcessEnvironment &extra = {},
                      int timeoutMs = 30000, const QStringList &arguments = {});
