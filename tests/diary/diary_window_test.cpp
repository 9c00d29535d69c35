// The diary page inside the real main window, driven by keys and clicks as a person uses it.
#include "diary/diary_layout.h"
#include "diary/gui/diary_page.h"
#include "habits/gui/habit_page.h"
#include "habits/habit_rules.h"
#include "shell/gui/main_window.h"
#include "support/database_fixture.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace {

class DiaryWindowTest : public ::testing::Test
{
protected:
    void TearDown() override { stop(); }

    // The database as the user left it before this start: rows added with addRow / addHabit.
    void start(const QDateTime &now)
    {
        stop();
        folder = std::make_unique<ProgramFolder>();
        clock.set(now);
        {
            Database db(folder->databasePath(), DatabaseKey(ProgramFolder::shippedKey()));
            ASSERT_TRUE(db.openShared(notifier));
            for (const auto &[sql, values] : seed)
                ASSERT_TRUE(db.systemConnection.execute(sql, values)) << sql.toStdString();
            db.closeAll(notifier);
        }
        seed.clear();
        cwd = std::make_unique<CurrentDirectory>(folder->path());
        window = std::make_unique<MainWindow>(Settings::load(folder->path()), clock, notifier);
        window->setReminderWindowOpener([](const QString &) {});
        ASSERT_TRUE(window->runStartup()) << notifier.messages.join(QLatin1Char('|')).toStdString();
        // Time passes only where a test lets the main timer run.
        window->mainTimer()->stop();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        page = window->diaryPage();
        notifier.clear();
    }
    void stop()
    {
        window.reset();
        cwd.reset();
        folder.reset();
    }

    void addRow(const QString &day, int item, const QString &text)
    {
        seed.append({QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) "
                                    "values (?,?,?,'2013-01-01 00:00:00')"),
                     {day, item, text}});
    }
    void addHabit(int id, const QString &name, const QString &start)
    {
        seed.append({QStringLiteral("insert into tb_plan (planid,planname,plancontent,timetypeid,targettypeid,pid,"
                                    "path,startdate,state,pace,problem,solution,profit,method,opertime) "
                                    "values (?,?,'',0,100,0,?,?,'正常',0,'','','',?,'2013-01-01 00:00:00')"),
                     {id, name, QString(QStringLiteral("0-") + HabitRules::pathSegment(id)), start,
                      HabitRules::emptyRecord()}});
    }
    QString stored(const QString &sql, const QVariantList &values = {})
    {
        Recordset rs(window->database().dataConnection);
        EXPECT_TRUE(rs.open(sql, values)) << sql.toStdString();
        QString text;
        if (!rs.atEnd())
            rs.readText(0, text);
        rs.close();
        return text;
    }
    QString storedItem(const QString &day, int item)
    {
        return stored(QStringLiteral("select data from tb_cjrj where cjrjdate=? and dataid=?"), {day, item});
    }
    QString record(int planId) { return stored(QStringLiteral("select method from tb_plan where planid=?"), {planId}); }

    template <typename T> T *find(const QString &name) { return window->findChild<T *>(name); }
    QTextEdit *box(int item) { return page->itemBox(item); }
    QListWidget *pickList() { return find<QListWidget>(QStringLiteral("选择列表框习惯")); }
    QStringList pickListTexts()
    {
        QStringList texts;
        for (int i = 0; i < pickList()->count(); ++i)
            texts.append(pickList()->item(i)->text());
        return texts;
    }
    void clickBox(int item)
    {
        QTest::mouseClick(box(item)->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_TRUE(box(item)->hasFocus()) << item;
    }
    void clickButton(const QString &name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    void clickEntry(int row)
    {
        QListWidget *list = pickList();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }
    // Chinese text arrives as the text of a key event, as an input method delivers it.
    void typeText(QWidget *target, const QString &text)
    {
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, text, Qt::NoModifier);
    }
    QDate shownDay() { return find<QDateEdit>(QStringLiteral("日期框晨记"))->date(); }
    int modified() { return page->isModified() ? 1 : 0; }

    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<CurrentDirectory> cwd;
    FakeClock clock;
    RecordingNotifier notifier;
    std::unique_ptr<MainWindow> window;
    DiaryPage *page = nullptr;
    QList<QPair<QString, QVariantList>> seed;
};

