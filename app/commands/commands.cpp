#include "commands/commands.h"

#include "backup/backup.h"
#include "common/clock.h"
#include "common/programfolder.h"
#include "common/settings.h"
#include "export/export_pdf.h"
#include "search/search_store.h"
#include "store/connection.h"
#include "store/database.h"
#include "sync/sync_round.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
#define VINTREL_ISATTY _isatty
#define VINTREL_FILENO _fileno
#else
#include <unistd.h>
#define VINTREL_ISATTY isatty
#define VINTREL_FILENO fileno
#endif

namespace Commands {

namespace {

constexpr int kFailed = 2;

// What every command is given: the program folder's database and the caller's own folder, which
// relative file names on the command line are read against.
struct Context {
    QStringList arguments; // without the program name
    QString databasePath;
    DatabaseKey key;
    QString callerFolder;

    // The value after option ("--to 2024-01-31"); empty when the option or its value is missing.
    QString value(const QString &option) const
    {
        const qsizetype at = arguments.indexOf(option);
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
    }
    // Every word after option up to the next option ("--search 跑步 公里"), joined by spaces.
    QString words(const QString &option) const
    {
        const qsizetype at = arguments.indexOf(option);
        QStringList words;
        for (qsizetype i = at + 1; at >= 0 && i < arguments.size() && !arguments.at(i).startsWith(QLatin1String("--"));
             ++i)
            words << arguments.at(i);
        return words.join(QLatin1Char(' '));
    }
    bool has(const QString &option) const { return arguments.contains(option); }
    QString callerPath(const QString &name) const { return QDir(callerFolder).absoluteFilePath(name); }
};

// Qt's own notes (a missing runtime folder and the like) would break the one-line answer on
// standard error; only what the command itself says goes there.
void keepQuiet(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stderr);
}

int failed(const QString &why)
{
    std::fputs((QStringLiteral("Vintrel系统: ") + why + QLatin1Char('\n')).toUtf8().constData(), stderr);
    return kFailed;
}

void printLine(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
}

// Progress goes to a person at a terminal only: a script reading standard error gets one line or
// none.
bool stderrIsTerminal()
{
    return VINTREL_ISATTY(VINTREL_FILENO(stderr)) != 0;
}

// "导出 3/12" rewritten in place on the terminal.
Export::Progress terminalProgress(const QString &what)
{
    if (!stderrIsTerminal())
        return {};
    return [what](int done, int total) {
        std::fputs((QStringLiteral("\r") + what + QStringLiteral(" %1/%2").arg(done).arg(total)).toUtf8().constData(),
                   stderr);
        if (done == total)
            std::fputs("\n", stderr);
        std::fflush(stderr);
        return true;
    };
}

// Copies a finished file to standard output as it is (a PDF too).
bool copyToStdout(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        const QByteArray block = file.read(1 << 16);
        if (block.isEmpty() || std::fwrite(block.constData(), 1, block.size(), stdout) != size_t(block.size()))
            return false;
    }
    return std::fflush(stdout) == 0;
}

// --search TEXT: one result a line, its place, item word and snippet separated by tabs.
int search(const Context &context)
{
    // Several words without quotes are one search, as in the window's box.
    const QStringList words = SearchRules::queryWords(context.words(QStringLiteral("--search")));
    if (words.isEmpty())
        return failed(QStringLiteral("--search 后面缺少要查找的文字"));
    Connection connection(QStringLiteral("搜索"));
    if (!connection.connect(context.databasePath, context.key))
        return failed(QStringLiteral("数据库打不开：") + connection.errorText());
    SearchStore store(connection);
    const StoreStatus status = store.search(words, [](const QVector<SearchHit> &hits) {
        for (const SearchHit &hit : hits)
            printLine(hit.place + QLatin1Char('\t') + hit.itemWord + QLatin1Char('\t') + hit.snippet.text);
        std::fflush(stdout);
        return true;
    });
    if (!status)
        return failed(status.failure().text());
    return 0;
}

// --backup FILE: an encrypted copy of the database.
int backup(const Context &context)
{
    const QString target = context.value(QStringLiteral("--backup"));
    if (target.isEmpty())
        return failed(QStringLiteral("--backup 后面缺少文件名"));
    const StoreStatus status = Backup::backUpTo(context.databasePath, context.key, context.callerPath(target));
    if (!status)
        return failed(status.failure().text());
    return 0;
}

