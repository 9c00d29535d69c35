/*
 * Starts a program as a child process with the headless variables set, waits for it within a time
 * limit, and returns its exit code, output and timing in a ProgramRun.
 */
#include "support/run_program.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>

QStringList ProgramRun::lines(const QString &kind) const
{
    const QString prefix = kind + QStringLiteral(": ");
    QStringList found;
    // Example: with kind "message", the line "message: Saved" yields "Saved"; other lines are
    // skipped.
    for (const QString &line : standardError.split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            found.append(line.mid(prefix.size()));
    }
    return found;
}

ProgramRun runProgram(const QString &program, const QString &workingDirectory, const QProcessEnvironment &extra,
                      int timeoutMs, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VINTREL_AUTO_ANSWER"), QStringLiteral("1"));
    // The extra variables are inserted last, so a test can override either headless switch.
    environment.insert(extra);

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    // Standard input is empty, so a program that reads it gets end of file instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    ProgramRun run;
    // A program that never starts leaves finished false and exit code -1, with the start error in
    // standardError.
    if (!process.waitForStarted(10000)) {
        run.standardError = process.errorString();
        return run;
    }
    run.finished = process.waitForFinished(timeoutMs);
    run.endedAtMs = QDateTime::currentMSecsSinceEpoch();
    // A run past the time-out is killed, and the output it wrote so far is still collected.
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.elapsedMs = timer.elapsed();
    // A crash or a kill reports -1 instead of an exit code.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    run.standardError = QString::fromUtf8(process.readAllStandardError());
    return run;
}