const QString kSave = QStringLiteral("超级按钮晨记保存");

// However the user breaks a line of today's plan, the store holds CR LF, and the line after
// the break is still an open task the next morning.
TEST_F(DiaryWindowTest, EveryLineBreakOfThePlanIsStoredAsCrLfAndCarriedOver)
{
    struct Case {
        const char *what;
        std::function<void(QTextEdit *)> breakLine;
    };
    const auto paste = [](const QString &clip) {
        return [clip](QTextEdit *plan) {
            QApplication::clipboard()->setText(clip);
            QTest::keyClick(plan, Qt::Key_V, Qt::ControlModifier);
        };
    };
    const Case cases[] = {
        {"Shift+Return", [](QTextEdit *plan) { QTest::keyClick(plan, Qt::Key_Return, Qt::ShiftModifier); }},
        {"Return", [](QTextEdit *plan) { QTest::keyClick(plan, Qt::Key_Return); }},
        {"Shift+Enter on the keypad",
         [](QTextEdit *plan) { QTest::keyClick(plan, Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier); }},
        {"pasted LF", paste(QStringLiteral("\n"))},
        {"pasted CR", paste(QStringLiteral("\r"))},
        {"pasted CR LF", paste(QStringLiteral("\r\n"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(QDateTime(QDate(2013, 4, 8), QTime(7, 30)));
        clickBox(5);
        typeText(box(5), QStringLiteral("1.写报告"));
        c.breakLine(box(5));
        typeText(box(5), QStringLiteral("2.读书"));
        clickButton(kSave);
        EXPECT_EQ(storedItem(QStringLiteral("2013-04-08"), 5), QStringLiteral("1.写报告\r\n2.读书"));
        EXPECT_EQ(modified(), 0);

        // The next morning the running program starts the new day with both open lines.
        clock.set(QDateTime(QDate(2013, 4, 9), QTime(0, 0, 1)));
        window->mainTimer()->start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownDay() == QDate(2013, 4, 9); }));
        window->mainTimer()->stop();
        // (The carry-over reads the plan trimmed and followed by one blank.)
        EXPECT_EQ(storedItem(QStringLiteral("2013-04-09"), 5), QStringLiteral("1.写报告\r\n2.读书 \r\n"));
        EXPECT_EQ(box(5)->toPlainText(), QStringLiteral("1.写报告\n2.读书 \n"));
        EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(QLatin1Char('|')).toStdString();
    }
}

// A pick list left open while the user moves to another day offers that day's month only, so
// a habit of the month left behind can never be marked for the new day.
TEST_F(DiaryWindowTest, OpenPickListFollowsTheShownMonth)
{
    addHabit(12, QStringLiteral("早起"), QStringLiteral("2013-04-01"));
    addHabit(14, QStringLiteral("读书"), QStringLiteral("2013-05-01"));
    start(QDateTime(QDate(2013, 4, 30), QTime(7, 30)));
    const QStringList april = {QStringLiteral("--取消--"), QStringLiteral("12.早起")};
    const QStringList may = {QStringLiteral("--取消--"), QStringLiteral("14.读书")};

    clickBox(11);
    ASSERT_TRUE(pickList()->isVisible());
    EXPECT_EQ(pickListTexts(), april);

    struct Step {
        const char16_t *button;
        QDate shown;
        QStringList offered;
    };
    const Step steps[] = {
        {u"超级按钮晨记明天", QDate(2013, 5, 1), may},  {u"超级按钮晨记昨天", QDate(2013, 4, 30), april},
        {u"超级按钮晨记下月", QDate(2013, 5, 30), may}, {u"超级按钮晨记上月", QDate(2013, 4, 30), april},
        {u"超级按钮晨记下月", QDate(2013, 5, 30), may},
    };
    for (const Step &step : steps) {
        clickButton(QString::fromUtf16(step.button));
        ASSERT_EQ(shownDay(), step.shown);
        // Hiding the list would do as well as refilling it; what it shows must be the month's.
        if (pickList()->isVisible()) {
            EXPECT_EQ(pickListTexts(), step.offered) << step.shown.toString(Qt::ISODate).toStdString();
        }
    }

    if (!pickList()->isVisible())
        clickBox(11);
    clickEntry(1);
    EXPECT_EQ(page->boxText(11), QStringLiteral("14.读书"));
    clickButton(kSave);
    EXPECT_EQ(storedItem(QStringLiteral("2013-05-30"), 11), QStringLiteral("14.读书"));
    EXPECT_EQ(record(14), HabitRules::markDay(HabitRules::emptyRecord(), 30, QLatin1Char('1')));
    EXPECT_EQ(record(12), HabitRules::emptyRecord());
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(QLatin1Char('|')).toStdString();
}

