// The hot paths of Vintrel系统 against the big database, each on its own copy in a temporary
// folder laid out like a program folder. Run from the build tree:
//   QT_QPA_PLATFORM=offscreen build/bench/vintrel_bench
// VINTREL_BENCH_DB=<file> uses a database made by make_big_db instead of making one first.
#include "bench/bench_support.h"
#include "common/clock.h"
#include "common/http.h"
#include "common/notifier.h"
#include "common/settings.h"
#include "diary/diary_items.h"
#include "diary/diary_store.h"
#include "diary/gui/diary_page.h"
#include "goals/goal_model.h"
#include "goals/gui/goal_pages.h"
#include "habits/gui/habit_page.h"
#include "habits/habit_store.h"
#include "microblog/composition.h"
#include "reminders/reminder_check.h"
#include "shell/gui/main_window.h"
#include "store/database.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLayout>
#include <QTabWidget>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The two shared connections on a copy, as the stores use them, with the clock at the morning
// after the last diary day.
struct OpenCopy {
    ProgramCopy copy;
    CountingNotifier notifier;
    BenchClock clock{morningAfter()};
    std::unique_ptr<Database> open;
    bool ok = false;
    OpenCopy()
    {
        open = std::make_unique<Database>(copy.databasePath(), DatabaseKey(bigDatabase().key));
        ok = copy.ok() && open->openShared(notifier);
    }
    Database &db() { return *open; }
    // False, with the benchmark skipped, when the copy could not be opened.
    bool ready(benchmark::State &state)
    {
        if (!ok)
            state.SkipWithError("cannot open the copy");
        return ok;
    }
};

bool failedOn(benchmark::State &state, const CountingNotifier &notifier)
{
    if (notifier.messages == 0)
        return false;
    state.SkipWithError(qPrintable(QStringLiteral("message: ") + notifier.last));
    return true;
}

// A day with all 22 items, the latest one.
QDate latestFullDay(Database &database)
{
    Recordset rs(database.dataConnection);
    rs.open(QStringLiteral("select cjrjdate from tb_cjrj group by cjrjdate having count(*)=22 order by cjrjdate desc"
                           " limit 1"));
    QString day;
    rs.readText(0, day);
    rs.close();
    return dayFromText(day);
}

// The main window after its start-up on a copy of its own, at the clock's morning.
struct StartedWindow {
    ProgramCopy copy;
    CountingNotifier notifier;
    BenchClock clock{morningAfter()};
    Settings settings;
    std::unique_ptr<MainWindow> window;
    bool ok = false;

    StartedWindow()
    {
        if (!copy.ok())
            return;
        QDir::setCurrent(copy.path());
        settings = Settings::load(copy.path());
        window = std::make_unique<MainWindow>(settings, clock, notifier);
        ok = window->runStartup() && notifier.messages == 0;
    }
};

