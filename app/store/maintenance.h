#pragma once

#include "store/store_result.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

class Clock;
class Database;
class DatabaseKey;
class Notifier;

// The checks and repairs of the application database at every start.

// Makes sure the file carries the database key: a plain SQLite file is encrypted in place (an
// encrypted copy beside it, then an atomic rename over it) with the two probe messages. A
// missing, already encrypted or busy file is left alone without a word.
void passwordProbe(const QString &path, const DatabaseKey &key, Notifier &notifier);

// Brings an older file to the current schema: tb_sys, tb_cjrj.fweibo, the root plan's name, the
// plan id counter and the parameters 03 to 21. Runs its table changes on an upgrade connection of its own, open only
// while it runs. False means the start must stop (after the failing step's message, if any).
bool upgradeDatabase(Database &database, Notifier &notifier);

// Every statement the upgrade may run that makes a table, column, index, trigger or view, in
// order: with the shipped schema, what tells the program's own schema objects from foreign ones.
QStringList upgradeSchemaStatements();

// Adds the habit target type 100 when it is missing. A failure means the start must stop.
StoreStatus ensureHabitTargetType(Database &database, const Clock &clock);

// The day, week and month keys of a moment, as compared for the rotating copies.
int backupDayKey(const QDateTime &moment);
int backupWeekKey(const QDateTime &moment); // year, month, weekday 01 (Sunday) to 07
int backupMonthKey(const QDateTime &moment);

class Connection;

// Fills the new private file temporary with a consistent copy of the database open on source
// (at sourcePath) through SQLite's online backup, keyed like the original. False when any step
// failed; the caller removes the temporary. With `cancel`, the copy goes in steps from one read
// snapshot, and `snapshotHeld` is called once that snapshot is held.
bool writeOnlineCopy(Connection &source, const QString &sourcePath, const DatabaseKey &key, const QString &temporary,
                     const std::atomic<bool> *cancel = nullptr, const std::function<void()> &snapshotHeld = {});

// Refreshes each rotating copy whose key differs from that of its last copy, from a connection
// of its own (the program runs it on a worker thread). With `cancel`, the copy is taken in small
// steps from one read snapshot so that the program's writes go on meanwhile, and a set `cancel`
// stops it at the next step; the copy under way is discarded and the old one stays. Every new
// copy must read whole (PRAGMA quick_check) before it replaces the old one: a failed or damaged
// copy never takes a backup's place. When the database itself does not read whole, no copy is
// made and `damage` gets the message for the user (which backup is the newest good one and how to
// put it back). True when every copy that was due is in place. `snapshotHeld`, when given, is
// called once, as soon as the copies' read snapshot is held (writes after it are not in them) or
// when none will be taken.
bool backupDatabaseFile(const QString &path, const DatabaseKey &key, const QDateTime &now,
                        const std::atomic<bool> *cancel = nullptr, QString *damage = nullptr,
                        const std::function<void()> &snapshotHeld = {});

// Whether any rotating copy of the file is due at `now`.
bool backupDue(const QString &path, const QDateTime &now);

// Narrows the database, its journal files and its copies to their owner (files of older
// installs were readable by everybody).
void makeDatabaseFilesPrivate(const QString &path);

// Removes the diary rows whose text is empty after trimming; null rows stay.
StoreStatus removeEmptyDiaryRows(Database &database);
