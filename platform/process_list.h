#pragma once

#include <QList>
#include <QString>

struct RunningProcess {
    qint64 pid = 0;
    QString name; // executable file name without folder
    QString path; // full executable path where the system tells it, else empty
};

// The processes running on this machine that the current user may see.
QList<RunningProcess> runningProcesses();

// How many running copies of this very program file there are, this one included: same file
// name and, where the system tells the path, the same executable file.
int runningCopiesOfThisProgram();
