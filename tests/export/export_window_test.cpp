// The export window from the file menu of the real main window.
#include "export/gui/export_window.h"
#include "shell/gui/main_window.h"
#include "support/database_fixture.h"
#include "support/started_window.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

TEST(ExportWindowTest, TheMenuExportsTheDiaryOfTheYearSoFar)
{
    ProgramFolder folder;
    RecordingNotifier notifier;
    FakeClock clock(QDateTime(QDate(2024, 3, 10), QTime(9, 0)));
    {
        Database db(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()));
        ASSERT_TRUE(db.openShared(notifier));
        ASSERT_TRUE(
            db.dataConnection.execute(QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values "
                                                     "('2024-02-01',3,'跑步\r\n😀','x'),('2023-12-31',3,'去年','x')")));
        // The rows are written through a connection that is closed before the main window starts
        // on the same folder.
        db.closeAll(notifier);
    }
    CurrentDirectory cwd(folder.path());
    std::unique_ptr<MainWindow> window;
    ASSERT_NO_FATAL_FAILURE(startActiveWindow(window, folder.path(), clock, notifier, WindowSize::Maximized));
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("diary.md"));

    bool ended = false;
    // The timer is queued before the menu click because the modal dialog keeps that click from
    // returning until the dialog closes; the timer fires inside the dialog's event loop.
    QTimer::singleShot(100, window.get(), [&] {
        auto *dialog = qobject_cast<ExportWindow *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QSignalSpy done(dialog, &ExportWindow::exportEnded);
        auto *path = dialog->findChild<QLineEdit *>(QStringLiteral("导出文件"));
        QTest::mouseClick(path, Qt::LeftButton);
        QTest::keyClicks(path, file);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("导出")), Qt::LeftButton);
        // The first argument of the first exportEnded emission is read as the success flag;
        // waiting stops after ten seconds.
        ended = done.wait(10000) && done.first().first().toBool();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QMenuBar *bar = window->menuBar();
    QMenu *fileMenu = bar->actions().first()->menu();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions().first()).center());
    // The popup must be shown before the geometry of its actions can be used to aim a click.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fileMenu));
    QAction *exportAction = nullptr;
    for (QAction *action : fileMenu->actions())
        if (action->objectName() == QStringLiteral("导出"))
            exportAction = action;
    ASSERT_NE(exportAction, nullptr);
    QTest::mouseClick(fileMenu, Qt::LeftButton, {}, fileMenu->actionGeometry(exportAction).center());
    EXPECT_TRUE(ended);
    // Exactly one message is expected: the completion text followed by the chosen path.
    EXPECT_EQ(notifier.messages, QStringList(QStringLiteral("导出完成：") + file));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("## 2024-02-01 星期四\n\n### 健康\n\n跑步\n😀\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("去年")));
}

} // namespace
