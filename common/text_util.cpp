/*
 * Cuts leading and trailing U+0020 by moving two indexes inward; an all-space text gives an empty
 * result.
 */
#include "common/text_util.h"

QString trimSpaces(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' '))
        ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' '))
        --last;
    return text.mid(first, last - first);
}
