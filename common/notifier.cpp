#include "common/notifier.h"

#include <QByteArray>
#include <cstdio>

bool autoAnswerEnabled()
{
    // Read each time: a test that plays the person at the screen switches it off for a while.
    return qgetenv("VINTREL_AUTO_ANSWER") == "1";
}

void printAutoAnswerLine(const char *kind, const QString &text)
{
    // One line each: line breaks inside the text are shown as the two characters \n.
    QString flat = text;
    flat.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    flat.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    const QByteArray line = QByteArray(kind) + ": " + flat.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}
