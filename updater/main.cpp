// The updater. Until its update list is wired in it has nothing to do and ends at once.
#include "programfolder.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    enterProgramFolder();
    return 0;
}
