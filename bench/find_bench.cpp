// Search, export and backup against the big database, each on its own copy. Run from the build
// tree:
//   build/bench/vintrel_bench_find --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// VINTREL_BENCH_DB=<file> uses a database made by make_big_db instead of making one first.
#include "backup/backup.h"
#include "bench/bench_support.h"
#include "common/settings.h"
#include "export/export_pdf.h"
#include "search/search_store.h"
#include "store/connection.h"
#include "store/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/resource.h>
#include <tuple>

namespace {

DatabaseKey key()
{
    return DatabaseKey(bigDatabase().key);
}

// A copy of the big database of the benchmark's own, with a connection on it.
struct Copy {
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("morvex.db"));
    Connection connection{QStringLiteral("bench")};
    bool ok = QFile::copy(bigDatabase().path, path) && connection.connect(path, key());
};

const char *const kQueries[] = {"散步", "马拉松", "散步 二十分钟", "晨跑 早起", "没有这个词"};

// The full result list of a query; the arguments pick the query.
void BM_Search(benchmark::State &state)
{
    Copy copy;
    if (!copy.ok) {
        state.SkipWithError("cannot open the copy");
        return;
    }
    const QStringList words = SearchRules::queryWords(QString::fromUtf8(kQueries[state.range(0)]));
    SearchStore store(copy.connection);
    // The search window reads everything once when it opens.
    std::ignore = store.warmUp();
    qsizetype results = 0;
    for (auto _ : state) {
        const auto hits = store.searchAll(words);
        if (!hits) {
            state.SkipWithError(qPrintable(hits.failure().text()));
            return;
        }
        results = hits->size();
    }
    state.SetLabel(QStringLiteral("\"%1\": %2 results").arg(words.join(QLatin1Char(' '))).arg(results).toStdString());
}
BENCHMARK(BM_Search)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// A search on a new connection: everything read from the file and decrypted.
void BM_SearchCold(benchmark::State &state)
{
    Copy copy;
    if (!copy.ok) {
        state.SkipWithError("cannot open the copy");
        return;
    }
    copy.connection.close();
    const QStringList words = SearchRules::queryWords(QString::fromUtf8(kQueries[state.range(0)]));
    for (auto _ : state) {
        Connection connection(QStringLiteral("search"));
        connection.connect(copy.path, key());
        const auto hits = SearchStore(connection).searchAll(words);
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_SearchCold)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

// Until the first batch of results is in the list, on a new connection.
void BM_SearchFirstResults(benchmark::State &state)
{
    Copy copy;
    if (!copy.ok) {
        state.SkipWithError("cannot open the copy");
        return;
    }
    copy.connection.close();
    const QStringList words = SearchRules::queryWords(QString::fromUtf8(kQueries[state.range(0)]));
    for (auto _ : state) {
        Connection connection(QStringLiteral("search"));
        connection.connect(copy.path, key());
        SearchStore store(connection);
        int batches = 0;
        const StoreStatus status = store.search(words, [&batches](const QVector<SearchHit> &) {
            ++batches;
            return false;
        });
        benchmark::DoNotOptimize(batches);
        if (!status)
            state.SkipWithError(qPrintable(status.failure().text()));
    }
}
BENCHMARK(BM_SearchFirstResults)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Ten years of diary days into a file.
void BM_ExportDiary(benchmark::State &state)
{
    Copy copy;
    if (!copy.ok) {
        state.SkipWithError("cannot open the copy");
        return;
    }
    const bool pdf = state.range(0) == 1;
    const QString file = copy.folder.filePath(pdf ? QStringLiteral("d.pdf") : QStringLiteral("d.md"));
    for (auto _ : state) {
        const StoreStatus status =
            pdf ? Export::exportDiaryPdf(copy.connection, bigDatabase().firstDay, bigDatabase().lastDay, file)
                : Export::exportDiary(copy.connection, Export::Format::Markdown, bigDatabase().firstDay,
                                      bigDatabase().lastDay, file);
        if (!status) {
            state.SkipWithError(qPrintable(status.failure().text()));
            return;
        }
    }
    state.SetLabel(QStringLiteral("%1 to %2, %3 MiB, peak RSS %4 MiB")
                       .arg(bigDatabase().firstDay.toString(Qt::ISODate), bigDatabase().lastDay.toString(Qt::ISODate))
                       .arg(QFileInfo(file).size() / 1048576.0, 0, 'f', 1)
                       .arg(peakRssKiB() / 1024.0, 0, 'f', 1)
                       .toStdString());
}
BENCHMARK(BM_ExportDiary)->ArgName("pdf")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Backup(benchmark::State &state)
{
    Copy copy;
    if (!copy.ok) {
        state.SkipWithError("cannot open the copy");
        return;
    }
    const QString target = copy.folder.filePath(QStringLiteral("backup.db"));
    for (auto _ : state) {
        const StoreStatus status = Backup::backUpTo(copy.path, key(), target);
        if (!status) {
            state.SkipWithError(qPrintable(status.failure().text()));
            return;
        }
    }
    state.SetLabel(QStringLiteral("%1 MiB").arg(QFileInfo(copy.path).size() / 1048576.0, 0, 'f', 1).toStdString());
}
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The PDF's layout needs a GUI application object.
    QGuiApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
