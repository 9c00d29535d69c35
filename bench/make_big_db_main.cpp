// Writes the benchmarks' big database.
//   make_big_db <output.db> [--seed N] [--last-day YYYY-MM-DD] [--plans N] [--years N] [--key K]
// Without --last-day the diaries end yesterday, so that a start today runs the carry-over.
#include "bench/big_db.h"
#include "common/clock.h"
#include "common/settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

// Parses the options, reads the schema file, writes the database and prints its summary, returning
// 2 on bad usage and 1 on any failure.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString output;
    BigDatabaseOptions options;
    QString key = Settings::defaultValue(QStringLiteral("database/key"));
    QString schemaPath = QStringLiteral(VINTREL_SCHEMA_FILE);
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // Each option takes the following argument as its value and skips it with ++i; a trailing
        // option gets an empty value.
        const QString value = i + 1 < args.size() ? args.at(i + 1) : QString();
        // An unknown option, or a second plain argument, clears output and ends the loop, so the
        // usage check below rejects the whole command line.
        if (arg == QLatin1String("--seed"))
            options.seed = value.toUInt(), ++i;
        else if (arg == QLatin1String("--last-day"))
            options.lastDay = dayFromText(value), ++i;
        else if (arg == QLatin1String("--plans"))
            options.plans = value.toInt(), ++i;
        else if (arg == QLatin1String("--years"))
            options.years = value.toInt(), ++i;
        else if (arg == QLatin1String("--key"))
            key = value, ++i;
        else if (arg == QLatin1String("--schema"))
            schemaPath = value, ++i;
        else if (output.isEmpty() && !arg.startsWith(QLatin1String("--")))
            output = arg;
        else
            output.clear(), i = static_cast<int>(args.size());
    }
    // Fewer than 100 plans or under one year is refused, so --plans 50 exits with 2 before
    // anything is written.
    if (output.isEmpty() || !options.lastDay.isValid() || options.years < 1 || options.plans < 100) {
        std::fprintf(stderr, "usage: make_big_db <output.db> [--seed N] [--last-day YYYY-MM-DD] [--plans N]"
                             " [--years N] [--key K] [--schema schema.sql]\n");
        return 2;
    }
    QFile schema(schemaPath);
    if (!schema.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "make_big_db: cannot read %s\n", qPrintable(schemaPath));
        return 1;
    }
    // The timer starts after the schema file is opened, but the elapsed time still includes
    // reading it, since readAll runs inside the call below.
    QElapsedTimer timer;
    timer.start();
    BigDatabaseSummary summary;
    QString error;
    if (!makeBigDatabase(output, key, QString::fromUtf8(schema.readAll()), options, &summary, &error)) {
        std::fprintf(stderr, "make_big_db: %s\n", qPrintable(error));
        return 1;
    }
    // The size is shown in MiB, bytes divided by 1048576: a 52428800-byte file prints as 50.0 MiB.
    std::printf("%s: seed %u, last day %s: %d diary days, %d diary rows, %d plans, %d habits, %d reminders,"
                " ids up to %d, %.1f MiB, %lld ms\n",
                qPrintable(output), options.seed, qPrintable(dayText(options.lastDay)), summary.diaryDays,
                summary.diaryRows, summary.plans, summary.habits, summary.reminders, summary.maxPlanId,
                QFileInfo(output).size() / 1048576.0, static_cast<long long>(timer.elapsed()));
    return 0;
}
