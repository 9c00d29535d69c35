// One QApplication for every test program, headless: the offscreen platform unless the
// environment names another, and every window that would wait for a click answered by default.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("VINTREL_AUTO_ANSWER"))
        qputenv("VINTREL_AUTO_ANSWER", "1");
    // As in the main program: the browser module (Qt WebEngine) needs shared OpenGL contexts,
    // asked for before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