void BM_Startup(benchmark::State &state)
{
    // FirstOfDay: a fresh copy every time, so the start makes its three backups and carries the
    // plan over. Later: the same folder again, backups current and today's plan in place.
    const bool firstOfDay = state.range(0) == 1;
    std::unique_ptr<ProgramCopy> copy = std::make_unique<ProgramCopy>();
    CountingNotifier notifier;
    BenchClock clock(morningAfter());
    if (!firstOfDay) {
        // The day's first start happens before the timing: the timed ones find its backups and
        // carried-over plan, however few iterations the measurement takes.
        QDir::setCurrent(copy->path());
        MainWindow window(Settings::load(copy->path()), clock, notifier);
        if (!window.runStartup()) {
            state.SkipWithError("start-up ended early");
            return;
        }
        // The day's copies, begun as the database opened, are made before the window goes.
        QElapsedTimer waited;
        waited.start();
        while (!window.startupSettled() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!window.startupSettled()) {
            state.SkipWithError("the day's copies were not made within a minute");
            return;
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (firstOfDay)
            copy = std::make_unique<ProgramCopy>();
        QDir::setCurrent(copy->path());
        const Settings settings = Settings::load(copy->path());
        state.ResumeTiming();
        {
            MainWindow window(settings, clock, notifier);
            if (!window.runStartup()) {
                state.SkipWithError("start-up ended early");
                break;
            }
            state.PauseTiming();
        }
        state.ResumeTiming();
        if (failedOn(state, notifier))
            break;
    }
}
BENCHMARK(BM_Startup)->ArgName("firstOfDay")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_LayoutRefill(benchmark::State &state)
{
    StartedWindow started;
    if (!started.ok) {
        state.SkipWithError("start-up failed");
        return;
    }
    MainWindow &window = *started.window;
    window.setWindowState(Qt::WindowNoState);
    window.resize(1920, 1080);
    if (QLayout *layout = window.layout())
        layout->activate();
    const QSize client = window.tabs()->currentWidget()->size();
    // The pages are built when their tab is first shown; here every one has been.
    for (int level = 1; level <= 8; ++level)
        window.goalPages()->ensureLevel(level);
    for (auto _ : state)
        window.goalPages()->layoutPages(client);
    state.SetLabel(QStringLiteral("tab page %1x%2").arg(client.width()).arg(client.height()).toStdString());
    failedOn(state, started.notifier);
}
BENCHMARK(BM_LayoutRefill)->Unit(benchmark::kMillisecond);

// What the start no longer does: a goal page built, laid out and filled when its tab is first
// clicked (level 1, the ultimate goals, and level 8, the week plans), on a window of 1920 x 1080.
void BM_GoalTabFirstShow(benchmark::State &state)
{
    const int level = static_cast<int>(state.range(0));
    ProgramCopy copy;
    CountingNotifier notifier;
    BenchClock clock(morningAfter());
    QDir::setCurrent(copy.path());
    const Settings settings = Settings::load(copy.path());
    for (auto _ : state) {
        state.PauseTiming();
        {
            MainWindow window(settings, clock, notifier);
            if (!window.runStartup()) {
                state.SkipWithError("start-up ended early");
                break;
            }
            window.setWindowState(Qt::WindowNoState);
            window.resize(1920, 1080);
            window.show();
            window.goalPages()->flushLayout();
            state.ResumeTiming();
            window.tabs()->setCurrentIndex(goals::pageOfLevel(level));
            window.goalPages()->flushLayout();
            state.PauseTiming();
            if (!window.goalPages()->isBuilt(level)) {
                state.SkipWithError("the page was not built");
                break;
            }
        }
        state.ResumeTiming();
        if (failedOn(state, notifier))
            break;
    }
}
BENCHMARK(BM_GoalTabFirstShow)->ArgName("level")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_SaveDay(benchmark::State &state)
{
    // Update: the full page of a day that has all its rows (the save pressed again).
    // Insert: a full page on a day without rows, a new day each time.
    const bool update = state.range(0) == 1;
    OpenCopy open;
    if (!open.ready(state))
        return;
    BenchClock &clock = open.clock;
    DiaryStore store(open.db(), clock);
    const QDate full = latestFullDay(open.db());
    const auto page = store.loadDay(full);
    if (!page) {
        open.notifier.count(page.failure());
        state.SkipWithError("cannot load the full day");
        return;
    }
    DiaryStore::DayTexts texts = *page;
    QDate day = update ? full : clock.today().addDays(1);
    int round = 0;
    for (auto _ : state) {
        texts[DiaryItems::kTodayPlan] = page->at(DiaryItems::kTodayPlan) + QStringLiteral("\r\n%1、复盘").arg(++round);
        const DiaryStore::SaveResult saved = store.saveDay(day, texts);
        for (const StoreFailure &failure : saved.failures)
            open.notifier.count(failure);
        if (!saved.ok)
            break;
        if (!update)
            day = day.addDays(1);
    }
    failedOn(state, open.notifier);
}
BENCHMARK(BM_SaveDay)->ArgName("update")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_LoadDayStore(benchmark::State &state)
{
    OpenCopy open;
    if (!open.ready(state))
        return;
    BenchClock &clock = open.clock;
    DiaryStore store(open.db(), clock);
    const QDate last = bigDatabase().lastDay;
    int back = 0;
    for (auto _ : state) {
        const auto texts = store.loadDay(last.addDays(-(back++ % 60)));
        if (!texts)
            open.notifier.count(texts.failure());
        benchmark::DoNotOptimize(texts);
    }
    failedOn(state, open.notifier);
}
BENCHMARK(BM_LoadDayStore)->Unit(benchmark::kMillisecond);

void BM_LoadDayPage(benchmark::State &state)
{
    // What the user waits for after a date change: the query and the 22 boxes refilled.
    StartedWindow started;
    if (!started.ok || !started.window->diaryPage()) {
        state.SkipWithError("start-up failed");
        return;
    }
    auto *dateBox = started.window->diaryPage()->findChild<QDateEdit *>(QStringLiteral("日期框晨记"));
    const QDate last = bigDatabase().lastDay;
    int back = 1;
    for (auto _ : state)
        dateBox->setDate(last.addDays(-(back++ % 60)));
    failedOn(state, started.notifier);
}
BENCHMARK(BM_LoadDayPage)->Unit(benchmark::kMillisecond);

void BM_CarryOver(benchmark::State &state)
{
    // Every round is the first check of a new day, which copies the open lines of the day before.
    OpenCopy open;
    if (!open.ready(state))
        return;
    BenchClock &clock = open.clock;
    DiaryStore store(open.db(), clock);
    QDate lastCheck(1900, 1, 1);
    for (auto _ : state) {
        const auto carried = store.carryOverCheck(lastCheck);
        if (!carried)
            open.notifier.count(carried.failure());
        if (!carried || *carried != DiaryStore::CarryOver::ShowToday) {
            state.SkipWithError("nothing carried over");
            break;
        }
        clock.set(clock.now().addDays(1));
    }
    failedOn(state, open.notifier);
}
BENCHMARK(BM_CarryOver)->Unit(benchmark::kMillisecond);

void BM_ReminderCheck(benchmark::State &state)
{
    // One hour later every round, as the main timer sees it; today's plan is read on the even
    // hours.
    OpenCopy open;
    if (!open.ready(state))
        return;
    BenchClock &clock = open.clock;
    ReminderCheck check(open.db(), clock);
    for (auto _ : state) {
        clock.set(clock.now().addSecs(3600));
        const ReminderCheck::Run run = check.run();
        for (const StoreFailure &failure : run.failures)
            open.notifier.count(failure);
        if (!run) {
            state.SkipWithError("the check did not run");
            break;
        }
    }
    failedOn(state, open.notifier);
}
BENCHMARK(BM_ReminderCheck)->Unit(benchmark::kMillisecond);

void BM_HabitMonthStore(benchmark::State &state)
{
    OpenCopy open;
    if (!open.ready(state))
        return;
    BenchClock &clock = open.clock;
    HabitStore store(open.db(), clock);
    const QDate last = bigDatabase().lastDay;
    int back = 0;
    for (auto _ : state) {
        const QDate month = last.addMonths(-(back++ % 24));
        const auto habits = store.monthHabits(month.toString(QStringLiteral("yyyy/MM")));
        if (!habits)
            open.notifier.count(habits.failure());
        benchmark::DoNotOptimize(habits);
    }
    failedOn(state, open.notifier);
}
BENCHMARK(BM_HabitMonthStore)->Unit(benchmark::kMillisecond);

void BM_HabitMonthPage(benchmark::State &state)
{
    // The grid's month load: the query, the three blocks and their statistics.
    StartedWindow started;
    if (!started.ok || !started.window->habitPage()) {
        state.SkipWithError("start-up failed");
        return;
    }
    HabitPage *page = started.window->habitPage();
    const QDate last = bigDatabase().lastDay;
    int back = 0;
    for (auto _ : state) {
        const QDate month = last.addMonths(-(back++ % 24));
        page->loadMonth(month.toString(QStringLiteral("yyyy/MM")));
    }
    failedOn(state, started.notifier);
}
BENCHMARK(BM_HabitMonthPage)->Unit(benchmark::kMillisecond);

void BM_SplitPost(benchmark::State &state)
{
    // Every shared item of a full day composed into one post, then cut into pieces.
    OpenCopy open;
    if (!open.ready(state))
        return;
    BenchClock &clock = open.clock;
    DiaryStore store(open.db(), clock);
    const auto page = store.loadDay(latestFullDay(open.db()));
    const auto dayCount = store.dayCount();
    if (!dayCount)
        open.notifier.count(dayCount.failure());
    const int days = dayCount ? *dayCount : 0;
    open.db().closeAll(open.notifier);
    if (!page) {
        open.notifier.count(page.failure());
        state.SkipWithError("cannot load the full day");
        return;
    }
    QStringList sent(11, QStringLiteral("0"));
    const QString text = composePost(Service::Sina, QStringLiteral("1|1|1|1|1|1|1|1|1|1|1"), sent,
                                     [&](int item) { return page->value(item); });
    const QStringList tails = parseNoticePage(QString(), kBuiltInShareId, QStringLiteral("http://127.0.0.1/")).tails;
    qsizetype pieces = 0;
    for (auto _ : state) {
        const QStringList split = splitPost(text, days, tails);
        pieces = split.size();
        benchmark::DoNotOptimize(split);
    }
    state.SetLabel(QStringLiteral("%1 characters, %2 pieces").arg(text.size()).arg(pieces).toStdString());
}
BENCHMARK(BM_SplitPost)->Unit(benchmark::kMicrosecond);

// A peer on 127.0.0.1 that takes every connection and never answers.
class SilentPeer
{
public:
    SilentPeer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] {
            for (;;) {
                const int connection = ::accept(listener_, nullptr, nullptr);
                if (connection < 0)
                    return;
                held_.push_back(connection);
            }
        });
    }
    ~SilentPeer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (acceptor_.joinable())
            acceptor_.join();
        for (const int connection : held_)
            ::close(connection);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::vector<int> held_;
};

// What a request to a silent peer adds to the quit: from the cancel flag being set (as the end of
// the program sets it) to the request's return.
void BM_CancelRequestToSilentPeer(benchmark::State &state)
{
    SilentPeer peer;
    if (peer.port() == 0) {
        state.SkipWithError("no port on 127.0.0.1");
        return;
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/notice").arg(peer.port());
    for (auto _ : state) {
        HttpOptions options;
        options.cancel = std::make_shared<std::atomic<bool>>(false);
        HttpResponse response;
        std::thread request([&] { response = httpGet(url, options); });
        // The request is sent and waits for an answer that never comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto start = std::chrono::steady_clock::now();
        options.cancel->store(true);
        request.join();
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(waited.count());
        if (response.ok || response.error != QLatin1String("cancelled")) {
            state.SkipWithError(qPrintable(QStringLiteral("not cancelled: ") + response.error));
            break;
        }
    }
}
BENCHMARK(BM_CancelRequestToSilentPeer)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return runBenchmarks(argc, argv);
}
