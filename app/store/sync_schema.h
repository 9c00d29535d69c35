#pragma once

#include <QDateTime>
#include <QStringList>
#include <QVariantList>
#include <optional>

class Connection;

// The tables and triggers behind the sync: a random device id, the change journal that triggers
// fill on every write to the diary, the plans, the reminders and the user's parameters, a stable
// uid per plan, each row's last known version, the last segment applied from every other device
// and the conflict list. Adds only tables, triggers and the column tb_plan.uid, so older files
// keep opening and older programs keep reading them. Safe to run again; false when a statement
// failed (the transaction is then rolled back).
bool addSyncSchema(Connection &connection);

// The longest text the sync carries, in characters. A longer one is refused when it is saved, is
// never packed, and is refused in a segment.
constexpr qsizetype kMaxSyncedTextChars = 1024 * 1024;
// The message for a save holding a text over that limit; nothing when every value fits.
std::optional<QString> overLongText(const QVariantList &values);

// Gives the change just journalled for `rowKey` of `table` the version of the moment `madeAt`
// (a copy made by the program carries the time its source was typed, so that it never beats a
// text typed elsewhere meanwhile). Nothing when no change of it is journalled.
bool backdateJournal(Connection &connection, const QString &table, const QString &rowKey, const QDateTime &madeAt);

// Gives the connection the function vintrel_stamp (the next version stamp by the connection's
// clock) and, once the sync tables are there, the trigger that stamps every journalled change
// with the time it was made. Run at every connect and after addSyncSchema. False on failure.
bool installSyncStamp(Connection &connection);

// Every statement addSyncSchema may run that makes a table, column, index or trigger, in order.
QStringList syncSchemaStatements();
