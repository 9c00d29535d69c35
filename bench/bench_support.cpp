/*
 * Holds the state that every benchmark program in a run shares: one BigDatabase record and the
 * temporary folder that owns a generated file, both function-local statics that live until the
 * program exits. runBenchmarks must run before any benchmark. It fills the record through
 * prepareBigDatabase, either by generating a file from the schema or by taking VINTREL_BENCH_DB,
 * and then reads the first and last diary days. morningAfter and ProgramCopy both read that
 * record, so they are meaningful only after preparation succeeded.
 */
#include "bench/bench_support.h"

#include "bench/big_db.h"
#include "common/settings.h"
#include "store/database.h"
#include "store/recordset.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

QTemporaryDir &sourceFolder()
{
    // Created on first use and removed only at program exit, so the generated file outlives every
    // benchmark that copies it.
    static QTemporaryDir folder;
    return folder;
}

BigDatabase &theBigDatabase()
{
    // Writable only through this function; the rest of the program reaches it through the const
    // bigDatabase().
    static BigDatabase database;
    return database;
}

} // namespace

const BigDatabase &bigDatabase()
{
    return theBigDatabase();
}

bool prepareBigDatabase()
{
    BigDatabase &db = theBigDatabase();
    // A file given through VINTREL_BENCH_DB is opened with this same default key, so it must have
    // been made with it.
    db.key = Settings::defaultValue(QStringLiteral("database/key"));
    // An unset and an empty variable both mean that a new file is generated.
    db.path = qEnvironmentVariable("VINTREL_BENCH_DB");
    if (db.path.isEmpty()) {
        db.path = sourceFolder().filePath(QStringLiteral("big.db"));
        QFile schema(QStringLiteral(VINTREL_SCHEMA_FILE));
        if (!schema.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read the schema\n");
            return false;
        }
        BigDatabaseOptions options;
        // A fixed last day keeps the span of the data independent of the date the run happens.
        options.lastDay = QDate(2025, 6, 15);
        BigDatabaseSummary summary;
        QString error;
        std::fprintf(stderr, "making the big database...\n");
        if (!makeBigDatabase(db.path, db.key, QString::fromUtf8(schema.readAll()), options, &summary, &error)) {
            std::fprintf(stderr, "make_big_db: %s\n", qPrintable(error));
            return false;
        }
        std::fprintf(stderr, "%d diary days, %d diary rows, %d plans, %d habits, ids up to %d\n", summary.diaryDays,
                     summary.diaryRows, summary.plans, summary.habits, summary.maxPlanId);
    }
    // The first and last diary days, whoever made the file.
    CountingNotifier notifier;
    // Opened only to read the date range, and closed again before any benchmark copies the file.
    Database database(db.path, DatabaseKey(db.key));
    Recordset rows(database.dataConnection);
    if (!database.openShared(notifier) ||
        !rows.open(QStringLiteral("select min(cjrjdate), max(cjrjdate) from tb_cjrj"))) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(db.path));
        return false;
    }
    QString first;
    QString last;
    rows.readText(0, first);
    rows.readText(1, last);
    rows.close();
    database.closeAll(notifier);
    db.firstDay = dayFromText(first);
    db.lastDay = dayFromText(last);
    // If either text does not parse to a date, preparation fails, because morningAfter and several
    // benchmarks count back from lastDay.
    return db.firstDay.isValid() && db.lastDay.isValid();
}

QDateTime morningAfter()
{
    // Example: with a last diary day of 2025-06-15 this gives 2025-06-16 08:30.
    return QDateTime(bigDatabase().lastDay.addDays(1), QTime(8, 30));
}

int runBenchmarks(int &argc, char **argv)
{
    // Initialize takes out the flags it knows; anything left in argv is reported and ends the run
    // with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The arguments are checked before the database is built, so a mistyped flag does not cost a
    // build.
    if (!prepareBigDatabase())
        return 1;
    // The benchmarks move into program folders of their own; the run ends where it began.
    const QString home = QDir::currentPath();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Puts back the directory that the benchmarks changed through QDir::setCurrent.
    QDir::setCurrent(home);
    return 0;
}

ProgramCopy::ProgramCopy()
{
    // QFile::copy does not create folders, so data/ has to exist before the copy.
    QDir(folder_.path()).mkpath(QStringLiteral("data"));
    // A failed copy leaves ok_ false, and the benchmarks check it before they use the copy.
    ok_ = QFile::copy(bigDatabase().path, databasePath());
}

QString ProgramCopy::databasePath() const
{
    return folder_.filePath(StorePaths::database());
}
