// A goal page while a sync round renumbers one of its plans: two program folders share a real
// WebDAV folder (rclone serve webdav), and the window's page still shows the id it loaded.
#include "../sync/sync_devices.h"
#include "../sync/webdav_server.h"
#include "common/settings.h"
#include "goals/goal_editing.h"
#include "goals/gui/goal_grids.h"
#include "goals/gui/goal_pages.h"
#include "goals/gui/property_editor.h"
#include "shell/gui/main_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString kPassphrase = QStringLiteral("goal pages passphrase");

QString cell(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}

int rowShowing(const QTableWidget *grid, int column, const QString &text)
{
    for (int row = 0; row < grid->rowCount(); ++row) {
        if (cell(grid, row, column) == text)
            return row;
    }
    return -1;
}

void doubleClickCell(QTableWidget *grid, int row, int column)
{
    const QPoint at = grid->visualRect(grid->model()->index(row, column)).center();
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

// Both computers add a year plan with id 1. The other computer's round comes first and the
// devices are named so that its plan keeps the id: the round of this computer, run while the
// window shows its plan as "1.", moves that plan to id 3 (the other plan came in at 2 first). The property editor is
// opened on the row before the round or after it; either way its OK must not write the other computer's plan.
TEST(GoalSyncWindow, AnEditOfAPlanThatASyncRoundRenumberedWritesNoOtherPlan)
{
    for (const bool openedBeforeRound : {true, false}) {
        SCOPED_TRACE(openedBeforeRound ? "editor opened before the round" : "editor opened after the round");
        WebDavServer server;
        ASSERT_TRUE(server.start());
        Device other;
        Device here;
        other.exec(QStringLiteral("update tb_syncstate set val='0000000000000000' where key='device'"));
        here.exec(QStringLiteral("update tb_syncstate set val='ffffffffffffffff' where key='device'"));
        ASSERT_EQ(other.addPlan(QStringLiteral("对方的年计划"), 0, 5), 1);
        ASSERT_TRUE(other.round(server.url(), kPassphrase).ok);
        ASSERT_EQ(here.addPlan(QStringLiteral("本机的年计划"), 0, 5), 1);

        here.folder.writeSettings(
            {{QStringLiteral("web/notice_url"), QStringLiteral("http://127.0.0.1:9/notice")},
             {QStringLiteral("web/update_list_url"), QStringLiteral("http://127.0.0.1:9/list")},
             {QStringLiteral("web/update_list_fallback_url"), QStringLiteral("http://127.0.0.1:9/l")},
             {QStringLiteral("web/connectivity_url"), QStringLiteral("http://127.0.0.1:9/")}});
        CurrentDirectory cwd(here.folder.path());
        RecordingNotifier notifier;
        const Settings settings = Settings::load(here.folder.path());
        auto window = std::make_unique<MainWindow>(settings, here.clock, notifier);
        ASSERT_TRUE(window->runStartup()) << notifier.messages.join(u'|').toStdString();
        window->mainTimer()->stop();
        window->showNormal();
        window->resize(1100, 800);
        window->flushLayout();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        notifier.clear();

        window->tabs()->setCurrentIndex(goals::pageOfLevel(5));
        LevelGrid *year = window->goalPages()->grid(5);
        const int row = rowShowing(year, 2, QStringLiteral("1.本机的年计划"));
        ASSERT_GT(row, 0);
        PropertyEditor *editor = window->goalPages()->editor();
        if (openedBeforeRound) {
            doubleClickCell(year, row, 2);
            ASSERT_FALSE(editor->isHidden());
        }

        ASSERT_TRUE(here.round(server.url(), kPassphrase).ok);
        ASSERT_EQ(here.planIdNamed(QStringLiteral("对方的年计划")), 1);
        ASSERT_EQ(here.planIdNamed(QStringLiteral("本机的年计划")), 3);

        if (!openedBeforeRound)
            doubleClickCell(year, row, 2);
        if (!editor->isHidden()) {
            auto *content = window->findChild<QLineEdit *>(QStringLiteral("编辑框目标内容"));
            QTest::mouseClick(content, Qt::LeftButton, {}, content->rect().center());
            QTest::keyClick(content, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(content, QStringLiteral("1.changed"));
            auto *parents = window->findChild<QTableWidget *>(QStringLiteral("目标属性高表"));
            QTest::mouseClick(parents->viewport(), Qt::LeftButton, {},
                              parents->visualRect(parents->model()->index(1, 1)).center());
            auto *ok = window->findChild<QPushButton *>(QStringLiteral("目标属性确定按钮"));
            QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        }

        EXPECT_TRUE(editor->isHidden());
        EXPECT_EQ(here.scalar(QStringLiteral("select planname from tb_plan where planid=1")),
                  QStringLiteral("对方的年计划"));
        EXPECT_EQ(here.scalar(QStringLiteral("select planname from tb_plan where planid=3")),
                  QStringLiteral("本机的年计划"));
        EXPECT_EQ(here.scalar(QStringLiteral("select count(*) from tb_plan where planid<>0")), QStringLiteral("2"));
        EXPECT_TRUE(notifier.balloons.contains(GoalEditing::staleText())) << notifier.balloons.join(u'|').toStdString();
        EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(u'|').toStdString();
        // The page shows the plans as they are now.
        EXPECT_GT(rowShowing(year, 2, QStringLiteral("1.对方的年计划")), 0);
        EXPECT_GT(rowShowing(year, 2, QStringLiteral("3.本机的年计划")), 0);
        window.reset();
    }
}

} // namespace
