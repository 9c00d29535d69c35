// The growth report against the big database: every figure of the window over its ten years, and
// the first opening of the window in a started program. Run from the build tree:
//   QT_QPA_PLATFORM=offscreen build/bench/vintrel_insight_bench
// VINTREL_BENCH_DB=<file> uses a database made by make_big_db instead of making one first.
#include "bench/big_db.h"
#include "common/clock.h"
#include "common/notifier.h"
#include "common/settings.h"
#include "insight/habit_insight_model.h"
#include "insight/insight_rules.h"
#include "insight/insight_store.h"
#include "insight/report_window.h"
#include "shell/main_window.h"
#include "store/database.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

using namespace InsightRules;

// Any message means the path measured is not the one meant: the benchmark fails.
class CountingNotifier : public Notifier
{
public:
    void message(const QString &text, Icon, const QString &) override
    {
        ++messages;
        last = text;
    }
    bool question(const QString &, const QString &) override { return true; }
    void balloon(const QString &, const QString &, QWidget *, std::optional<QPoint>) override {}
    int messages = 0;
    QString last;
};

class BenchClock : public Clock
{
public:
    explicit BenchClock(QDateTime now) : now_(std::move(now)) {}
    QDateTime now() const override { return now_; }

private:
    QDateTime now_;
};

struct BigDatabase {
    QString path;
    QString key;
    QDate lastDay;
};

QTemporaryDir &sourceFolder()
{
    static QTemporaryDir folder;
    return folder;
}

BigDatabase &bigDatabase()
{
    static BigDatabase database;
    return database;
}

bool prepareBigDatabase()
{
    BigDatabase &db = bigDatabase();
    db.key = Settings::defaultValue(QStringLiteral("database/key"));
    db.path = qEnvironmentVariable("VINTREL_BENCH_DB");
    if (db.path.isEmpty()) {
        db.path = sourceFolder().filePath(QStringLiteral("big.db"));
        QFile schema(QStringLiteral(VINTREL_SCHEMA_FILE));
        if (!schema.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read the schema\n");
            return false;
        }
        BigDatabaseOptions options;
        options.lastDay = QDate(2025, 6, 15);
        BigDatabaseSummary summary;
        QString error;
        std::fprintf(stderr, "making the big database...\n");
        if (!makeBigDatabase(db.path, db.key, QString::fromUtf8(schema.readAll()), options, &summary, &error)) {
            std::fprintf(stderr, "make_big_db: %s\n", qPrintable(error));
            return false;
        }
        std::fprintf(stderr, "%d diary days, %d diary rows, %d plans, %d habits\n", summary.diaryDays,
                     summary.diaryRows, summary.plans, summary.habits);
    }
    CountingNotifier notifier;
    Database database(db.path, DatabaseKey(db.key));
    Recordset rows(database.dataConnection);
    if (!database.openShared(notifier) || !rows.open(QStringLiteral("select max(cjrjdate) from tb_cjrj"))) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(db.path));
        return false;
    }
    QString last;
    rows.readText(0, last);
    rows.close();
    database.closeAll(notifier);
    db.lastDay = dayFromText(last);
    return db.lastDay.isValid();
}

// A program folder of its own with a copy of the big database.
class ProgramCopy
{
public:
    ProgramCopy()
    {
        QDir(folder_.path()).mkpath(QStringLiteral("data"));
        ok_ = QFile::copy(bigDatabase().path, databasePath());
    }
    bool ok() const { return ok_; }
    QString path() const { return folder_.path(); }
    QString databasePath() const { return folder_.filePath(StorePaths::database()); }

private:
    QTemporaryDir folder_;
    bool ok_ = false;
};

QDateTime morningAfter()
{
    return QDateTime(bigDatabase().lastDay.addDays(1), QTime(8, 30));
}

