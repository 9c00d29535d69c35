// The growth report inside the real main window, on a real database with a known fixture,
// driven by clicks and the pointer as a person uses it.
#include "diary/gui/diary_page.h"
#include "habits/gui/habit_page.h"
#include "insight/gui/calendar_heatmap.h"
#include "insight/gui/goal_charts.h"
#include "insight/gui/report_window.h"
#include "insight/habit_insight_model.h"
#include "insight_fixture.h"
#include "shell/gui/main_window.h"
#include "support/attended.h"
#include "support/database_fixture.h"
#include "support/started_window.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>

namespace {

class InsightWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = std::make_unique<ProgramFolder>();
        clock.set(InsightFixture::now());
        {
            Database db(folder->databasePath(), DatabaseKey(ProgramFolder::shippedKey()));
            ASSERT_TRUE(db.openShared(notifier));
            for (const auto &[sql, values] : InsightFixture::statements())
                ASSERT_TRUE(db.systemConnection.execute(sql, values)) << sql.toStdString();
            db.closeAll(notifier);
        }
        cwd = std::make_unique<CurrentDirectory>(folder->path());
        ASSERT_NO_FATAL_FAILURE(startActiveWindow(window, folder->path(), clock, notifier, WindowSize::AsBuilt));
    }
    void TearDown() override
    {
        QToolTip::hideText();
        window.reset();
        cwd.reset();
        folder.reset();
    }

    void clickTab(int index)
    {
        QTabBar *tabBar = window->tabs()->tabBar();
        QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(index).center());
        ASSERT_EQ(window->tabs()->currentIndex(), index);
    }

    // Opens the report the way the habit page offers it; the window big enough to show it all.
    ReportWindow *openFromHabitPage()
    {
        clickTab(9);
        auto *button = window->habitPage()->findChild<QPushButton *>(QStringLiteral("按钮成长报告"));
        EXPECT_NE(button, nullptr);
        if (!button)
            return nullptr;
        EXPECT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        ReportWindow *report = window->reportWindow();
        EXPECT_NE(report, nullptr);
        if (!report)
            return nullptr;
        report->resize(1500, 2200);
        QApplication::setActiveWindow(report);
        EXPECT_TRUE(QTest::qWaitForWindowActive(report));
        return report;
    }

    // Rests the pointer on `point` of `widget` and waits for the tip holding `expected` (or gives
    // up after a few seconds and returns what shows then).
    QString tipAt(QWidget *widget, const QPoint &point, const QString &expected)
    {
        EXPECT_TRUE(widget->visibleRegion().contains(point)) << "the spot is in sight";
        QWidget *top = widget->window();
        // Arriving from a neighbouring spot, as a pointer does.
        QTest::mouseMove(top->windowHandle(), widget->mapTo(top, point + QPoint(1, 1)));
        QTest::mouseMove(top->windowHandle(), widget->mapTo(top, point));
        (void)QTest::qWaitFor([&] { return QToolTip::isVisible() && QToolTip::text().contains(expected); }, 4000);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    // The file menu's item that opens the report, found by its caption as a person finds it.
    QAction *reportMenuItem()
    {
        for (QAction *top : window->menuBar()->actions()) {
            if (top->text() != QStringLiteral("文件(&F)"))
                continue;
            for (QAction *item : top->menu()->actions()) {
                if (item->text() == QStringLiteral("成长报告(&G)"))
                    return item;
            }
        }
        return nullptr;
    }

    // The breaks in the stretch between two points of a line chart (its middle part, away from the
    // points' dots) drawn in colour, as the saved picture shows it: none for a solid line, some for
    // a dashed one.
    static int lineBreaks(ChartWidget *chart, const QPoint &from, const QPoint &to, const QColor &colour)
    {
        const QImage image = chart->image();
        const auto near = [&colour](const QColor &seen) {
            return std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green()) +
                       std::abs(seen.blue() - colour.blue()) <
                   90;
        };
        int breaks = 0;
        bool drawn = true;
        constexpr int kSamples = 200;
        for (int i = 0; i < kSamples; ++i) {
            const double t = 0.2 + 0.6 * i / (kSamples - 1);
            const QPointF at = (QPointF(from) + (QPointF(to) - QPointF(from)) * t) * 2;
            bool hit = false;
            for (int dx = -1; dx <= 1 && !hit; ++dx)
                for (int dy = -1; dy <= 1 && !hit; ++dy)
                    hit = near(image.pixelColor(at.toPoint() + QPoint(dx, dy)));
            if (drawn && !hit)
                ++breaks;
            drawn = hit;
        }
        return breaks;
    }

    QString shown(ReportWindow *report, int row, int column)
    {
        const QAbstractItemModel *model = report->findChild<QTableView *>(QStringLiteral("表格习惯洞察"))->model();
        return model->index(row, column).data().toString();
    }

    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<CurrentDirectory> cwd;
    FakeClock clock;
    RecordingNotifier notifier;
    std::unique_ptr<MainWindow> window;
};

