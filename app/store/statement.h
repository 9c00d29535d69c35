#pragma once

#include <QString>
#include <QVariantList>

struct sqlite3;
struct sqlite3_stmt;

// A prepared statement with its values bound. Internal to the store.
class Statement
{
public:
    Statement(sqlite3 *db, const QString &sql, const QVariantList &values);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return stmt_ != nullptr && error_.isEmpty(); }
    // The statement as executed, with its values filled in (the text itself when it did not
    // prepare).
    const QString &expanded() const { return expanded_; }
    const QString &error() const { return error_; }

    // Steps once: 1 a row, 0 done, -1 failed (error() tells).
    int step();
    int columnCount() const;
    QVariant column(int index) const;

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
    QString expanded_;
    QString error_;
};
