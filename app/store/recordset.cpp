/*
 * Implements the cursor by stepping the statement to its end on open and keeping every row as
 * QVariants, so reads, next and recordCount all work on memory. Reads go through cell, which gives
 * nothing once the row index reaches the row count. Failures are written to the bound connection's
 * error text.
 */
#include "store/recordset.h"

#include "store/connection.h"
#include "store/statement.h"

namespace {

// A plain SQL name: a letter or underscore, then letters, digits and underscores (ASCII only).
bool isPlainName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        // Digits are refused only in the first place: "_a1" passes, while "1a" and "a-b" do not.
        if (!letter && !(i > 0 && c >= u'0' && c <= u'9'))
            return false;
    }
    return true;
}

} // namespace

bool Recordset::bind(Connection &connection)
{
    close();
    connection_ = &connection;
    if (!connection.isOpen()) {
        connection.setError(QStringLiteral("the connection is not open"));
        return false;
    }
    return true;
}

bool Recordset::open(const QString &sql, const QVariantList &values)
{
    close();
    // The text is kept even when the open fails early, so statement() still names what was tried;
    // after a run it holds the expanded form.
    statement_ = sql;
    if (!connection_)
        return false;
    if (!connection_->isOpen()) {
        connection_->setError(QStringLiteral("the connection is not open"));
        return false;
    }
    Statement statement(connection_->handle(), sql, values);
    statement_ = statement.expanded();
    connection_->setLastStatement(statement_);
    int rc;
    const int columns = statement.columnCount();
    // A step result of 1 is a row; any other value ends the loop, and a negative one counts as
    // failure and drops the rows already read.
    while ((rc = statement.step()) == 1) {
        QVector<QVariant> row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.append(statement.column(c));
        rows_.append(std::move(row));
    }
    if (rc < 0) {
        connection_->setError(statement.error());
        rows_.clear();
        return false;
    }
    open_ = true;
    return true;
}

bool Recordset::openTable(const QString &table)
{
    // Table names are the program's own constants; anything else is refused rather than quoted.
    if (!isPlainName(table)) {
        close();
        if (connection_)
            connection_->setError(QStringLiteral("invalid table name"));
        return false;
    }
    return open(QStringLiteral("select * from ") + table);
}

void Recordset::close()
{
    rows_.clear();
    row_ = 0;
    open_ = false;
}

const QVariant *Recordset::cell(int column) const
{
    if (row_ >= rows_.size() || column < 0 || column >= rows_.at(row_).size())
        return nullptr;
    return &rows_.at(row_).at(column);
}

bool Recordset::readText(int column, QString &text) const
{
    const QVariant *value = cell(column);
    if (!value) {
        text.clear();
        return false;
    }
    // Doubles are written with up to 15 significant digits, in fixed or exponent form ('g').
    if (value->typeId() == QMetaType::Double)
        text = QString::number(value->toDouble(), 'g', 15);
    else
        text = value->toString();
    return true;
}

bool Recordset::readInt(int column, int &number) const
{
    const QVariant *value = cell(column);
    if (!value)
        return false;
    // A null leaves the caller's value untouched and still counts as a read.
    if (value->isNull())
        return true;
    bool ok = false;
    // A number stored as text reads as that number; any other text reads as 0.
    const double converted =
        value->typeId() == QMetaType::QString ? value->toString().trimmed().toDouble(&ok) : value->toDouble(&ok);
    // The value is cut toward zero: 2.9 reads as 2, and " 7 " as 7 once trimmed.
    number = ok ? static_cast<int>(converted) : 0;
    return true;
}

bool Recordset::readDouble(int column, double &number) const
{
    const QVariant *value = cell(column);
    if (!value)
        return false;
    if (!value->isNull())
        number = value->toDouble();
    return true;
}

bool Recordset::isNull(int column) const
{
    const QVariant *value = cell(column);
    return !value || value->isNull();
}

QVariant Recordset::value(int column) const
{
    const QVariant *value = cell(column);
    return value ? *value : QVariant();
}

bool Recordset::next()
{
    // next from the last row moves to the end and returns false; at the end it stays there.
    if (row_ >= rows_.size())
        return false;
    ++row_;
    return row_ < rows_.size();
}

QString Recordset::errorText() const
{
    return connection_ ? connection_->errorText() : QString();
}
