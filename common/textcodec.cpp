/*
 * Converts between QString and GB18030 bytes with Qt's string encoder and decoder.
 */
#include "common/textcodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

QByteArray toGbk(const QString &text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

QString fromGbk(const QByteArray &bytes)
{
    QStringDecoder decoder("GB18030");
    return decoder.decode(bytes);
}

qsizetype gbkLength(const QString &text)
{
    // Counts encoded bytes, not characters: "a中" gives 3, one byte plus two.
    return toGbk(text).size();
}