// The day change at midnight moves the page to the new day while the list may still be open
// behind another page; back on the diary, it offers the new month's habit.
TEST_F(DiaryWindowTest, PickListLeftOpenBehindAnotherPageFollowsTheDayChange)
{
    addHabit(12, QStringLiteral("早起"), QStringLiteral("2013-04-01"));
    addHabit(14, QStringLiteral("读书"), QStringLiteral("2013-05-01"));
    addRow(QStringLiteral("2013-04-29"), 5, QStringLiteral("写报告"));
    start(QDateTime(QDate(2013, 4, 30), QTime(23, 50)));

    // The list stays open when the user goes on in another box without choosing.
    clickBox(11);
    ASSERT_EQ(pickListTexts(), QStringList({QStringLiteral("--取消--"), QStringLiteral("12.早起")}));
    clickBox(3);
    ASSERT_TRUE(pickList()->isVisible());
    QTabBar *tabBar = window->tabs()->tabBar();
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(9).center());
    ASSERT_EQ(window->tabs()->currentIndex(), 9);

    clock.set(QDateTime(QDate(2013, 5, 1), QTime(0, 0, 1)));
    window->mainTimer()->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownDay() == QDate(2013, 5, 1); }));
    window->mainTimer()->stop();

    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(0).center());
    ASSERT_EQ(window->tabs()->currentIndex(), 0);
    if (pickList()->isVisible()) {
        EXPECT_EQ(pickListTexts(), QStringList({QStringLiteral("--取消--"), QStringLiteral("14.读书")}));
        clickEntry(pickList()->count() - 1);
        clickButton(kSave);
        EXPECT_EQ(record(12), HabitRules::emptyRecord());
    }
}

// With the focus in a habit name box the arrows move through its pick list and Return chooses,
// exactly as a click on the entry would.
// Leaving the diary right after typing, with the caret still in the box, is refused like any
// other unsaved change: the switch itself takes the focus from the box.
TEST_F(DiaryWindowTest, ClickingAnotherPageRightAfterTypingIsRefused)
{
    start(QDateTime(QDate(2013, 4, 30), QTime(9, 0)));
    QTabBar *tabBar = window->tabs()->tabBar();
    for (const int target : {1, 9}) {
        SCOPED_TRACE(target);
        clickBox(3);
        typeText(box(3), QStringLiteral("早起跑步"));
        ASSERT_TRUE(box(3)->hasFocus());
        notifier.clear();
        QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(target).center());
        EXPECT_EQ(window->tabs()->currentIndex(), 0);
        EXPECT_EQ(notifier.balloons, QStringList(QStringLiteral("晨间日记还没保存，请点击保存按钮保存！")));
    }
    clickButton(kSave);
    EXPECT_EQ(storedItem(QStringLiteral("2013-04-30"), 3), QStringLiteral("早起跑步早起跑步"));
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(9).center());
    EXPECT_EQ(window->tabs()->currentIndex(), 9) << "saved: the switch goes through";
}