TEST_F(InsightWindowTest, NothingOfTheReportExistsBeforeItIsOpened)
{
    EXPECT_EQ(window->reportWindow(), nullptr);
    EXPECT_EQ(window->findChild<ReportWindow *>(), nullptr);
    EXPECT_EQ(window->findChild<CalendarHeatmap *>(), nullptr);
    // The tabs are as they were: ten pages, no report among them.
    EXPECT_EQ(window->tabs()->count(), 10);

    // The menu item opens it on the current month.
    QAction *item = reportMenuItem();
    ASSERT_NE(item, nullptr);
    item->trigger();
    ASSERT_NE(window->reportWindow(), nullptr);
    EXPECT_TRUE(window->reportWindow()->isVisible());
    EXPECT_EQ(window->reportWindow()->windowTitle(), QStringLiteral("成长报告"));
    EXPECT_EQ(window->reportWindow()->shownMonth(), QDate(2025, 6, 1));
    EXPECT_EQ(window->tabs()->count(), 10);
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(QLatin1Char('|')).toStdString();

    // Asked again, the same window comes up.
    ReportWindow *first = window->reportWindow();
    item->trigger();
    EXPECT_EQ(window->reportWindow(), first);
    EXPECT_EQ(window->findChildren<ReportWindow *>().size(), 1);
}

