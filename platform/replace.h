#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Self-replacement: a program that finds a waiting new copy of itself ("<name>.tmp" in its
// folder) hands over to a script that ends it, swaps the files and starts the new copy.

// The Windows batch text that replaces programFile ("Vintrel系统.exe", "update.exe") in the current
// folder by its waiting ".tmp" copy, ending runningFile (the running program's own file name,
// without folder) first. Lines end in CR LF except the last; the text is GBK. runningFile is
// whatever the program file was renamed to, so it is written in quotes (with "%" doubled, as a
// batch file reads it); the fixed names stay as they are.
QByteArray replacementBatchText(const QString &runningFile, const QString &programFile);

// The sh script that does the same on other systems: it waits for the process pid to end (and
// kills it if it lingers), replaces programFile by programFile's ".tmp" copy in the current
// folder, removes other waiting copies, starts the new program and removes itself. UTF-8 text.
QByteArray replacementShellText(qint64 pid, const QString &programFile);

// The script's file name on this system: "<baseName>.bat" on Windows, "<baseName>.sh" elsewhere
// ("更新BAT" for the main program, "update更新BAT" for the updater).
QString replacementScriptName(const QString &baseName);

// The waiting copy of a program file: its name before the last "." (or the whole name without
// one) followed by ".tmp".
QString waitingCopyName(const QString &programFile);

// Writes the script of this system for programFile into the current folder. False when the file
// could not be written.
bool writeReplacementScript(const QString &scriptName, const QString &runningFile, const QString &programFile);

// Starts the script without waiting (hidden on Windows). The script outlives the caller.
bool runReplacementScript(const QString &scriptName);

enum class HandOver {
    NothingWaiting,   // no waiting copy: go on as usual
    Started,          // the script runs; the caller must end now
    ScriptNotWritten, // the script could not be written; it was started all the same
    // Something holds the waiting name that is no program (a folder, an empty file, a link): a
    // script would stop at it and every start would end again. It was moved aside (movedTo) or,
    // when that failed, left where it is (movedTo empty); either way the caller goes on.
    BadEntry,
};

struct HandOverResult {
    HandOver outcome = HandOver::NothingWaiting;
    QString waitingName; // the waiting copy's file name
    QString movedTo;     // BadEntry: the name it now has, empty when it could not be moved
};

// What the user is told about a BadEntry result.
QString badWaitingCopyText(const HandOverResult &result);

using ScriptRunner = std::function<bool(const QString &scriptName)>;

// The start-up check of a program that can replace itself: removes a script left over from an
// earlier replacement, and when the waiting copy of programFile is in the current folder writes
// and starts the replacement script scriptBaseName (see replacementScriptName). Only a regular,
// non-empty file is taken as a waiting copy. When the script cannot be written, notWritten runs
// before the script is started (the script ends the program, so whatever the program has to say
// must be said first).
HandOverResult handOverToWaitingCopy(const QString &scriptBaseName, const QString &programFile,
                                     const std::function<void()> &notWritten = {},
                                     const ScriptRunner &run = runReplacementScript);
