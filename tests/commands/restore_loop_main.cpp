// Restores two copies in turn into one database, over and over, printing "restored <n>" after
// each, until it is killed.
//   restore_loop <database file> <key> <first copy> <second copy>
#include "backup/backup.h"
#include "store/database_key.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    const DatabaseKey key(args.at(2));
    for (int n = 0;; ++n) {
        const auto restored = Backup::restore(args.at(3 + n % 2), args.at(1), key, QDateTime::currentDateTime());
        if (!restored) {
            std::fprintf(stderr, "%s\n", restored.failure().text().toUtf8().constData());
            return 1;
        }
        // Only the newest safety copy is kept, so the folder does not fill up.
        QFile::remove(*restored);
        std::printf("restored %d\n", n);
        std::fflush(stdout);
    }
}
