#include "commands/commands.h"
#include "common/clock.h"
#include "common/gui/qt_translations.h"
#include "common/gui/widget_notifier.h"
#include "common/programfolder.h"
#include "common/settings.h"
#include "shell/gui/main_window.h"
#include "shell/gui/single_instance.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    // Any argument is a command-line form (--search, --export, --backup, --restore, --sync,
    // --help, --version), which runs without a window and ends, or a wrong use that ends with 2:
    // the window starts only without arguments.
    if (const std::optional<int> exitCode = Commands::runIfCommand(argc, argv))
        return *exitCode;
    // The authorization window's browser (Qt WebEngine) is loaded from its module only when it
    // first opens; WebEngine then needs the shared OpenGL contexts asked for before the
    // application object exists, or it crashes on its first page.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Qt's own buttons and dialogs speak the user's language (Chinese without a locale).
    installQtTranslations();
    QApplication::setApplicationName(QStringLiteral("Vintrel系统"));
    // No display name of its own: Qt would append it to every title the window system shows,
    // and the main window's title must read exactly as set. Message boxes take the name above.
    // The program lives in the tray: closing a dialog while the window is hidden must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    enterProgramFolder();

    // A plain start from a folder whose program is already running brings that one's window up
    // instead (through its login when protection is on). Starts with arguments ended above.
    const bool plainStart = QCoreApplication::arguments().size() == 1;
    SingleInstance instance(QCoreApplication::applicationDirPath());
    if (plainStart && instance.handOverToRunningCopy())
        return 0;

    const Settings settings = Settings::load(QDir::currentPath());
    SystemClock clock;
    WidgetNotifier notifier;
    MainWindow window(settings, clock, notifier);
    notifier.setParent(&window);
    if (plainStart && instance.listen())
        QObject::connect(&instance, &SingleInstance::showRequested, &window, &MainWindow::showOnRequest);
    if (!window.runStartup())
        return 0;
    // For tests and benchmarks: "1" asks to quit as "退出(&X)" does once the window is up and its
    // first events are handled (the work the start left to the background is cancelled then, as
    // for a user who quits at once); "settled" asks once that work is done.
    // The moment of the request goes to stderr, so the time to the end of the process can be told.
    const QByteArray quitAfter = qgetenv("VINTREL_QUIT_AFTER_STARTUP");
    auto quitNow = [&window] {
        std::fprintf(stderr, "quit: %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        std::fflush(stderr);
        window.exitNow();
    };
    if (quitAfter == "1") {
        // The events the start left (the first painting, the work after the start) are handled
        // first, as a window does before anybody can reach its menu.
        QCoreApplication::processEvents();
        QTimer::singleShot(0, &window, quitNow);
    } else if (quitAfter == "settled") {
        if (window.startupSettled())
            QTimer::singleShot(0, &window, quitNow);
        else
            QObject::connect(&window, &MainWindow::settled, &window, quitNow);
    }
    return app.exec();
}
