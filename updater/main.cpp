// The updater: lists the program files that changed and downloads them.
#include "common/gui/qt_translations.h"
#include "common/gui/widget_notifier.h"
#include "common/programfolder.h"
#include "common/settings.h"
#include "updater/updater_window.h"

#include <QApplication>
#include <QDir>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Qt's own buttons and dialogs speak the user's language (Chinese without a locale).
    installQtTranslations();
    QApplication::setApplicationName(QStringLiteral("update"));
    WidgetNotifier notifier;
    // The files of an installed copy belong to its package, and the package manager updates them.
    if (isInstalled()) {
        notifier.message(QStringLiteral("Vintrel系统由软件包安装,请用软件包管理器(如apt)升级,自动升级程序不再运行"));
        return 0;
    }
    enterProgramFolder();

    const Settings settings = Settings::load(QDir::currentPath());
    UpdaterWindow window(settings, notifier);
    notifier.setParent(&window);
    if (!window.start())
        return 0;
    QObject::connect(&window, &UpdaterWindow::nothingToDo, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    return app.exec();
}
