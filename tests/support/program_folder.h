#pragma once

#include <QDir>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

// A temporary program folder: data/ with a fresh copy of the shipped database, a vintrel.ini
// whose web addresses lead nowhere, optionally the built programs. Removed with the object.
class ProgramFolder
{
public:
    enum class Database { Shipped, None };
    explicit ProgramFolder(Database database = Database::Shipped);

    QString path() const { return dir_.path(); }
    QString filePath(const QString &name) const { return QDir(dir_.path()).filePath(name); }
    QString databasePath() const { return filePath(QStringLiteral("data/morvex.db")); }

    // Copies the three built programs into the folder.
    void installPrograms() const;
    // Writes vintrel.ini with the given keys ("group/key" -> value).
    void writeSettings(const QMap<QString, QString> &values) const;

    // The schema text the shipped database is made from.
    static QString schemaSql();
    // The database key the shipped database carries.
    static QString shippedKey();

private:
    QTemporaryDir dir_;
};

// Makes folder the current directory for the life of the object (the main program works with
// paths relative to its folder).
class CurrentDirectory
{
public:
    explicit CurrentDirectory(const QString &folder);
    ~CurrentDirectory();

private:
    QString previous_;
};