TEST_F(InsightWindowTest, ShowsTheFixturesFigures)
{
    ReportWindow *report = openFromHabitPage();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->shownMonth(), QDate(2025, 6, 1)) << "the month the habit page shows";
    QAbstractItemModelTester tester(report->habitModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    // The habits of June with the figures worked out in the fixture.
    ASSERT_EQ(report->habitModel()->rowCount(), 3);
    EXPECT_EQ(QStringList({shown(report, 0, 0), shown(report, 0, 1), shown(report, 0, 2), shown(report, 0, 3),
                           shown(report, 0, 4)}),
              QStringList({QStringLiteral("早起"), QStringLiteral("45天"), QStringLiteral("45天"),
                           QStringLiteral("89%"), QStringLiteral("14/14天 100%")}));
    EXPECT_EQ(QStringList({shown(report, 1, 0), shown(report, 1, 1), shown(report, 1, 2), shown(report, 1, 4)}),
              QStringList({QStringLiteral("读书"), QStringLiteral("0天"), QStringLiteral("3天"),
                           QStringLiteral("5/14天 36%")}));
    EXPECT_EQ(QStringList({shown(report, 2, 0), shown(report, 2, 1), shown(report, 2, 3), shown(report, 2, 4)}),
              QStringList(
                  {QStringLiteral("跑步"), QStringLiteral("0天"), QStringLiteral("0%"), QStringLiteral("0/14天 0%")}));

    // The habit heatmap follows the month's first habit; hovering shows a day and its state.
    CalendarHeatmap *habit = report->habitHeatmap();
    EXPECT_EQ(tipAt(habit, habit->cellRect(QDate(2025, 6, 14)).center(), QStringLiteral("06-14")),
              QStringLiteral("2025-06-14 星期六\n早起：完成"));
    EXPECT_EQ(tipAt(habit, habit->cellRect(QDate(2025, 4, 9)).center(), QStringLiteral("04-09")),
              QStringLiteral("2025-04-09 星期三\n早起：当月没有这个习惯"));
    EXPECT_TRUE(habit->cellRect(QDate(2025, 6, 16)).isEmpty()) << "no square after today";
    EXPECT_EQ(report->findChild<QLabel *>(QStringLiteral("标签各月完成率"))->text(),
              QStringLiteral("2025年各月完成率：5月 100%，6月 100%"));

    // A click on a row of the table shows that habit's year.
    auto *table = report->findChild<QTableView *>(QStringLiteral("表格习惯洞察"));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(1, 0)).center());
    EXPECT_EQ(report->findChild<QComboBox *>(QStringLiteral("组合框报告习惯"))->currentText(), QStringLiteral("读书"));
    EXPECT_EQ(tipAt(habit, habit->cellRect(QDate(2025, 6, 3)).center(), QStringLiteral("读书")),
              QStringLiteral("2025-06-03 星期二\n读书：未完成"));
    // Done, missed and a month without the habit each have a colour of their own.
    {
        const QImage image = habit->image();
        const auto colourAt = [&](const QDate &day) {
            return image.pixelColor(habit->cellRect(day).center() * 2).rgb();
        };
        EXPECT_EQ(colourAt(QDate(2025, 6, 2)), InsightColours::kHabitDone.rgb());
        EXPECT_EQ(colourAt(QDate(2025, 6, 3)), InsightColours::kHabitMissed.rgb());
        EXPECT_EQ(colourAt(QDate(2025, 4, 9)), InsightColours::kHabitUntracked.rgb());
        EXPECT_EQ(QSet<QRgb>({InsightColours::kHabitDone.rgb(), InsightColours::kHabitMissed.rgb(),
                              InsightColours::kHabitUntracked.rgb(), InsightColours::kPanel.rgb()})
                      .size(),
                  4);
    }

    // The diary heatmap: items written per day.
    CalendarHeatmap *diary = report->diaryHeatmap();
    EXPECT_EQ(tipAt(diary, diary->cellRect(QDate(2025, 6, 10)).center(), QStringLiteral("06-10")),
              QStringLiteral("2025-06-10 星期二\n晨间日记写了18项"));
    EXPECT_EQ(tipAt(diary, diary->cellRect(QDate(2025, 6, 11)).center(), QStringLiteral("06-11")),
              QStringLiteral("2025-06-11 星期三\n晨间日记写了3项"))
        << "the blank item was removed at the start";
    EXPECT_EQ(tipAt(diary, diary->cellRect(QDate(2025, 6, 12)).center(), QStringLiteral("06-12")),
              QStringLiteral("2025-06-12 星期四\n没有写晨间日记"));
    // Today's page holds the plan the start carried over from the 11th.
    EXPECT_EQ(tipAt(diary, diary->cellRect(QDate(2025, 6, 15)).center(), QStringLiteral("06-15")),
              QStringLiteral("2025-06-15 星期日\n晨间日记写了1项"));
    // The figures count the span the heatmap shows (the last 53 weeks, 2024-12-31 among them),
    // and name it.
    EXPECT_TRUE(report->findChild<QLabel *>(QStringLiteral("标签日记统计"))
                    ->text()
                    .startsWith(QStringLiteral("2024-06-10至2025-06-15写了4天晨间日记，共44项。")))
        << report->findChild<QLabel *>(QStringLiteral("标签日记统计"))->text().toStdString();
    EXPECT_FALSE(report->findChild<QLabel *>(QStringLiteral("标签报告提示"))->isVisible());

    // Goals by area, every level, then the week plans alone.
    GoalBarChart *goals = report->goalChart();
    EXPECT_EQ(tipAt(goals, goals->barRect(1).center(), QStringLiteral("事业")),
              QStringLiteral("事业（全部层级）\n完成 2，进行中 1，取消 0\n平均进度 83%"));
    EXPECT_EQ(tipAt(goals, goals->barRect(4).center(), QStringLiteral("学习成长")),
              QStringLiteral("学习成长（全部层级）\n完成 1，进行中 0，取消 1\n平均进度 50%"));
    EXPECT_GT(goals->barRect(1).height(), goals->barRect(4).height()) << "3 plans stand higher than 2";
    auto *levels = report->findChild<QComboBox *>(QStringLiteral("组合框目标层级"));
    levels->setFocus();
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(levels, Qt::Key_Down);
    ASSERT_EQ(levels->currentText(), QStringLiteral("周计划"));
    EXPECT_EQ(tipAt(goals, goals->barRect(1).center(), QStringLiteral("周计划")),
              QStringLiteral("事业（周计划）\n完成 1，进行中 0，取消 0\n平均进度 100%"));

    // The line of finished plans: the week of 9 June and May's month plans.
    FinishedLineChart *line = report->finishedChart();
    EXPECT_EQ(tipAt(line, line->weekPoint(51), QStringLiteral("06-09")),
              QStringLiteral("2025-06-09起的一周：完成周计划2个（本周还没过完）"));
    EXPECT_EQ(tipAt(line, line->monthPoint(10), QStringLiteral("5月")), QStringLiteral("2025年5月：完成月计划1个"));
    EXPECT_EQ(tipAt(line, line->monthPoint(11), QStringLiteral("6月")),
              QStringLiteral("2025年6月：完成月计划0个（本月还没过完）"));
    // The month line runs solid from April to May and dashed from May to the June still going on.
    EXPECT_EQ(lineBreaks(line, line->monthPoint(9), line->monthPoint(10), InsightColours::kMonthLine), 0);
    EXPECT_GE(lineBreaks(line, line->monthPoint(10), line->monthPoint(11), InsightColours::kMonthLine), 1);
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(QLatin1Char('|')).toStdString();
}

