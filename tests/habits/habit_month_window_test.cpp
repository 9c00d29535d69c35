// The habit page's month in the real main window when it is opened from a search result: the
// year box and the month buttons say which month the grid shows, and a habit typed there is a
// habit of that month.
#include "habits/gui/habit_page.h"
#include "search/gui/search_window.h"
#include "shell/gui/main_window.h"
#include "support/database_fixture.h"
#include "support/started_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

namespace {

const QColor kGreen(0, 255, 0);

TEST(HabitMonthWindow, AMonthOpenedFromASearchResultIsTheMonthTheYearAndMonthButtonsShow)
{
    ProgramFolder folder;
    CurrentDirectory cwd(folder.path());
    FakeClock clock(QDateTime(QDate(2026, 12, 13), QTime(9, 30)));
    RecordingNotifier notifier;
    std::unique_ptr<MainWindow> window;
    ASSERT_NO_FATAL_FAILURE(startActiveWindow(window, folder.path(), clock, notifier, WindowSize::Maximized));
    ASSERT_TRUE(window->database().dataConnection.execute(
        QStringLiteral("insert into tb_plan (planid,planname,plancontent,timetypeid,targettypeid,pid,path,startdate,"
                       "state,pace,problem,solution,profit,method,opertime) values (1,'晨跑打卡','',0,100,0,'0-01',"
                       "'2027-01-01','正常',0,'','','',?,'')"),
        {QString(93, QLatin1Char('0'))}));

    // The page is built on this month first.
    window->tabs()->setCurrentIndex(9);
    HabitPage *page = window->habitPage();
    QTableWidget *grid = page->grid();
    auto *yearBox = page->findChild<QComboBox *>(QStringLiteral("组合框习惯"));
    ASSERT_EQ(page->displayedMonth(), QStringLiteral("2026/12"));
    ASSERT_EQ(yearBox->currentText(), QStringLiteral("2026年"));

    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_F,
                    Qt::ControlModifier);
    SearchWindow *search = window->searchWindow();
    ASSERT_NE(search, nullptr);
    QApplication::setActiveWindow(search);
    ASSERT_TRUE(QTest::qWaitForWindowActive(search));
    auto *box = search->findChild<QLineEdit *>(QStringLiteral("搜索框"));
    QSignalSpy finished(search, &SearchWindow::searchFinished);
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QStringLiteral("晨跑"), Qt::NoModifier);
    while (search->isSearching())
        ASSERT_TRUE(finished.wait(5000));
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    ASSERT_EQ(page->displayedMonth(), QStringLiteral("2027/01"));
    EXPECT_EQ(grid->item(1, 3)->text(), QStringLiteral("晨跑打卡"));
    EXPECT_EQ(yearBox->currentText(), QStringLiteral("2027年"));
    for (int month = 1; month <= 12; ++month)
        EXPECT_EQ(grid->item(0, 2 * month + 2)->background().color() == kGreen, month == 1) << month;

    // A habit named in the second block is January's.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(7, 3)).center());
    ASSERT_EQ(QApplication::focusWidget(), grid);
    for (const char c : QByteArray("read"))
        QTest::keyClick(QApplication::focusWidget(), c);
    ASSERT_TRUE(page->cellEditorOpen()) << QApplication::focusWidget()->metaObject()->className();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The cell editor hands its text over from the event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->item(7, 3)->text(), QStringLiteral("read"));
    Recordset rs(window->database().dataConnection);
    ASSERT_TRUE(rs.open(QStringLiteral("select startdate||'|'||targettypeid from tb_plan where planname='read'")));
    QString stored;
    rs.readText(0, stored);
    EXPECT_EQ(stored, QStringLiteral("2027-01-01|100"));
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(u'|').toStdString();
}

} // namespace
