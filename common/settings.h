#pragma once

#include <QHash>
#include <QString>

// Deployment values of vintrel.ini beside the programs: secrets and addresses that the code must
// not hard-wire. Every key is optional and falls back to its built-in default. No user setting
// lives here; those are system parameters in the database.
class Settings
{
public:
    // Reads folder/vintrel.ini if it exists.
    static Settings load(const QString &folder);
    static QString fileName() { return QStringLiteral("vintrel.ini"); }

    QString value(const QString &key) const;

    QString databaseKey() const { return value(QStringLiteral("database/key")); }

    // The built-in default of a key (empty for an unknown key).
    static QString defaultValue(const QString &key);

private:
    QHash<QString, QString> values_;
};