TEST_F(DiaryWindowTest, KeyboardChoosesInThePickList)
{
    addHabit(12, QStringLiteral("早起"), QStringLiteral("2013-04-01"));
    addHabit(13, QStringLiteral("跑步"), QStringLiteral("2013-04-01"));
    start(QDateTime(QDate(2013, 4, 8), QTime(7, 30)));

    struct Case {
        int nameItem;
        QList<Qt::Key> keys;
        QString chosen;
    };
    const Case cases[] = {
        {11, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, QStringLiteral("12.早起")},
        {11, {Qt::Key_Down, Qt::Key_Return}, QString()},
        {11, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter}, QStringLiteral("12.早起")},
        {11, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}, QString()},
        {19, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, QStringLiteral("13.跑步")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys.size());
        // The list opens when the name box gets the focus.
        clickBox(9);
        clickBox(c.nameItem);
        ASSERT_TRUE(pickList()->isVisible());
        for (const Qt::Key key : c.keys)
            QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_FALSE(pickList()->isVisible());
        EXPECT_EQ(page->boxText(c.nameItem), c.chosen);
        EXPECT_EQ(page->boxText(c.nameItem + 1), c.chosen.isEmpty() ? QString() : QStringLiteral("已执行"));
    }
    EXPECT_EQ(modified(), 1);

    // Reached by Tab from the sleep line and chosen by key, the habit is marked when saved.
    clickBox(10);
    QTest::keyClick(box(10), Qt::Key_Tab);
    ASSERT_TRUE(box(11)->hasFocus());
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return})
        QTest::keyClick(box(11), key);
    clickButton(kSave);
    EXPECT_EQ(modified(), 0);
    EXPECT_EQ(record(12), HabitRules::markDay(HabitRules::emptyRecord(), 8, QLatin1Char('1')));
    EXPECT_EQ(record(13), HabitRules::markDay(HabitRules::emptyRecord(), 8, QLatin1Char('1')));
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(QLatin1Char('|')).toStdString();
}

// Tab and Shift+Tab walk the boxes in item order; Ctrl+Tab types the tab character.
TEST_F(DiaryWindowTest, TabMovesBetweenBoxesAndCtrlTabTypesATab)
{
    start(QDateTime(QDate(2013, 4, 8), QTime(7, 30)));
    const QList<int> order = {1, 2, 3, 4, 17, 18, 5, 6, 7, 8, 9, 10, 11, 12, 19, 20, 21, 22, 13, 14, 15, 16};

    clickBox(1);
    QTest::keyClicks(box(1), QStringLiteral("a"));
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(box(order[i])->hasFocus()) << "Tab to item " << order[i];
    }
    for (qsizetype i = order.size() - 2; i >= 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_TRUE(box(order[i])->hasFocus()) << "Shift+Tab to item " << order[i];
    }

    QTest::keyClick(box(1), Qt::Key_Tab);
    QTest::keyClick(box(2), Qt::Key_Tab);
    ASSERT_TRUE(box(3)->hasFocus());
    QTest::keyClicks(box(3), QStringLiteral("x"));
    QTest::keyClick(box(3), Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClicks(box(3), QStringLiteral("y"));
    EXPECT_TRUE(box(3)->hasFocus());
    EXPECT_EQ(window->tabs()->currentIndex(), 0);

    clickButton(kSave);
    EXPECT_EQ(storedItem(QStringLiteral("2013-04-08"), 1), QStringLiteral("a"));
    EXPECT_EQ(storedItem(QStringLiteral("2013-04-08"), 3), QStringLiteral("x\ty"));
    // Walking through the other boxes left nothing in them.
    EXPECT_EQ(stored(QStringLiteral("select count(*) from tb_cjrj where cjrjdate='2013-04-08'")), QStringLiteral("2"));
}

