// Sync rounds against a local WebDAV server (rclone serve webdav on 127.0.0.1): a round with
// nothing to do, 1 000 changed diary items from one device to another, and (with
// VINTREL_BENCH_SYNC_BIG=1) the first sync of a new device with the ten-year database. Run from
// the build tree:
//   build/bench/vintrel_bench_sync --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "bench/big_db.h"
#include "common/clock.h"
#include "common/notifier.h"
#include "common/settings.h"
#include "store/connection.h"
#include "store/database.h"
#include "store/maintenance.h"
#include "store/schema_builder.h"
#include "sync/sync_round.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

namespace {

class QuietNotifier : public Notifier
{
public:
    void message(const QString &, Icon, const QString &) override {}
    bool question(const QString &, const QString &) override { return true; }
    void balloon(const QString &, const QString &, QWidget *, std::optional<QPoint>) override {}
};

DatabaseKey key()
{
    return DatabaseKey(Settings::defaultValue(QStringLiteral("database/key")));
}

QString schemaText()
{
    QFile schema(QStringLiteral(VINTREL_SCHEMA_FILE));
    return schema.open(QIODevice::ReadOnly) ? QString::fromUtf8(schema.readAll()) : QString();
}

// The server for the whole run, over a folder of its own.
class Server
{
public:
    bool start()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        port_ = probe.serverPort();
        probe.close();
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(QStringLiteral("rclone"), {QStringLiteral("serve"), QStringLiteral("webdav"), dir_.path(),
                                                  QStringLiteral("--addr"), QStringLiteral("127.0.0.1:%1").arg(port_)});
        if (!process_.waitForStarted(10000))
            return false;
        for (int i = 0; i < 300; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
            if (socket.waitForConnected(100))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    ~Server()
    {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    // A new sync folder for each benchmark, so that one's segments do not weigh on the next.
    QString url(const QString &folder) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port_).arg(folder); }

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

Server &server()
{
    static Server instance;
    return instance;
}

// A program folder's database, started once (so that it has the sync tables and triggers).
struct Device {
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("morvex.db"));
    std::unique_ptr<Database> database;
    SyncSettings settings;

    bool make(const QString &url, const QString &from = QString())
    {
        if (from.isEmpty()) {
            if (!createDatabaseFromSchema(path, key(), schemaText()))
                return false;
        } else if (!QFile::copy(from, path)) {
            return false;
        }
        QuietNotifier notifier;
        database = std::make_unique<Database>(path, key());
        if (!database->openShared(notifier) || !upgradeDatabase(*database, notifier))
            return false;
        settings.url = url;
        settings.passphrase = QStringLiteral("bench passphrase");
        return true;
    }
    SyncOutcome round(const Clock &clock) { return SyncRound(path, key(), settings, clock).run(); }
};

long peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void BM_EmptyRound(benchmark::State &state)
{
    const SystemClock clock;
    static int call = 0;
    const QString url = server().url(QStringLiteral("empty%1").arg(++call));
    Device a;
    Device b;
    if (!a.make(url) || !b.make(url)) {
        state.SkipWithError("cannot make the devices");
        return;
    }
    // Both known to the server, each with what the other sent.
    for (Device *device : {&a, &b, &a})
        if (!device->round(clock).ok) {
            state.SkipWithError("first rounds failed");
            return;
        }
    for (auto _ : state) {
        const SyncOutcome outcome = a.round(clock);
        if (!outcome.ok || outcome.uploaded != 0 || outcome.applied != 0) {
            state.SkipWithError(qPrintable(outcome.error));
            return;
        }
    }
}
BENCHMARK(BM_EmptyRound)->Unit(benchmark::kMillisecond);

// One device changes 1 000 diary items; the timed part is its round (sealing, upload) and the
// other device's round (download, apply).
void BM_ThousandChangedItems(benchmark::State &state)
{
    const SystemClock clock;
    // A folder of its own each time the library calls the benchmark: devices of an earlier call
    // would hand the new ones the very texts they then write, which is no edit.
    static int call = 0;
    const QString url = server().url(QStringLiteral("thousand%1").arg(++call));
    Device a;
    Device b;
    if (!a.make(url) || !b.make(url) || !a.round(clock).ok || !b.round(clock).ok) {
        state.SkipWithError("cannot make the devices");
        return;
    }
    int pass = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++pass;
        Connection &connection = a.database->dataConnection;
        connection.begin();
        for (int i = 0; i < 1000; ++i) {
            const QString day = QDate(2020, 1, 1).addDays(i / 10).toString(Qt::ISODate);
            const QString text =
                QStringLiteral("第%1轮 第%2条 今天的晨间日记，写下成功三事和明天的计划。").arg(pass).arg(i);
            connection.execute(QStringLiteral("update tb_cjrj set data=? where cjrjdate=? and dataid=?"),
                               {text, day, i % 10 + 1});
            if (connection.changes() == 0)
                connection.execute(QStringLiteral("insert into tb_cjrj (cjrjdate, dataid, data) values (?, ?, ?)"),
                                   {day, i % 10 + 1, text});
        }
        connection.commit();
        state.ResumeTiming();
        const SyncOutcome sent = a.round(clock);
        const SyncOutcome received = b.round(clock);
        if (!sent.ok || !received.ok || received.records < 1000) {
            state.SkipWithError(qPrintable(sent.error + received.error +
                                           QStringLiteral(" (%1 records sent in %2 segments, %3 applied)")
                                               .arg(sent.records)
                                               .arg(sent.uploaded)
                                               .arg(received.records)));
            return;
        }
    }
}
BENCHMARK(BM_ThousandChangedItems)->Unit(benchmark::kMillisecond);

// The ten-year database sent by its device, then taken in whole by a new device: the new
// device's round is the figure, with the process's peak memory.
void BM_FirstSyncOfANewDevice(benchmark::State &state)
{
    if (qEnvironmentVariable("VINTREL_BENCH_SYNC_BIG") != QStringLiteral("1")) {
        state.SkipWithError("set VINTREL_BENCH_SYNC_BIG=1");
        return;
    }
    const SystemClock clock;
    QTemporaryDir work;
    const QString big = work.filePath(QStringLiteral("big.db"));
    BigDatabaseOptions options;
    options.lastDay = QDate(2025, 6, 15);
    QString error;
    if (!makeBigDatabase(big, key().passphrase(), schemaText(), options, nullptr, &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString url = server().url(QStringLiteral("big%1").arg(++round));
        Device owner;
        Device fresh;
        if (!owner.make(url, big) || !fresh.make(url)) {
            state.SkipWithError("cannot make the devices");
            return;
        }
        QElapsedTimer sending;
        sending.start();
        const SyncOutcome sent = owner.round(clock);
        const qint64 sendMs = sending.elapsed();
        state.ResumeTiming();
        const SyncOutcome received = fresh.round(clock);
        state.PauseTiming();
        if (!sent.ok || !received.ok) {
            state.SkipWithError(qPrintable(sent.error + received.error +
                                           QStringLiteral(" (%1 records sent in %2 segments, %3 applied)")
                                               .arg(sent.records)
                                               .arg(sent.uploaded)
                                               .arg(received.records)));
            return;
        }
        state.SetLabel(QStringLiteral("%1 records in %2 segments; the owner's first round %3 ms; peak RSS %4 MiB")
                           .arg(received.records)
                           .arg(received.applied)
                           .arg(sendMs)
                           .arg(peakRssMiB())
                           .toStdString());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSyncOfANewDevice)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!server().start()) {
        std::fprintf(stderr, "rclone serve webdav did not start\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
