// The floor that the main program's start-up is measured against: a Qt Widgets application
// whose one window shows, gets its first events handled and quits.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(1024, 768);
    window.show();
    QCoreApplication::processEvents();
    return 0;
}
