#pragma once

#include <QString>
#include <QVector>

struct sqlite3;

// The program's own schema: the tables, indexes, triggers and views that the shipped file and the
// upgrades of this version and the older ones make. A trigger or view runs its SQL inside the
// program (at every write to its table, at every read of the view), so one that the program did
// not write itself is foreign, however it came in (a restored file, a copy from elsewhere).

// The text data/schema.sql holds.
const char *shippedSchemaSql();

enum class SchemaScope {
    // The triggers and views under the program's own names: what its statements set off.
    ProgramCode,
    // Everything: what a file from outside may hold.
    Everything,
};

struct SchemaObject {
    QString type; // as sqlite_master names it: "table", "index", "trigger", "view"
    QString name;
};

// The schema objects of the open database db that are not the program's own: a name the program
// never made, a name it made for another kind of object, or a trigger or view whose text differs
// from the program's (spaces aside). Reads sqlite_master only: nothing of theirs runs. Nothing
// more when sqlite_master cannot be read (the caller's first read fails then).
QVector<SchemaObject> foreignSchemaObjects(sqlite3 *db, SchemaScope scope);

// The objects as a message names them: "触发器 tr_x、视图 v_y".
QString describeSchemaObjects(const QVector<SchemaObject> &objects);

// Drops the triggers and views among objects in one transaction and puts the program's own back
// where one of its names was taken. False (nothing changed) when that failed.
bool replaceForeignCode(sqlite3 *db, const QVector<SchemaObject> &objects);