// The page lays itself out: at every window size each of its controls sits where the diary's
// placement puts it for the page the tab control gives it, also when the window changed size
// while another page was in front.
TEST_F(DiaryWindowTest, ControlsSitWhereThePlacementPutsThemAtEveryWindowSize)
{
    start(QDateTime(QDate(2013, 4, 8), QTime(7, 30)));
    QTabWidget *tabs = window->tabs();
    QTabBar *bar = tabs->tabBar();
    const auto button = [this](const char16_t *name) { return find<QWidget>(QString::fromUtf16(name)); };
    QWidget *dateBox = button(u"日期框晨记");
    QWidget *previousDay = button(u"超级按钮晨记昨天");
    QWidget *previousMonth = button(u"超级按钮晨记上月");
    QWidget *nextDay = button(u"超级按钮晨记明天");
    QWidget *nextMonth = button(u"超级按钮晨记下月");
    QWidget *save = button(u"超级按钮晨记保存");
    ASSERT_TRUE(dateBox && previousDay && previousMonth && nextDay && nextMonth && save);

    struct Step {
        QSize window;
        bool behindAnotherPage;
    };
    const Step steps[] = {
        {QSize(1024, 768), false}, {QSize(1400, 1000), false}, {QSize(1111, 877), false}, {QSize(1300, 820), true}};
    window->showNormal();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.window.width());
        if (step.behindAnotherPage) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(9).center());
            ASSERT_EQ(tabs->currentIndex(), 9);
        }
        window->resize(step.window);
        window->flushLayout();
        ASSERT_EQ(window->size(), step.window);
        if (step.behindAnotherPage) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
            ASSERT_EQ(tabs->currentIndex(), 0);
        }

        const QSize client = tabs->currentWidget()->size();
        EXPECT_EQ(page->size(), client);
        DiaryLayout::Metrics metrics;
        metrics.page = client;
        for (int item = 1; item < DiaryLayout::kItems; ++item) {
            if (page->itemLabel(item))
                metrics.labelHeight[item] = page->itemLabel(item)->height();
            if (page->itemBox(item))
                metrics.boxHeight[item] = page->itemBox(item)->height();
            if (page->postCheckBox(item))
                metrics.checkWidth[item] = page->postCheckBox(item)->width();
        }
        metrics.dateBox = dateBox->size();
        metrics.previousDay = previousDay->size();
        metrics.previousMonth = previousMonth->size();
        metrics.nextDay = nextDay->size();
        metrics.nextMonth = nextMonth->size();
        const DiaryLayout::Placement expected = DiaryLayout::place(metrics);

        for (int item = 1; item < DiaryLayout::kItems; ++item) {
            if (page->itemLabel(item)) {
                EXPECT_EQ(page->itemLabel(item)->geometry(), expected.label[item]) << "label " << item;
            }
            if (page->itemBox(item)) {
                EXPECT_EQ(page->itemBox(item)->geometry(), expected.box[item]) << "box " << item;
            }
            if (page->postCheckBox(item)) {
                EXPECT_EQ(page->postCheckBox(item)->pos(), expected.check[item]) << "check box " << item;
            }
        }
        EXPECT_EQ(dateBox->pos(), expected.dateBox);
        EXPECT_EQ(previousDay->pos(), expected.previousDay);
        EXPECT_EQ(previousMonth->pos(), expected.previousMonth);
        EXPECT_EQ(nextDay->pos(), expected.nextDay);
        EXPECT_EQ(nextMonth->pos(), expected.nextMonth);
        EXPECT_EQ(save->pos(), expected.saveButton);
        // The sizes the placement keeps are those the page was built with.
        EXPECT_EQ(page->itemLabel(1)->height(), 20);
        EXPECT_EQ(page->itemLabel(25)->height(), 25);
        EXPECT_EQ(page->itemBox(6)->height(), 25);
        EXPECT_EQ(dateBox->size(), QSize(100, 18));
        EXPECT_EQ(save->size(), QSize(60, 18));
    }
}

} // namespace

