// The notice viewer: shows the maker's current notice once per change.
#include "common/gui/qt_translations.h"
#include "common/notifier.h"
#include "common/programfolder.h"
#include "common/settings.h"
#include "noticeview/notice_window.h"

#include <QApplication>
#include <QDir>

#include <memory>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Qt's own buttons and dialogs speak the user's language (Chinese without a locale).
    installQtTranslations();
    enterProgramFolder();

    const Settings settings = Settings::load(QDir::currentPath());
    std::unique_ptr<NoticeWindow> window;
    const bool started =
        prepareNotice(settings.value(QStringLiteral("web/notice_url")), &app, [&](NoticeWindow *shown) {
            if (!shown) {
                QCoreApplication::quit();
                return;
            }
            window.reset(shown);
            window->show();
            // Tests see that the notice is up; the window still waits for its close like any other run.
            if (autoAnswerEnabled())
                printAutoAnswerLine("window", window->view()->objectName());
        });
    if (!started)
        return 0;
    return app.exec();
}
