#include "store/schema_guard.h"

#include "store/maintenance.h"

#include <QHash>
#include <QMultiHash>
#include <QRegularExpression>
#include <sqlite3.h>

namespace {

// Objects of older versions that later ones no longer make, but whose files they still open.
const char *const kOlderIndexes[] = {"ix_plan_unfinished"};

// The same statement however it was laid out: schema.sql writes a trigger over several lines,
// the upgrade on one.
QString normalized(const QString &sql)
{
    return sql.simplified();
}

QString columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text) : QString();
}

struct Reference {
    QHash<QString, QString> typeOf;         // name -> type
    QMultiHash<QString, QString> codeTexts; // trigger or view name -> each text of it ever made
    QHash<QString, QString> currentText;    // trigger or view name -> the text to put back

    void collect(sqlite3 *db)
    {
        sqlite3_stmt *rows = nullptr;
        if (sqlite3_prepare_v2(db, "select type, name, sql from sqlite_master", -1, &rows, nullptr) != SQLITE_OK)
            return;
        while (sqlite3_step(rows) == SQLITE_ROW) {
            const QString type = columnText(rows, 0);
            const QString name = columnText(rows, 1);
            const QString sql = columnText(rows, 2);
            typeOf.insert(name, type);
            if (type == QLatin1String("trigger") || type == QLatin1String("view")) {
                if (!codeTexts.contains(name, normalized(sql)))
                    codeTexts.insert(name, normalized(sql));
                currentText.insert(name, sql);
            }
        }
        sqlite3_finalize(rows);
    }
};

// Made once per process from the statements themselves, in a database in memory: the shipped
// schema, then every statement of the upgrades, each trigger and view written afresh so that
// both layouts of its text count.
const Reference &reference()
{
    static const Reference made = [] {
        Reference reference;
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return reference;
        }
        sqlite3_exec(db, shippedSchemaSql(), nullptr, nullptr, nullptr);
        reference.collect(db);
        static const QRegularExpression codeName(QStringLiteral("^create (trigger|view) (?:if not exists )?(\\w+)"),
                                                 QRegularExpression::CaseInsensitiveOption);
        for (const QString &statement : upgradeSchemaStatements()) {
            const QRegularExpressionMatch match = codeName.match(statement);
            if (match.hasMatch()) {
                const QByteArray drop =
                    (QStringLiteral("drop ") + match.captured(1) + QStringLiteral(" if exists ") + match.captured(2))
                        .toUtf8();
                sqlite3_exec(db, drop.constData(), nullptr, nullptr, nullptr);
            }
            sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, nullptr);
            reference.collect(db);
        }
        sqlite3_close(db);
        for (const char *index : kOlderIndexes)
            reference.typeOf.insert(QString::fromLatin1(index), QStringLiteral("index"));
        return reference;
    }();
    return made;
}

bool isCode(const QString &type)
{
    return type == QLatin1String("trigger") || type == QLatin1String("view");
}

bool exec(sqlite3 *db, const QString &sql)
{
    return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

QString quotedName(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

} // namespace

QVector<SchemaObject> foreignSchemaObjects(sqlite3 *db, SchemaScope scope)
{
    const Reference &own = reference();
    QVector<SchemaObject> foreign;
    sqlite3_stmt *rows = nullptr;
    if (sqlite3_prepare_v2(db, "select type, name, sql from sqlite_master", -1, &rows, nullptr) != SQLITE_OK)
        return foreign;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        const QString type = columnText(rows, 0);
        const QString name = columnText(rows, 1);
        if (scope == SchemaScope::ProgramCode && (!isCode(type) || !own.typeOf.contains(name)))
            continue;
        // SQLite's own: the automatic indexes, the autoincrement counters, the statistics. SQL
        // cannot make a name of that form.
        if (!isCode(type) && name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            continue;
        const bool known = own.typeOf.value(name) == type;
        const bool ownText = !isCode(type) || own.codeTexts.contains(name, normalized(columnText(rows, 2)));
        if (!known || !ownText)
            foreign.append({type, name});
    }
    sqlite3_finalize(rows);
    return foreign;
}

QString describeSchemaObjects(const QVector<SchemaObject> &objects)
{
    static const QHash<QString, QString> kWords = {
        {QStringLiteral("table"), QStringLiteral("表")},
        {QStringLiteral("index"), QStringLiteral("索引")},
        {QStringLiteral("trigger"), QStringLiteral("触发器")},
        {QStringLiteral("view"), QStringLiteral("视图")},
    };
    QStringList named;
    for (const SchemaObject &object : objects)
        named << kWords.value(object.type, object.type) + QLatin1Char(' ') + object.name;
    return named.join(QStringLiteral("、"));
}

bool replaceForeignCode(sqlite3 *db, const QVector<SchemaObject> &objects)
{
    const Reference &own = reference();
    if (!exec(db, QStringLiteral("begin immediate")))
        return false;
    for (const SchemaObject &object : objects) {
        if (!isCode(object.type))
            continue;
        bool done = exec(db, QStringLiteral("drop ") + object.type + QLatin1Char(' ') + quotedName(object.name));
        // A name of the program's own gets its text back (its table is there: the trigger was on it).
        if (done && own.typeOf.value(object.name) == object.type)
            done = exec(db, own.currentText.value(object.name));
        if (!done) {
            exec(db, QStringLiteral("rollback"));
            return false;
        }
    }
    return exec(db, QStringLiteral("commit"));
}