namespace {

// The item models behind the habit pick list, the habit month grid and the year box keep the
// model contract through what a morning brings: the list opening and refilling as days and
// months change, a habit chosen and saved (the grid reloads the marked day), another year and
// another month shown on the habit page. A broken contract stops the test program.
TEST_F(DiaryWindowTest, HabitListGridAndYearBoxModelsKeepTheModelContract)
{
    addHabit(12, QStringLiteral("早起"), QStringLiteral("2013-04-01"));
    addHabit(14, QStringLiteral("读书"), QStringLiteral("2013-05-01"));
    start(QDateTime(QDate(2013, 4, 30), QTime(7, 30)));
    QTableWidget *grid = window->habitPage()->grid();
    auto *yearBox = find<QComboBox>(QStringLiteral("组合框习惯"));
    ASSERT_TRUE(pickList() && grid && yearBox);
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    for (QAbstractItemModel *model : {pickList()->model(), grid->model(), yearBox->model()})
        testers.push_back(
            std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Fatal));

    clickBox(11);
    ASSERT_TRUE(pickList()->isVisible());
    clickButton(QStringLiteral("超级按钮晨记明天"));
    clickButton(QStringLiteral("超级按钮晨记昨天"));
    clickButton(QStringLiteral("超级按钮晨记下月"));
    ASSERT_EQ(shownDay(), QDate(2013, 5, 30));
    if (!pickList()->isVisible())
        clickBox(11);
    EXPECT_EQ(pickListTexts(), QStringList({QStringLiteral("--取消--"), QStringLiteral("14.读书")}));
    clickEntry(1);
    clickButton(kSave);
    EXPECT_EQ(record(14), HabitRules::markDay(HabitRules::emptyRecord(), 30, QLatin1Char('1')));

    QTabBar *bar = window->tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(9).center());
    ASSERT_EQ(window->tabs()->currentIndex(), 9);
    const auto clickCell = [grid](int row, int column) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, column)).center());
    };
    clickCell(0, 12); // May
    EXPECT_EQ(window->habitPage()->displayedMonth(), QStringLiteral("2013/05"));
    yearBox->setFocus();
    QTest::keyClick(yearBox, Qt::Key_Down);
    EXPECT_EQ(window->habitPage()->displayedMonth(), QStringLiteral("2014/01"));
    QTest::keyClick(yearBox, Qt::Key_Up);
    clickCell(0, 10); // April
    EXPECT_EQ(window->habitPage()->displayedMonth(), QStringLiteral("2013/04"));
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(QLatin1Char('|')).toStdString();
}

// A save writes the items the user changed and no other: with the sync set up on this computer,
// its change journal names the one typed item of a full page, so no other item travels to the
// other computers as an edit made here.
TEST_F(DiaryWindowTest, SavingOneTypedItemOfAFullPageJournalsThatItemAlone)
{
    for (int item = DiaryItems::kFirstStored; item <= DiaryItems::kLastStored; ++item)
        addRow(QStringLiteral("2026-12-13"), item, QStringLiteral("第%1项").arg(item));
    ASSERT_NO_FATAL_FAILURE(start(QDateTime(QDate(2026, 12, 13), QTime(8, 0))));
    ASSERT_EQ(box(5)->toPlainText(), QStringLiteral("第5项"));
    // The sync was set up here: from now on the journal keeps every write made on this computer.
    ASSERT_TRUE(window->database().dataConnection.execute(
        QStringLiteral("insert or replace into tb_syncstate (key, val) values ('seeded', '1')")));

    clickBox(13);
    typeText(box(13), QStringLiteral("加一句"));
    clickButton(kSave);
    ASSERT_EQ(modified(), 0);

    Recordset rs(window->database().dataConnection);
    ASSERT_TRUE(rs.open(QStringLiteral("select tbl || ':' || rowkey || ':' || op from tb_syncjournal order by seq")));
    QStringList journal;
    for (; !rs.atEnd(); rs.next()) {
        QString line;
        rs.readText(0, line);
        journal.append(line);
    }
    rs.close();
    EXPECT_EQ(journal, QStringList{QStringLiteral("cjrj:2026-12-13|13:put")});
    EXPECT_EQ(storedItem(QStringLiteral("2026-12-13"), 13), QStringLiteral("加一句第13项"));
    EXPECT_EQ(storedItem(QStringLiteral("2026-12-13"), 1), QStringLiteral("第1项"));
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(QLatin1Char('|')).toStdString();
}

} // namespace
