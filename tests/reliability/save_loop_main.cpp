// Saves one diary day over and over, alternating between two full sets of texts, and prints
// "saved <n>" after each save, until it is killed.
//   reliability_save_loop <database file> <key> <bytes per item>
#include "common/clock.h"
#include "common/notifier.h"
#include "diary/diary_store.h"
#include "reliability/reliability_support.h"
#include "store/database.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

class PrintingNotifier : public Notifier
{
public:
    void message(const QString &text, Icon, const QString &) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    bool question(const QString &, const QString &) override { return true; }
    void balloon(const QString &, const QString &, QWidget *, std::optional<QPoint>) override {}
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    PrintingNotifier notifier;
    SystemClock clock;
    Database database(args.at(1), DatabaseKey(args.at(2)));
    if (!database.openShared(notifier))
        return 1;
    DiaryStore store(database, clock);
    const QDate day(2013, 4, 8);
    const DiaryStore::DayTexts sets[2] = {daySet(0, args.at(3).toInt()), daySet(1, args.at(3).toInt())};
    for (long n = 0;; ++n) {
        const DiaryStore::SaveResult result = store.saveDay(day, sets[n % 2]);
        for (const StoreFailure &failure : result.failures)
            std::fprintf(stderr, "message: %s\n", qPrintable(failure.text()));
        if (!result.ok)
            return 1;
        std::printf("saved %ld\n", n);
        std::fflush(stdout);
    }
}