// --export md|html|pdf|csv --from YYYY-MM-DD --to YYYY-MM-DD --output FILE (- for standard output)
// --export md --from … --to … --split-days FOLDER: one file a day
// --export goals --output FILE
int exportRange(const Context &context)
{
    const QString formatName = context.value(QStringLiteral("--export"));
    const bool goals = formatName.compare(QLatin1String("goals"), Qt::CaseInsensitive) == 0;
    const std::optional<Export::Format> format = Export::formatNamed(formatName);
    if (!format && !goals)
        return failed(QStringLiteral("--export 后面应为 md、html、pdf、csv 或 goals"));
    const QDate from = QDate::fromString(context.value(QStringLiteral("--from")), QStringLiteral("yyyy-MM-dd"));
    const QDate to = QDate::fromString(context.value(QStringLiteral("--to")), QStringLiteral("yyyy-MM-dd"));
    if (!goals && (!from.isValid() || !to.isValid()))
        return failed(QStringLiteral("--from 和 --to 应为 YYYY-MM-DD 格式的日期"));
    if (!goals && from > to)
        return failed(QStringLiteral("--from 的日期不能晚于 --to"));
    const QString folder = context.value(QStringLiteral("--split-days"));
    const bool split = context.has(QStringLiteral("--split-days"));
    if (split && format != Export::Format::Markdown)
        return failed(QStringLiteral("--split-days 只用于 --export md"));
    if (split && folder.isEmpty())
        return failed(QStringLiteral("--split-days 后面缺少文件夹"));
    const QString output = context.value(QStringLiteral("--output"));
    if (!split && output.isEmpty())
        return failed(QStringLiteral("--output 后面缺少文件名"));
    Connection connection(QStringLiteral("导出"));
    if (!connection.connect(context.databasePath, context.key))
        return failed(QStringLiteral("数据库打不开：") + connection.errorText());
    const Export::Progress progress = terminalProgress(QStringLiteral("导出"));
    if (split) {
        const QString path = context.callerPath(folder);
        if (!QDir().mkpath(path))
            return failed(QStringLiteral("文件夹") + path + QStringLiteral("建不了"));
        const StoreStatus status = Export::exportDiaryDays(connection, from, to, path, progress);
        return status ? 0 : failed(status.failure().text());
    }
    // Standard output gets the finished file: a failure half-way prints nothing.
    const bool toStdout = output == QLatin1String("-");
    QTemporaryDir scratch;
    if (toStdout && !scratch.isValid())
        return failed(QStringLiteral("临时文件夹建不了：") + scratch.errorString());
    const QString target = toStdout ? scratch.filePath(QStringLiteral("export")) : context.callerPath(output);
    const StoreStatus status =
        goals ? Export::exportGoalTree(connection, target)
              : Export::exportRange(connection, *format, from, to, SystemClock().today(), target, progress);
    if (!status)
        return failed(status.failure().text());
    if (toStdout && !copyToStdout(target))
        return failed(QStringLiteral("写标准输出失败"));
    return 0;
}

// --sync: one sync round with the program folder's settings.
int sync(const Context &context)
{
    const SyncSettings settings = SyncSettings::from(Settings::load(QDir::currentPath()));
    const SystemClock clock;
    // A first sync can take a while: a person at a terminal is told it runs.
    if (stderrIsTerminal()) {
        std::fputs(QStringLiteral("正在同步……\n").toUtf8().constData(), stderr);
        std::fflush(stderr);
    }
    const SyncOutcome outcome = runSyncRound(context.databasePath, context.key, settings, clock);
    if (!outcome.ok)
        return failed(outcome.error);
    return 0;
}

// The commands by the argument that names them. One more command is one more line.
struct Entry {
    const char *option;
    int (*run)(const Context &context);
};
const Entry kCommands[] = {
    {"--search", search},
    {"--export", exportRange},
    {"--backup", backup},
    {"--sync", sync},
};

} // namespace

std::optional<int> runIfCommand(int argc, char **argv)
{
    if (argc < 2)
        return std::nullopt;
    const QString first = QString::fromLocal8Bit(argv[1]);
    const Entry *entry = nullptr;
    for (const Entry &candidate : kCommands)
        if (first == QLatin1String(candidate.option))
            entry = &candidate;
    if (!entry)
        return std::nullopt;
    // No window ever shows: the command needs no display (the PDF's fonts still need a GUI
    // application object).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(keepQuiet);
    QGuiApplication application(argc, argv);
    Context context;
    context.arguments = QCoreApplication::arguments().mid(1);
    context.callerFolder = QDir::currentPath();
    enterProgramFolder();
    const Settings settings = Settings::load(QDir::currentPath());
    context.databasePath = QDir::current().absoluteFilePath(StorePaths::database());
    context.key = DatabaseKey(settings.databaseKey());
    return entry->run(context);
}

} // namespace Commands
