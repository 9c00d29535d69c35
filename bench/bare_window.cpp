// The floor that the main program's start-up is measured against: a Qt Widgets main window with
// one Chinese line in it, shown at the program's size, its first events handled (the Chinese font
// loaded and the first paint done), then quit on the next turn of the event loop: the same path
// the program takes under VINTREL_QUIT_AFTER_STARTUP=1.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setCentralWidget(new QLabel(QStringLiteral("晨间日记 今天最重要的三件事"), &window));
    window.resize(1024, 768);
    window.show();
    QCoreApplication::processEvents();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
