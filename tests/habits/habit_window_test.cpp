// The habit page inside the real main window.
#include "habits/gui/habit_page.h"
#include "shell/gui/main_window.h"
#include "support/database_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

// The page note is laid out as tall as its text, so its last line (how habits are ticked off)
// shows at every window size.
// The main window started on a fresh program folder at the clock's time, in sight.
class HabitWindow : public ::testing::Test
{
protected:
    void start(const QDateTime &now)
    {
        clock.set(now);
        window = std::make_unique<MainWindow>(Settings::load(folder.path()), clock, notifier);
        ASSERT_TRUE(window->runStartup()) << notifier.messages.join(QLatin1Char('|')).toStdString();
        window->mainTimer()->stop();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { window.reset(); }

    ProgramFolder folder;
    CurrentDirectory cwd{folder.path()};
    FakeClock clock;
    RecordingNotifier notifier;
    std::unique_ptr<MainWindow> window;
};

TEST_F(HabitWindow, PageNoteShowsAllOfItsLines)
{
    ASSERT_NO_FATAL_FAILURE(start(QDateTime(QDate(2013, 4, 8), QTime(7, 30))));
    MainWindow &window = *this->window;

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

// The habit page is built when its tab is first shown; it shows the month (and year) the program
// started in, as it would had it been built at the start, also after midnight of the month's end.
TEST_F(HabitWindow, FirstShownAfterTheMonthEndedItShowsTheMonthOfTheStart)
{
    ASSERT_NO_FATAL_FAILURE(start(QDateTime(QDate(2013, 12, 31), QTime(23, 50))));
    MainWindow &window = *this->window;

    clock.set(QDateTime(QDate(2014, 1, 1), QTime(0, 10)));
    QTabBar *tabBar = window.tabs()->tabBar();
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(9).center());
    ASSERT_EQ(window.tabs()->currentIndex(), 9);
    HabitPage *page = window.habitPage();
    EXPECT_EQ(page->displayedMonth(), QStringLiteral("2013/12"));
    EXPECT_EQ(page->findChild<QComboBox *>(QStringLiteral("组合框习惯"))->currentText(), QStringLiteral("2013年"));
}
