#pragma once

#include "store/recordset.h"
#include "store/store_result.h"
#include "sync/hlc.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

class Connection;

// What this device knows of a row's version (tb_syncrow).
struct RowVersion {
    bool present = false;
    QString hlc;
    QString device;
    bool deleted = false;
    QString prev; // of a deleted plan: the version the delete started from
    QString origin;
    qint64 want = -1;
    QString version() const { return hlc + QLatin1Char('@') + device; }
};

// A habit's days as last packed or merged, with the version of each day (tb_synchabit).
struct HabitDays {
    QString days;
    QStringList stamps;
};

// The sync's statements on a connection of its caller's, in the store's way: a query is read
// whole into a Recordset, a write goes through Connection::execute, and a failure comes back as
// the StoreFailure that names the statement as executed.
class SyncTables
{
public:
    explicit SyncTables(Connection &connection) : connection_(connection) {}

    Connection &connection() { return connection_; }

    StoreResult<Recordset> query(const QString &sql, const QVariantList &values = {});
    StoreStatus execute(const QString &sql, const QVariantList &values = {});
    // Rows changed by the last execute.
    int changes() const;

    // tb_syncstate: empty text for a key not set.
    StoreResult<QString> state(const QString &key);
    StoreStatus setState(const QString &key, const QString &value);
    // The clock of this device's last stamp (state "hlc"); zero before the first.
    StoreResult<Hlc> lastStamp();

    StoreResult<RowVersion> version(const QString &table, const QString &key);
    StoreStatus setVersion(const QString &table, const QString &key, const QString &hlc, const QString &device,
                           const QString &prev, bool deleted, const QString &origin, const QVariant &want);

    StoreResult<HabitDays> habitDays(const QString &uid);
    StoreStatus saveHabitDays(const QString &uid, const QString &days, const QStringList &stamps);

    // A change of this device's to be sent in the next segment.
    StoreStatus journal(const QString &table, const QString &key, const QString &device);

    // The row's current values as a record carries them; nothing when the row is gone.
    StoreResult<std::optional<QJsonObject>> currentFields(const QString &table, const QString &key);

private:
    StoreFailure failure(const QString &statement) const;

    Connection &connection_;
};
