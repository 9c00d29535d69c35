// The notice viewer: shows the maker's current notice once per change.
#include "notice_window.h"
#include "notifier.h"
#include "programfolder.h"
#include "settings.h"

#include <QApplication>
#include <QDir>

#include <memory>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    enterProgramFolder();

    const Settings settings = Settings::load(QDir::currentPath());
    std::unique_ptr<NoticeWindow> window(prepareNotice(settings.value(QStringLiteral("web/notice_url"))));
    if (!window)
        return 0;
    window->show();
    // Tests see that the notice is up; the window still waits for its close like any other run.
    if (autoAnswerEnabled())
        printAutoAnswerLine("window", window->view()->objectName());
    return app.exec();
}