// Everything the report can show over the ten years: the reading, every habit's figures for
// every month it ran, its month rates and a year of heatmap per year, the diary heatmap of every
// year, the goals of every level and the two lines.
void BM_ReportFiguresTenYears(benchmark::State &state)
{
    ProgramCopy copy;
    CountingNotifier notifier;
    BenchClock clock(morningAfter());
    Database database(copy.databasePath(), DatabaseKey(bigDatabase().key));
    if (!copy.ok() || !database.openShared(notifier)) {
        state.SkipWithError("cannot open the copy");
        return;
    }
    const QDate today = clock.today();
    InsightStore store(database);
    qint64 figures = 0;
    for (auto _ : state) {
        const StoreResult<InsightData> data = store.load();
        if (!data) {
            state.SkipWithError(qPrintable(data.failure().text()));
            return;
        }
        const QVector<HabitSeries> series = habitSeries(data->habits);
        for (const HabitSeries &habit : series) {
            const QVector<HabitInsight> insights = monthlyInsights(habit, today);
            benchmark::DoNotOptimize(insights);
            figures += insights.size();
        }
        for (int year = today.year() - 10; year <= today.year(); ++year) {
            const HeatmapGrid grid(year == today.year() ? today : QDate(year, 12, 31));
            benchmark::DoNotOptimize(diaryValues(grid, data->diaryDays));
            for (const HabitSeries &habit : series) {
                if (habit.first.year() <= year && habit.last().year() >= year)
                    benchmark::DoNotOptimize(habitValues(grid, habit));
            }
        }
        const GoalTable table = goalCounts(data->plans);
        benchmark::DoNotOptimize(table);
        benchmark::DoNotOptimize(finishedPerWeek(data->plans, today));
        benchmark::DoNotOptimize(finishedPerMonth(data->plans, today));
        HabitInsightModel model;
        model.setHabits(data->habits, QDate(today.year(), today.month(), 1), today);
        benchmark::DoNotOptimize(model.rowCount());
        state.SetLabel(QStringLiteral("%1 habit rows, %2 names, %3 diary days, %4 plans, %5 habit-months")
                           .arg(data->habits.size())
                           .arg(series.size())
                           .arg(data->diaryDays.size())
                           .arg(data->plans.size())
                           .arg(figures)
                           .toStdString());
        figures = 0;
    }
    database.closeAll(notifier);
}
BENCHMARK(BM_ReportFiguresTenYears)->Unit(benchmark::kMillisecond);

// The store's readings one by one: 0 the habits, 1 the diary days, 2 the plans.
void BM_ReportStore(benchmark::State &state)
{
    ProgramCopy copy;
    CountingNotifier notifier;
    Database database(copy.databasePath(), DatabaseKey(bigDatabase().key));
    if (!copy.ok() || !database.openShared(notifier)) {
        state.SkipWithError("cannot open the copy");
        return;
    }
    InsightStore store(database);
    for (auto _ : state) {
        bool ok = false;
        switch (state.range(0)) {
        case 0:
            ok = store.habitMonths().ok();
            break;
        case 1:
            ok = store.diaryDays().ok();
            break;
        default:
            ok = store.plans().ok();
            break;
        }
        if (!ok) {
            state.SkipWithError("reading failed");
            break;
        }
    }
    database.closeAll(notifier);
}
BENCHMARK(BM_ReportStore)->ArgName("reading")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The first opening of the window in a started program, from the menu item to the window drawn:
// made, read, filled, shown and painted. The window is thrown away between runs, so every run
// is a first opening.
void BM_ReportWindowOpen(benchmark::State &state)
{
    ProgramCopy copy;
    CountingNotifier notifier;
    BenchClock clock(morningAfter());
    if (!copy.ok()) {
        state.SkipWithError("cannot copy the database");
        return;
    }
    QDir::setCurrent(copy.path());
    const Settings settings = Settings::load(copy.path());
    auto window = std::make_unique<MainWindow>(settings, clock, notifier);
    if (!window->runStartup() || notifier.messages > 0) {
        state.SkipWithError("start-up failed");
        return;
    }
    window->mainTimer()->stop();
    for (auto _ : state) {
        window->openReport(clock.today());
        ReportWindow *report = window->reportWindow();
        report->repaint();
        QApplication::processEvents();
        state.PauseTiming();
        delete report;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    if (notifier.messages > 0)
        state.SkipWithError(qPrintable(QStringLiteral("message: ") + notifier.last));
}
BENCHMARK(BM_ReportWindowOpen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!prepareBigDatabase())
        return 1;
    const QString home = QDir::currentPath();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir::setCurrent(home);
    return 0;
}
