// Build tool: writes the shipped, empty, encrypted application database from data/schema.sql.
//   vintrel_makedb <schema.sql> <output.db> [database key]
#include "common/settings.h"
#include "store/database_key.h"
#include "store/schema_builder.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The list includes the program's own name, so two or three arguments give a size of three or
    // four; any other count prints the usage and returns 2, against 1 for read and build failures.
    if (args.size() < 3 || args.size() > 4) {
        std::fprintf(stderr, "usage: vintrel_makedb <schema.sql> <output.db> [key]\n");
        return 2;
    }
    QFile schema(args.at(1));
    if (!schema.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    // Without a third argument the key is the default value of the database/key setting.
    const QString key = args.size() == 4 ? args.at(3) : Settings::defaultValue(QStringLiteral("database/key"));
    QString error;
    if (!createDatabaseFromSchema(args.at(2), DatabaseKey(key), QString::fromUtf8(schema.readAll()), &error)) {
        std::fprintf(stderr, "vintrel_makedb: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
