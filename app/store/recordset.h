#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

class Connection;

// A cursor over the result of one statement on its connection. The whole result is read when
// it opens, so the record count is known at once and no read lock outlives the handler that
// opened it.
class Recordset
{
public:
    explicit Recordset(QString name) : name_(std::move(name)) {}
    // A cursor for one call on the connection.
    explicit Recordset(Connection &connection) : connection_(&connection) {}

    const QString &name() const { return name_; }

    // Binds to an open connection (at start only).
    bool bind(Connection &connection);
    Connection *connection() const { return connection_; }

    bool open(const QString &statement, const QVariantList &values = {});
    // Opens a table by name; fails when the table does not exist.
    bool openTable(const QString &table);
    void close();
    bool isOpen() const { return open_; }

    // Reads a column of the current row. Without a current row the read fails: text reads give
    // empty text, integer and number reads leave the caller's preset value.
    bool readText(int column, QString &text) const;
    bool readInt(int column, int &number) const;
    bool readDouble(int column, double &number) const;
    bool isNull(int column) const;
    // The column of the current row as SQLite gave it (null, integer, number, text or bytes); a
    // null value without a current row.
    QVariant value(int column) const;

    bool next();
    bool atEnd() const { return row_ >= rows_.size(); }
    int recordCount() const { return static_cast<int>(rows_.size()); }

    // The statement as executed, for failure messages.
    const QString &statement() const { return statement_; }
    // The last error text of the bound connection.
    QString errorText() const;

private:
    const QVariant *cell(int column) const;

    QString name_;
    Connection *connection_ = nullptr;
    QVector<QVector<QVariant>> rows_;
    qsizetype row_ = 0;
    bool open_ = false;
    QString statement_;
};
