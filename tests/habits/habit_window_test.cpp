// The habit page inside the real main window.
#include "habits/gui/habit_page.h"
#include "shell/gui/main_window.h"
#include "support/database_fixture.h"

#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

// The page note is laid out as tall as its text, so its last line (how habits are ticked off)
// shows at every window size.
TEST(HabitWindow, PageNoteShowsAllOfItsLines)
{
    ProgramFolder folder;
    CurrentDirectory cwd(folder.path());
    FakeClock clock(QDateTime(QDate(2013, 4, 8), QTime(7, 30)));
    RecordingNotifier notifier;
    MainWindow window(Settings::load(folder.path()), clock, notifier);
    ASSERT_TRUE(window.runStartup()) << notifier.messages.join(QLatin1Char('|')).toStdString();
    window.mainTimer()->stop();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTabBar *tabBar = window.tabs()->tabBar();
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(9).center());
    ASSERT_EQ(window.tabs()->currentIndex(), 9);

    HabitPage *page = window.habitPage();
    auto *note = page->findChild<QLabel *>(QStringLiteral("标签习惯养成提示"));
    ASSERT_NE(note, nullptr);
    const int lineHeight = note->fontMetrics().lineSpacing();

    for (const QSize size : {QSize(1024, 768), QSize(1400, 1000), QSize(1280, 800)}) {
        SCOPED_TRACE(size.width());
        window.showNormal();
        window.resize(size);
        QTest::qWait(0);
        ASSERT_EQ(window.size(), size);
        const QRect grid = page->grid()->geometry();
        EXPECT_EQ(note->geometry().topLeft(), grid.topLeft() + QPoint(0, 514));
        EXPECT_EQ(note->width(), 972);
        // The text has four lines (two of them empty): all of them fit.
        EXPECT_GE(note->height(), note->heightForWidth(note->width()));
        EXPECT_GE(note->height(), 4 * lineHeight);
        EXPECT_TRUE(note->isVisible());
        EXPECT_LT(note->geometry().bottom(), page->height());
    }
}

} // namespace