TEST_F(InsightWindowTest, ClickOnADiaryDayOpensThatDayOnTheDiaryPage)
{
    ReportWindow *report = openFromHabitPage();
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(window->tabs()->currentIndex(), 9);
    CalendarHeatmap *diary = report->diaryHeatmap();
    const QPoint day = diary->cellRect(QDate(2025, 6, 10)).center();
    ASSERT_TRUE(diary->visibleRegion().contains(day));
    QTest::mouseClick(diary, Qt::LeftButton, {}, day);

    EXPECT_EQ(window->tabs()->currentIndex(), 0);
    DiaryPage *page = window->diaryPage();
    EXPECT_EQ(page->findChild<QDateEdit *>(QStringLiteral("日期框晨记"))->date(), QDate(2025, 6, 10));
    EXPECT_EQ(page->boxText(1), InsightFixture::diaryText(QStringLiteral("2025-06-10"), 1));
    EXPECT_EQ(page->boxText(18), InsightFixture::diaryText(QStringLiteral("2025-06-10"), 18));
    EXPECT_FALSE(page->isModified());

    // Another day from the diary page itself.
    QTest::mouseClick(diary, Qt::LeftButton, {}, diary->cellRect(QDate(2025, 6, 11)).center());
    EXPECT_EQ(page->findChild<QDateEdit *>(QStringLiteral("日期框晨记"))->date(), QDate(2025, 6, 11));
    EXPECT_EQ(page->boxText(3), InsightFixture::diaryText(QStringLiteral("2025-06-11"), 3));
    EXPECT_TRUE(page->boxText(4).isEmpty());
}

TEST_F(InsightWindowTest, UnsavedDiaryKeepsItsDay)
{
    clickTab(0);
    DiaryPage *page = window->diaryPage();
    QTextEdit *box = page->itemBox(3);
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QStringLiteral("早起跑步"), Qt::NoModifier);

    QAction *item = reportMenuItem();
    ASSERT_NE(item, nullptr);
    item->trigger();
    ReportWindow *report = window->reportWindow();
    ASSERT_NE(report, nullptr);
    report->resize(1500, 2200);
    QApplication::setActiveWindow(report);
    ASSERT_TRUE(QTest::qWaitForWindowActive(report));
    ASSERT_TRUE(page->isModified()) << "the box lost its focus to the report";
    notifier.clear();

    CalendarHeatmap *diary = report->diaryHeatmap();
    QTest::mouseClick(diary, Qt::LeftButton, {}, diary->cellRect(QDate(2025, 6, 10)).center());
    EXPECT_EQ(page->findChild<QDateEdit *>(QStringLiteral("日期框晨记"))->date(), QDate(2025, 6, 15));
    EXPECT_EQ(box->toPlainText(), QStringLiteral("早起跑步"));
    EXPECT_EQ(notifier.balloons, QStringList(QStringLiteral("晨间日记还没保存，请点击保存按钮保存！")));
}

