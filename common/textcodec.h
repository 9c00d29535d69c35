#pragma once

#include <QByteArray>
#include <QString>

// The system's texts are GBK. We use GB18030, a superset that encodes every GBK character with
// the same bytes and loses no character; lengths and budgets are counted in these bytes.
QByteArray toGbk(const QString &text);
QString fromGbk(const QByteArray &bytes);
qsizetype gbkLength(const QString &text);
