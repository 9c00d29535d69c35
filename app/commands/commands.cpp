#include "commands/commands.h"

#include "backup/backup.h"
#include "common/clock.h"
#include "common/programfolder.h"
#include "common/settings.h"
#include "export/export_pdf.h"
#include "search/search_store.h"
#include "store/connection.h"
#include "store/database.h"
#include "sync/sync_membership.h"
#include "sync/sync_round.h"

#include "shell/password_gate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace Commands {

namespace {

constexpr int kFailed = 2;
constexpr const char *kVersion = "20140731.1.0.0";

// What every command is given: the program folder's database and the caller's own folder, which
// relative file names on the command line are read against.
struct Context {
    // The value of every option given, by its name ("--to" -> "2024-01-31"; "" for a flag).
    QMap<QString, QString> values;
    QString databasePath;
    DatabaseKey key;
    QString callerFolder;
    QString programFolder;

    // The value of option ("--to 2024-01-31"); empty when the option is missing.
    QString value(const QString &option) const { return values.value(option); }
    bool has(const QString &option) const { return values.contains(option); }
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
    return isatty(STDERR_FILENO) != 0;
}

// "导出 3/12", rewritten in place on the terminal.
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

// A text from the database as a terminal may show it: control characters (escape sequences that
// would retitle or drive the terminal, a tab that would shift the columns, a carriage return
// that would hide what came before) and the bidirectional overrides are written out as \xNN or
// \u{NNNN}, and the backslash itself as "\\", so nothing a diary holds acts on the terminal.
QString shownOnTerminal(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        const bool bidiControl = (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
        if (code == u'\\')
            shown += QLatin1String("\\\\");
        else if (code < 0x20 || code == 0x7F)
            shown += QStringLiteral("\\x%1").arg(int(code), 2, 16, QLatin1Char('0'));
        else if ((code >= 0x80 && code < 0xA0) || bidiControl)
            shown += QStringLiteral("\\u{%1}").arg(int(code), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

// Where a write to path lands: its folder with every link and "." or ".." resolved, and a link at
// the name itself followed (a chain of them too, dangling or not), as the write would follow it.
QString landingPath(const QString &path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hop = 0; hop < 40; ++hop) {
        const QFileInfo info(current);
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        const QString named =
            (folder.isEmpty() ? QDir::cleanPath(info.absolutePath()) : folder) + QLatin1Char('/') + info.fileName();
        const QFileInfo at(named);
        if (!at.isSymLink())
            return named;
        current = at.symLinkTarget();
    }
    return current;
}

// Whether a write to target would land on one of the program's own files: the database folder
// and everything in it (the database, its journals, backups and safety copies) or the settings
// file, however the path is written.
bool isOwnFile(const QString &programFolder, const QString &target)
{
    const QString landing = landingPath(target);
    const QString data = landingPath(QDir(programFolder).filePath(QStringLiteral("data")));
    const QString settings = landingPath(QDir(programFolder).filePath(QStringLiteral("vintrel.ini")));
    return landing == data || landing.startsWith(data + QLatin1Char('/')) || landing == settings;
}

// Refuses an output named on the command line that would replace one of the program's own files.
std::optional<int> refuseOwnFile(const Context &context, const QString &option, const QString &named)
{
    if (!isOwnFile(context.programFolder, context.callerPath(named)))
        return std::nullopt;
    return failed(option + QStringLiteral(" 不能写入程序自己的文件：") + named);
}

// Reads one line of standard input (the password, without its line end).
std::optional<QString> readPasswordLine()
{
    QByteArray line;
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
        line.append(static_cast<char>(c));
    if (c == EOF && line.isEmpty())
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// Asks for the password on the terminal without showing what is typed.
std::optional<QString> askPasswordOnTerminal()
{
    termios saved{};
    const bool quiet = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        silent.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    // Asked once the echo is off: nothing typed after the prompt shows.
    std::fputs("用户密码：", stderr);
    std::fflush(stderr);
    const std::optional<QString> password = readPasswordLine();
    if (quiet)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return password;
}

// With password protection on, no command reads or writes anything before the user's password
// is given: from standard input with --password-stdin, else asked for on a terminal. Gives the
// exit code of a refusal, nothing when the command may run. A file the program never started on
// has no parameters yet and no protection (its first start turns it off, as shipped).
std::optional<int> passGate(const Context &context)
{
    Database database(context.databasePath, context.key);
    if (!database.dataConnection.connect(context.databasePath, context.key))
        return failed(QStringLiteral("数据库打不开：") + database.dataConnection.errorText());
    {
        Recordset rs(database.dataConnection);
        if (!rs.open(QStringLiteral("select count(*) from sqlite_master where type='table' and name='tb_sys'")))
            return failed(QStringLiteral("数据库打不开：") + rs.errorText());
        int tables = 0;
        rs.readInt(0, tables);
        if (tables == 0)
            return std::nullopt;
        // An empty parameter table (made by a sync round before any start) is no start either:
        // the first start fills it with protection off, as it does a file without the table.
        if (!rs.open(QStringLiteral("select count(*) from tb_sys")))
            return failed(QStringLiteral("数据库打不开：") + rs.errorText());
        int parameters = 0;
        rs.readInt(0, parameters);
        if (parameters == 0)
            return std::nullopt;
    }
    PasswordGate gate(database);
    const StoreResult<bool> on = gate.protectionOn();
    if (on && !*on)
        return std::nullopt;
    std::optional<QString> password;
    if (context.has(QStringLiteral("--password-stdin")))
        password = readPasswordLine();
    else if (isatty(STDIN_FILENO))
        password = askPasswordOnTerminal();
    else
        return failed(QStringLiteral("已启用密码保护，请用 --password-stdin 从标准输入给出用户密码"));
    if (!password)
        return failed(QStringLiteral("没有读到用户密码"));
    // A better hash of an older password is stored through the system connection.
    if (!database.systemConnection.connect(context.databasePath, context.key))
        return failed(QStringLiteral("数据库打不开：") + database.systemConnection.errorText());
    const StoreResult<bool> matches = gate.check(*password);
    if (!matches)
        return failed(matches.failure().text());
    if (!*matches)
        return failed(QStringLiteral("密码错误"));
    return std::nullopt;
}

// --search TEXT: one result a line, its place, item word and snippet separated by tabs.
int search(const Context &context)
{
    const QStringList words = SearchRules::queryWords(context.value(QStringLiteral("--search")));
    if (words.isEmpty())
        return failed(QStringLiteral("--search 后面缺少要查找的文字"));
    Connection connection(QStringLiteral("搜索"));
    if (!connection.connect(context.databasePath, context.key))
        return failed(QStringLiteral("数据库打不开：") + connection.errorText());
    SearchStore store(connection);
    const auto print = [](const QVector<SearchHit> &hits) {
        for (const SearchHit &hit : hits)
            printLine(shownOnTerminal(hit.place) + QLatin1Char('\t') + shownOnTerminal(hit.itemWord) +
                      QLatin1Char('\t') + shownOnTerminal(hit.snippet.text));
        std::fflush(stdout);
        return true;
    };
    const StoreResult<QPair<int, int>> years = store.diaryYears();
    if (!years)
        return failed(years.failure().text());
    // A search decrypts the whole diary: the older years are read on a second connection on the
    // other core meanwhile. This side also reads the plans, so it takes the fewer years; the
    // lines come out in the order of a search on one connection.
    const int yearCount = years->second - years->first + 1;
    const int newerFrom = years->second - yearCount * 2 / 5 + 1;
    StoreResult<QVector<SearchHit>> older = QVector<SearchHit>();
    std::thread olderYears;
    if (yearCount >= 2) {
        olderYears = std::thread([&] {
            Connection second(QStringLiteral("搜索2"));
            if (!second.connect(context.databasePath, context.key)) {
                older = StoreFailure::plain(QStringLiteral("数据库打不开：") + second.errorText());
                return;
            }
            SearchStore store(second);
            older = store.searchAll(words, SearchScope{true, false, false, years->first, newerFrom - 1});
        });
    }
    StoreStatus status = store.search(words, print, SearchScope{false, true, true, 0, 0});
    if (status)
        status = store.search(words, print, SearchScope{true, false, false, yearCount >= 2 ? newerFrom : 0, 0});
    if (olderYears.joinable())
        olderYears.join();
    if (!status)
        return failed(status.failure().text());
    if (!older)
        return failed(older.failure().text());
    print(*older);
    return 0;
}

// --backup FILE: an encrypted copy of the database.
int backup(const Context &context)
{
    const QString target = context.value(QStringLiteral("--backup"));
    if (target.isEmpty())
        return failed(QStringLiteral("--backup 后面缺少文件名"));
    if (const std::optional<int> refused = refuseOwnFile(context, QStringLiteral("--backup"), target))
        return *refused;
    const StoreStatus status = Backup::backUpTo(context.databasePath, context.key, context.callerPath(target));
    if (!status)
        return failed(status.failure().text());
    return 0;
}

// --export md|html|pdf|csv --from YYYY-MM-DD --to YYYY-MM-DD --output FILE (- for standard output)
// --export md --from … --to … --split-days FOLDER: one Markdown file a day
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
    const bool split = context.has(QStringLiteral("--split-days"));
    const QString folder = context.value(QStringLiteral("--split-days"));
    if (split && format != Export::Format::Markdown)
        return failed(QStringLiteral("--split-days 只用于 --export md"));
    if (split && context.has(QStringLiteral("--output")))
        return failed(QStringLiteral("--split-days 和 --output 只能用一个"));
    const QString output = context.value(QStringLiteral("--output"));
    if (!split && output.isEmpty())
        return failed(QStringLiteral("--output 后面缺少文件名"));
    // Standard output gets the finished file: a failure half-way prints nothing.
    const bool toStdout = output == QLatin1String("-");
    if (!toStdout) {
        const QString option = split ? QStringLiteral("--split-days") : QStringLiteral("--output");
        if (const std::optional<int> refused = refuseOwnFile(context, option, split ? folder : output))
            return *refused;
    }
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

// --restore FILE: puts a copy in the database's place, with the checks and the safety copy of the
// window's 恢复备份. Refused while the program runs on the database (it holds it open).
int restore(const Context &context)
{
    const QString file = context.value(QStringLiteral("--restore"));
    const StoreResult<QString> restored =
        Backup::restore(context.callerPath(file), context.databasePath, context.key, QDateTime::currentDateTime());
    if (!restored)
        return failed(restored.failure().text());
    printLine(QStringLiteral("恢复完成。原来的数据库另存为：") + QFileInfo(*restored).fileName());
    return 0;
}

// --sync: one sync round with the program folder's settings. --rejoin first starts over as a new
// device on the folder (a copied or restored database). On a terminal the round's progress
// shows on one line of the standard error.
int sync(const Context &context)
{
    const SyncSettings settings = SyncSettings::load(QDir::currentPath());
    const SystemClock clock;
    if (context.has(QStringLiteral("--rejoin"))) {
        Connection connection(QStringLiteral("重新加入同步"));
        if (!connection.connect(context.databasePath, context.key))
            return failed(QStringLiteral("数据库打不开：") + connection.errorText());
        const StoreStatus done = SyncMembership::rejoinOn(connection);
        if (!done)
            return failed(done.failure().text());
    }
    SyncRoundOptions options;
    const bool terminal = stderrIsTerminal();
    // A first sync can take a while: a person at a terminal is told it runs, and how far.
    if (terminal) {
        std::fputs(QStringLiteral("正在同步……").toUtf8().constData(), stderr);
        std::fflush(stderr);
        options.progress = [](const QString &line) {
            std::fputs((QStringLiteral("\r\033[K正在同步：") + line).toUtf8().constData(), stderr);
            std::fflush(stderr);
        };
    }
    const SyncOutcome outcome = SyncRound(context.databasePath, context.key, settings, clock, options).run();
    if (terminal) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    if (!outcome.ok)
        return failed(outcome.error);
    return 0;
}

// How a command or option takes its value.
enum class Takes {
    Nothing,  // "--sync"
    OneValue, // "--backup FILE"
    Words,    // "--search 跑步 公里": every word up to the next option, joined by spaces
};

struct Option {
    const char *name;
    Takes takes;
};

// The commands by the argument that names them, with the options each accepts after it. One more
// command is one more entry.
struct Entry {
    Option command;
    QVector<Option> options;
    int (*run)(const Context &context);
};
const Option kPasswordStdin = {"--password-stdin", Takes::Nothing};

const QVector<Entry> &commands()
{
    static const QVector<Entry> table = {
        {{"--search", Takes::Words}, {kPasswordStdin}, search},
        {{"--export", Takes::OneValue},
         {{"--from", Takes::OneValue},
          {"--to", Takes::OneValue},
          {"--output", Takes::OneValue},
          {"--split-days", Takes::OneValue},
          kPasswordStdin},
         exportRange},
        {{"--backup", Takes::OneValue}, {kPasswordStdin}, backup},
        {{"--restore", Takes::OneValue}, {kPasswordStdin}, restore},
        {{"--sync", Takes::Nothing}, {{"--rejoin", Takes::Nothing}, kPasswordStdin}, sync},
    };
    return table;
}

QString usage()
{
    return QStringLiteral("用法：\n"
                          "  Vintrel系统                        启动程序窗口\n"
                          "  Vintrel系统 --search 文字 [文字…]   查找晨间日记、计划和习惯，每行一个结果\n"
                          "  Vintrel系统 --export md|html|pdf|csv --from YYYY-MM-DD --to YYYY-MM-DD --output 文件\n"
                          "                                     导出日期范围内的晨间日记（csv 为习惯执行）；\n"
                          "                                     文件为 - 时写到标准输出\n"
                          "  Vintrel系统 --export md --from YYYY-MM-DD --to YYYY-MM-DD --split-days 文件夹\n"
                          "                                     每天一个 Markdown 文件（2024-03-05.md）\n"
                          "  Vintrel系统 --export goals --output 文件\n"
                          "                                     导出目标树（Markdown）\n"
                          "  Vintrel系统 --backup 文件           把数据库备份到文件\n"
                          "  Vintrel系统 --restore 文件          用文件替换数据库（程序运行时不可用）\n"
                          "  Vintrel系统 --sync [--rejoin]       同步一次；--rejoin 先作为新电脑重新加入\n"
                          "                                     （本机数据库是复制来的或从备份恢复的时候）\n"
                          "  Vintrel系统 --help | -h             显示本说明\n"
                          "  Vintrel系统 --version               显示版本\n"
                          "启用密码保护时，每个命令都要用户密码：--password-stdin 从标准输入读一行；\n"
                          "在终端上不加此项时会提示输入。\n"
                          "结束码：0 成功，2 失败（标准错误输出一行原因）。\n");
}

// A wrong use of the arguments: one line with what is wrong and where the usage is.
int wrongUse(const QString &why)
{
    return failed(why + QStringLiteral("（用法见 Vintrel系统 --help）"));
}

bool isOptionLike(const QString &argument)
{
    return argument.startsWith(QLatin1String("--"));
}

// Reads the arguments after the command's own into the context; an empty text when they are all
// understood, else why not.
QString readArguments(const Entry &entry, const QStringList &arguments, Context &context)
{
    auto takeValue = [&](const Option &option, qsizetype &at) -> QString {
        const QString name = QString::fromLatin1(option.name);
        if (context.values.contains(name))
            return QStringLiteral("选项重复：") + name;
        switch (option.takes) {
        case Takes::Nothing:
            context.values.insert(name, QString());
            return {};
        case Takes::OneValue:
            if (at + 1 >= arguments.size() || isOptionLike(arguments.at(at + 1)))
                return name + QStringLiteral(" 后面缺少值");
            context.values.insert(name, arguments.at(++at));
            return {};
        case Takes::Words: {
            QStringList words;
            while (at + 1 < arguments.size() && !isOptionLike(arguments.at(at + 1)))
                words << arguments.at(++at);
            if (words.isEmpty())
                return name + QStringLiteral(" 后面缺少值");
            context.values.insert(name, words.join(QLatin1Char(' ')));
            return {};
        }
        }
        return {};
    };
    qsizetype at = 0;
    if (const QString why = takeValue(entry.command, at); !why.isEmpty())
        return why;
    for (++at; at < arguments.size(); ++at) {
        const QString &argument = arguments.at(at);
        const Option *option = nullptr;
        for (const Option &candidate : entry.options)
            if (argument == QLatin1String(candidate.name))
                option = &candidate;
        if (!option)
            return isOptionLike(argument) || argument.startsWith(QLatin1Char('-'))
                       ? QStringLiteral("未知的选项：") + argument
                       : QStringLiteral("多余的参数：") + argument;
        if (const QString why = takeValue(*option, at); !why.isEmpty())
            return why;
    }
    return {};
}

} // namespace

std::optional<int> runIfCommand(int argc, char **argv)
{
    // Only a start without arguments opens the window; everything else is a command, or a wrong
    // use that ends here.
    if (argc < 2)
        return std::nullopt;
    // Read before Qt sees them: Qt would take "-platform", "-display" and the like for itself.
    QStringList arguments;
    for (int at = 1; at < argc; ++at)
        arguments << QString::fromLocal8Bit(argv[at]);
    const QString &first = arguments.first();
    if (arguments.size() == 1 && (first == QLatin1String("--help") || first == QLatin1String("-h"))) {
        std::fputs(usage().toUtf8().constData(), stdout);
        return 0;
    }
    if (arguments.size() == 1 && first == QLatin1String("--version")) {
        printLine(QStringLiteral("Vintrel系统 ") + QLatin1String(kVersion));
        return 0;
    }
    const Entry *entry = nullptr;
    for (const Entry &candidate : commands())
        if (first == QLatin1String(candidate.command.name))
            entry = &candidate;
    if (!entry) {
        const bool known =
            first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("--version");
        if (known)
            return wrongUse(QStringLiteral("多余的参数：") + arguments.at(1));
        return wrongUse(first.startsWith(QLatin1Char('-')) ? QStringLiteral("未知的选项：") + first
                                                           : QStringLiteral("多余的参数：") + first);
    }
    Context context;
    if (const QString why = readArguments(*entry, arguments, context); !why.isEmpty())
        return wrongUse(why);
    // No window ever shows: the command needs no display. Only an export lays out pages, and the
    // PDF's fonts need a GUI application object; the other commands skip the platform plugin and
    // the font set-up. Qt is given no argument of the caller's to interpret.
    qInstallMessageHandler(keepQuiet);
    int qtArgc = 1;
    std::unique_ptr<QCoreApplication> application;
    if (entry->run == exportRange) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(qtArgc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(qtArgc, argv);
    }
    context.callerFolder = QDir::currentPath();
    enterProgramFolder();
    context.programFolder = QDir::currentPath();
    const Settings settings = Settings::load(QDir::currentPath());
    context.databasePath = QDir::current().absoluteFilePath(StorePaths::database());
    context.key = DatabaseKey(settings.databaseKey());
    if (const std::optional<int> refused = passGate(context))
        return *refused;
    return entry->run(context);
}

} // namespace Commands
