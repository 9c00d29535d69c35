// The growth report against the big database: every figure of the window over its ten years, and
// the first opening of the window in a started program. Run from the build tree:
//   QT_QPA_PLATFORM=offscreen build/bench/vintrel_insight_bench
// VINTREL_BENCH_DB=<file> uses a database made by make_big_db instead of making one first.
#include "bench/bench_support.h"
#include "common/clock.h"
#include "common/notifier.h"
#include "common/settings.h"
#include "insight/gui/report_window.h"
#include "insight/habit_insight_model.h"
#include "insight/insight_rules.h"
#include "insight/insight_store.h"
#include "shell/gui/main_window.h"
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
    return runBenchmarks(argc, argv);
}
