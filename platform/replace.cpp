#include "platform/replace.h"

#include "common/textcodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace {

// The part of a file name before its last ".", or the whole name.
QString stem(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

// One argument for sh: in single quotes, a quote inside closed, escaped and reopened.
QString shellQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// A glob pattern whose fixed part is quoted: the stem may hold any character, the star must not.
QString shellGlob(const QString &prefix, const QString &suffix)
{
    return shellQuoted(prefix) + QLatin1Char('*') + shellQuoted(suffix);
}

// A name in a batch line: in double quotes, with "%" doubled so that cmd does not read it as a
// variable. Windows file names hold no double quote.
QString batchQuoted(const QString &name)
{
    QString text = name;
    text.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Only a regular file with content can be a new program; a link is never one we made.
bool isWaitingProgram(const QFileInfo &entry)
{
    return !entry.isSymLink() && entry.isFile() && entry.size() > 0;
}

bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Renames a bad entry at the waiting name out of the way under a name no script pattern
// matches ("<name>.bad", "<name>.bad2", ...). Empty when it could not be moved.
QString moveAside(const QString &name)
{
    const QDir here = QDir::current();
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString aside = name + QStringLiteral(".bad") + (attempt > 1 ? QString::number(attempt) : QString());
        if (entryExists(here.filePath(aside)))
            continue;
        return QDir().rename(here.filePath(name), here.filePath(aside)) ? aside : QString();
    }
    return {};
}

} // namespace

QString badWaitingCopyText(const HandOverResult &result)
{
    if (result.movedTo.isEmpty())
        return QStringLiteral("新版本文件%1无效,且无法移走").arg(result.waitingName);
    return QStringLiteral("新版本文件%1无效,已改名为%2").arg(result.waitingName, result.movedTo);
}

QString waitingCopyName(const QString &programFile)
{
    return stem(programFile) + QStringLiteral(".tmp");
}

QByteArray replacementBatchText(const QString &runningFile, const QString &programFile)
{
    const QString here = QStringLiteral(".\\");
    const QString program = here + programFile;
    const QStringList lines = {
        QStringLiteral("@ECHO OFF"),
        QStringLiteral("ECHO ---1---"),
        QStringLiteral("ping 127.0.0.1 -n 1"),
        QStringLiteral("ECHO ---2---"),
        QStringLiteral("Taskkill /f /im ") + batchQuoted(runningFile),
        QStringLiteral("ECHO ---3---"),
        QStringLiteral("Taskkill /f /im ") + programFile,
        QStringLiteral("ECHO ---4---"),
        QStringLiteral("ping 127.0.0.1 -n 1"),
        QStringLiteral("ECHO ---5---"),
        QStringLiteral("DEL \"") + program + QLatin1Char('"'),
        QStringLiteral("ECHO ---6---"),
        QStringLiteral("ping 127.0.0.1 -n 1"),
        QStringLiteral("ECHO ---7---"),
        QStringLiteral("REN ") + here + waitingCopyName(programFile) + QLatin1Char(' ') + programFile,
        QStringLiteral("ECHO ---8---"),
        // The pattern is built from the program's path, so it starts with ".\" twice.
        QStringLiteral("DEL \"") + here + stem(program) + QStringLiteral("*.tmp\""),
        QStringLiteral("ECHO ---9---"),
        QStringLiteral("ping 127.0.0.1 -n 1"),
        QStringLiteral("ECHO ---10---"),
        QStringLiteral("START ") + program,
        QStringLiteral("ECHO ---11---"),
        QStringLiteral("DEL %0 "),
    };
    return toGbk(lines.join(QStringLiteral("\r\n")));
}

QByteArray replacementShellText(qint64 pid, const QString &programFile)
{
    const QString program = QStringLiteral("./") + programFile;
    const QString waiting = QStringLiteral("./") + waitingCopyName(programFile);
    const QStringList lines = {
        QStringLiteral("#!/bin/sh"),
        QStringLiteral("# Replaces %1 by its waiting copy once the old program has ended.").arg(programFile),
        QStringLiteral("pid=%1").arg(pid),
        QStringLiteral("tries=0"),
        QStringLiteral("while kill -0 \"$pid\" 2>/dev/null; do"),
        QStringLiteral("  tries=$((tries + 1))"),
        QStringLiteral("  if [ \"$tries\" -gt 50 ]; then kill -9 \"$pid\" 2>/dev/null; break; fi"),
        QStringLiteral("  sleep 0.1"),
        QStringLiteral("done"),
        QStringLiteral("[ -f %1 ] || { rm -f -- \"$0\"; exit 1; }").arg(shellQuoted(waiting)),
        QStringLiteral("rm -f -- %1").arg(shellQuoted(program)),
        QStringLiteral("mv -f -- %1 %2").arg(shellQuoted(waiting), shellQuoted(program)),
        QStringLiteral("chmod +x -- %1").arg(shellQuoted(program)),
        QStringLiteral("rm -f -- %1").arg(shellGlob(QStringLiteral("./") + stem(programFile), QStringLiteral(".tmp"))),
        QStringLiteral("nohup %1 </dev/null >/dev/null 2>&1 &").arg(shellQuoted(program)),
        QStringLiteral("rm -f -- \"$0\""),
    };
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

QString replacementScriptName(const QString &baseName)
{
#ifdef Q_OS_WIN
    return baseName + QStringLiteral(".bat");
#else
    return baseName + QStringLiteral(".sh");
#endif
}

bool writeReplacementScript(const QString &scriptName, const QString &runningFile, const QString &programFile)
{
#ifdef Q_OS_WIN
    const QByteArray text = replacementBatchText(runningFile, programFile);
#else
    Q_UNUSED(runningFile);
    const QByteArray text = replacementShellText(QCoreApplication::applicationPid(), programFile);
#endif
    QFile file(QDir::current().filePath(scriptName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (file.write(text) != text.size())
        return false;
    return file.flush();
}

bool runReplacementScript(const QString &scriptName)
{
    QProcess process;
    process.setWorkingDirectory(QDir::currentPath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    process.setProgram(QStringLiteral("cmd.exe"));
    process.setArguments({QStringLiteral("/c"), scriptName});
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        arguments->flags |= 0x08000000; // CREATE_NO_WINDOW: the console stays hidden
    });
#else
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("./") + scriptName});
#endif
    return process.startDetached();
}

HandOverResult handOverToWaitingCopy(const QString &scriptBaseName, const QString &programFile,
                                     const std::function<void()> &notWritten, const ScriptRunner &run)
{
    HandOverResult result;
    result.waitingName = waitingCopyName(programFile);
    const QString scriptName = replacementScriptName(scriptBaseName);
    QFile::remove(QDir::current().filePath(scriptName));
    const QString waitingPath = QDir::current().filePath(result.waitingName);
    if (!entryExists(waitingPath))
        return result;
    if (!isWaitingProgram(QFileInfo(waitingPath))) {
        result.outcome = HandOver::BadEntry;
        result.movedTo = moveAside(result.waitingName);
        return result;
    }
    const QString runningFile = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const bool written = writeReplacementScript(scriptName, runningFile, programFile);
    if (!written && notWritten)
        notWritten();
    // Started even when writing failed: the old program ends either way and the waiting copy
    // stays for the next start to try again.
    run(scriptName);
    result.outcome = written ? HandOver::Started : HandOver::ScriptNotWritten;
    return result;
}
