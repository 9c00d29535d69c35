#include "common/programfolder.h"

#include <QCoreApplication>
#include <QDir>

void enterProgramFolder()
{
    QDir::setCurrent(QCoreApplication::applicationDirPath());
}

QString programFileName(const QString &baseName)
{
#ifdef Q_OS_WIN
    return baseName + QStringLiteral(".exe");
#else
    return baseName;
#endif
}