TEST_F(InsightWindowTest, RightClickSavesTheChartAsAPrivatePng)
{
    ReportWindow *report = openFromHabitPage();
    ASSERT_NE(report, nullptr);
    CalendarHeatmap *diary = report->diaryHeatmap();
    QTemporaryDir pictures;
    const QString path = pictures.filePath(QStringLiteral("diary-heatmap.png"));

    Attended attended;
    // The context menu and the file dialog each run their own loop; this walks through both as the
    // user would: the menu's only item, then the file name and Return.
    QStringList seen;
    QTimer walker;
    walker.setInterval(20);
    QElapsedTimer started;
    started.start();
    bool typed = false;
    QObject::connect(&walker, &QTimer::timeout, &walker, [&] {
        QWidget *popup = QApplication::activePopupWidget();
        if (auto *menu = qobject_cast<QMenu *>(popup)) {
            const QList<QAction *> actions = menu->actions();
            seen << QStringLiteral("menu:") + (actions.isEmpty() ? QString() : actions.first()->text());
            if (!actions.isEmpty())
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions.first()).center());
            return;
        }
        // The file name box completes what is typed in a list of its own: Escape closes it.
        if (popup) {
            QTest::keyClick(popup, Qt::Key_Escape);
            return;
        }
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!name) {
                dialog->reject();
                return;
            }
            if (!typed) {
                seen << QStringLiteral("dialog:") + dialog->windowTitle();
                name->setFocus();
                name->selectAll();
                QTest::keyClicks(name, path);
                typed = true;
                return;
            }
            QTest::keyClick(name, Qt::Key_Return);
            return;
        }
        // Never left hanging in a loop nobody answers.
        if (started.elapsed() > 15000) {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        }
    });
    walker.start();
    const QPoint spot = diary->mapTo(report, diary->cellRect(QDate(2025, 6, 10)).center());
    QTest::mouseClick(report->windowHandle(), Qt::RightButton, {}, spot);
    (void)QTest::qWaitFor([&] { return QFileInfo::exists(path); }, 5000);
    walker.stop();

    ASSERT_GE(seen.size(), 2) << seen.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(seen.first(), QStringLiteral("menu:保存为图片…"));
    EXPECT_TRUE(seen.contains(QStringLiteral("dialog:保存为图片")));
    ASSERT_TRUE(QFileInfo::exists(path)) << seen.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(QFileInfo(path).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());

    // The picture is the chart as drawn: its size, and the darkest shade where 18 items were written.
    QImage image;
    ASSERT_TRUE(image.load(path, "PNG"));
    const qreal ratio = 2;
    EXPECT_EQ(image.size(), diary->size() * ratio) << "twice the size on the screen";
    const QPoint cell = diary->cellRect(QDate(2025, 6, 10)).center() * ratio;
    EXPECT_EQ(image.pixelColor(cell).rgb(), InsightColours::kShades[4].rgb());
    const QPoint empty = diary->cellRect(QDate(2025, 6, 12)).center() * ratio;
    EXPECT_EQ(image.pixelColor(empty).rgb(), InsightColours::kShades[0].rgb());
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(notifier.balloons, QStringList(QStringLiteral("图片已保存到") + path));
}

// On the shipped empty database the report says what to do first instead of empty charts.
TEST(InsightEmptyDatabaseTest, TheReportSaysWhatToDoFirst)
{
    ProgramFolder folder;
    FakeClock clock;
    clock.set(InsightFixture::now());
    RecordingNotifier notifier;
    CurrentDirectory cwd(folder.path());
    std::unique_ptr<MainWindow> window;
    ASSERT_NO_FATAL_FAILURE(startActiveWindow(window, folder.path(), clock, notifier, WindowSize::AsBuilt));
    QAction *item = nullptr;
    for (QAction *top : window->menuBar()->actions())
        if (top->text() == QStringLiteral("文件(&F)"))
            for (QAction *candidate : top->menu()->actions())
                if (candidate->text() == QStringLiteral("成长报告(&G)"))
                    item = candidate;
    ASSERT_NE(item, nullptr);
    item->trigger();
    ReportWindow *report = window->reportWindow();
    ASSERT_NE(report, nullptr);
    auto *hint = report->findChild<QLabel *>(QStringLiteral("标签报告提示"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(hint->text().contains(QStringLiteral("先在“晨间日记”页写下今天的日记"))) << hint->text().toStdString();
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(QLatin1Char('|')).toStdString();
}

} // namespace
