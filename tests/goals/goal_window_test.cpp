// The goal pages in the real main window, driven as a user drives them: clicks and double-clicks
// on the cells, typed names, Tab, Shift+Tab, Return and Escape, window size changes.
#include "common/settings.h"
#include "goals/goal_editing.h"
#include "goals/gui/goal_grids.h"
#include "goals/gui/goal_pages.h"
#include "goals/gui/property_editor.h"
#include "shell/gui/main_window.h"
#include "support/database_fixture.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

// Fixture around the real MainWindow. It provides a program folder with settings, the current
// directory set to that folder, a fixed clock and a recording notifier. start() builds and shows
// the window; the helpers write plans straight into its database and drive its widgets with real
// mouse and key events.
class GoalWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every web address points at port 9 on the local host, so any request startup makes stays
        // on this machine.
        folder.writeSettings({{QStringLiteral("web/notice_url"), QStringLiteral("http://127.0.0.1:9/notice")},
                              {QStringLiteral("web/update_list_url"), QStringLiteral("http://127.0.0.1:9/list")},
                              {QStringLiteral("web/update_list_fallback_url"), QStringLiteral("http://127.0.0.1:9/l")},
                              {QStringLiteral("web/connectivity_url"), QStringLiteral("http://127.0.0.1:9/")}});
        // The current directory stays the program folder from here until TearDown.
        cwd = std::make_unique<CurrentDirectory>(folder.path());
        // Settings are loaded only after the folder's settings were written, so they see the local
        // addresses.
        settings = Settings::load(folder.path());
    }
    void TearDown() override
    {
        // The window is destroyed first, while the current directory is still its folder; cwd is
        // released after it.
        window.reset();
        cwd.reset();
    }

    void start()
    {
        window = std::make_unique<MainWindow>(settings, clock, notifier);
        // runStartup has to succeed; if it fails, the notifier's messages are printed to explain
        // why.
        ASSERT_TRUE(window->runStartup()) << notifier.messages.join(u'|').toStdString();
        // The main timer is stopped so that no timed work runs between the test's steps.
        window->mainTimer()->stop();
        window->showNormal();
        // resizeTo flushes the layout, so the goal pages are laid out for this size before the
        // test goes on.
        resizeTo(1100, 800);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Drops whatever startup reported, so the checks see only the messages and balloons of
        // their own test.
        notifier.clear();
    }
    // A size change of the real window, and the goal pages' refill that follows it.
    void resizeTo(int width, int height)
    {
        window->resize(width, height);
        // flushLayout makes the size change, and the pages' refill that follows it, happen now
        // rather than at some later event.
        window->flushLayout();
    }
    // Plans written straight into the database show after the next size change.
    void refill()
    {
        const QSize size = window->size();
        // One pixel wider is a real size change and so refills the pages; resizing to the same
        // size would be no change at all.
        resizeTo(size.width() + 1, size.height());
    }
    void showPage(int page)
    {
        window->tabs()->setCurrentIndex(page);
        ASSERT_EQ(window->tabs()->currentIndex(), page);
    }
    void addPlan(int id, const QString &name, int level, int type, int parent, const QString &path,
                 const QString &start = QStringLiteral("2026-01-05"))
    {
        // The plan goes straight into the database, so pages that are already filled show it only
        // after refill().
        ASSERT_TRUE(window->database().dataConnection.execute(
            QStringLiteral("insert into tb_plan(planid,planname,plancontent,timetypeid,targettypeid,pid,path,"
                           "startdate,state,pace,problem,solution,profit,method,opertime)"
                           " values(?,?,?,?,?,?,?,?,'正常',0,'','','','','')"),
            {id, name, name, level, type, parent, path, start}))
            << window->database().dataConnection.errorText().toStdString();
    }
    QString scalar(const QString &sql, const QVariantList &values = {})
    {
        Recordset rs(window->database().dataConnection);
        // A failed query fails the test and returns an empty string.
        EXPECT_TRUE(rs.open(sql, values)) << rs.errorText().toStdString();
        QString value;
        rs.readText(0, value);
        rs.close();
        return value;
    }
    // An empty result reads as 0, because QString::toInt returns 0 for it; idOf relies on this
    // when no plan has the name.
    int count(const QString &sql, const QVariantList &values = {}) { return scalar(sql, values).toInt(); }

    LevelGrid *grid(int level) const { return window->goalPages()->grid(level); }
    PropertyEditor *editor() const { return window->goalPages()->editor(); }
    template <typename W> W *control(const char16_t *name) const
    {
        return window->findChild<W *>(QString::fromUtf16(name));
    }
    static QString cell(const QTableWidget *grid, int row, int column)
    {
        const QTableWidgetItem *item = grid->item(row, column);
        return item ? item->text() : QString();
    }
    // Whether a cell's own editor is open.
    static bool editing(const QTableWidget *grid)
    {
        // A visible line edit inside the viewport is the cell's editor. The property editor's
        // boxes lie outside the viewport and do not count.
        for (const QLineEdit *box : grid->viewport()->findChildren<QLineEdit *>()) {
            if (box->isVisible())
                return true;
        }
        return false;
    }
    static QPoint centre(const QTableWidget *grid, int row, int column)
    {
        return grid->visualRect(grid->model()->index(row, column)).center();
    }
    void clickCell(QTableWidget *grid, int row, int column)
    {
        // Unlike the bare-tab tests, this does not switch pages: the caller shows the page first.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre(grid, row, column));
    }
    // A double-click as the mouse makes it: press, release, double-click, release.
    void doubleClickCell(QTableWidget *grid, int row, int column)
    {
        const QPoint at = centre(grid, row, column);
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }
    void clickButton(QWidget *button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }
    // Keys go where the keyboard's focus is, as a user's keys do.
    static void key(Qt::Key code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, code, modifiers);
        QCoreApplication::processEvents();
    }
    static void type(const QString &text)
    {
        for (const QChar c : text) {
            QWidget *focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            // toLatin1 limits type() to Latin-1 text, which is why every name typed in these tests
            // is ASCII.
            QTest::keyClick(focus, c.toLatin1());
        }
    }
    // Replaces the text of a box of the property editor by typing into it.
    void retype(QLineEdit *box, const QString &text)
    {
        // The click focuses the box, and the assertion makes sure the following keys cannot land
        // anywhere else.
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        ASSERT_EQ(QApplication::focusWidget(), box);
        // Ctrl+A selects the old text, so the typed text replaces it.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        type(text);
    }
    // The editor lies on the page, and its buttons lie in it with nothing over them.
    void expectEditorInSight(int page)
    {
        const QWidget *host = window->tabs()->widget(page);
        // The editor's geometry has to fit inside the page's own rectangle; on failure the message
        // prints its top, its height and the page height.
        EXPECT_TRUE(host->rect().contains(editor()->geometry()))
            << editor()->geometry().y() << "+" << editor()->height() << " on " << host->height();
        for (const char16_t *name : {u"目标属性确定按钮", u"目标属性取消按钮"}) {
            auto *button = control<QPushButton>(name);
            EXPECT_TRUE(button->isVisible());
            EXPECT_TRUE(editor()->rect().contains(button->geometry()));
            // childAt at the button's centre must return the button itself, so no other widget
            // covers it.
            EXPECT_EQ(editor()->childAt(button->geometry().center()), button);
        }
    }
    int idOf(const QString &name)
    {
        // The planid is read through count(), which gives 0 when no plan has that name.
        return count(QStringLiteral("select planid from tb_plan where planname=?"), {name});
    }

    ProgramFolder folder;
    std::unique_ptr<CurrentDirectory> cwd;
    Settings settings;
    FakeClock clock{QDateTime(QDate(2026, 12, 13), QTime(9, 30))};
    RecordingNotifier notifier;
    std::unique_ptr<MainWindow> window;
};

// Balloon text meaning the property editor is still open.
const QString kEditorOpen = QStringLiteral("目标属性编辑框还未填写完毕");

TEST_F(GoalWindowTest, EveryKeyThatEndsAnEditStoresTheEditedCell)
{
    start();
    showPage(7);
    LevelGrid *tenYear = grid(2);
    // In the first block, column 0 is the career column (type 1) and column 1 is type 4. Each case
    // ends its edit with a different key or a click.
    const struct {
        int row, column;
        const char *name;
        const char *how;
        int type;
    } cases[] = {
        {1, 0, "alpha", "tab", 1},   {2, 1, "beta", "backtab", 4}, {3, 0, "gamma", "return", 1},
        {4, 1, "delta", "click", 4}, {5, 0, "epsilon", "down", 1},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        // A click followed by typing opens the cell editor without F2.
        clickCell(tenYear, c.row, c.column);
        type(name);
        ASSERT_TRUE(editing(tenYear)) << c.how;
        const QString how = QString::fromLatin1(c.how);
        if (how == u"tab")
            key(Qt::Key_Tab);
        else if (how == u"backtab")
            key(Qt::Key_Backtab, Qt::ShiftModifier);
        else if (how == u"return")
            key(Qt::Key_Return);
        else if (how == u"down")
            key(Qt::Key_Down);
        else
            clickCell(tenYear, 6, 0);
        // Tab and Shift+Tab open the next cell's editor: leave it untouched.
        if (editing(tenYear))
            key(Qt::Key_Escape);

        // The plan has to exist whichever way the edit ended; the check then verifies its level 2,
        // its column's type and parent 0.
        const int id = idOf(name);
        ASSERT_GT(id, 0) << c.how << ": " << notifier.messages.join(u'|').toStdString();
        EXPECT_EQ(
            scalar(QStringLiteral("select timetypeid||'|'||targettypeid||'|'||pid from tb_plan where planid=?"), {id}),
            QStringLiteral("2|%1|0").arg(c.type))
            << c.how;
        // The cell shows the new id and the typed name.
        EXPECT_EQ(cell(tenYear, c.row, c.column), QStringLiteral("%1.%2").arg(id).arg(name)) << c.how;
    }
    // One plan for each edit, and nothing else.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan where planid<>0")), 5);

    // The ultimate grid, edited by a double-click, the same.
    showPage(8);
    // In the ultimate grid a double-click opens the cell editor itself, not the property editor.
    doubleClickCell(grid(1), 1, 0);
    ASSERT_TRUE(editing(grid(1)));
    type(QStringLiteral("omega"));
    key(Qt::Key_Tab);
    if (editing(grid(1)))
        key(Qt::Key_Escape);
    const int id = idOf(QStringLiteral("omega"));
    ASSERT_GT(id, 0);
    // The goal is stored at level 1.
    EXPECT_EQ(count(QStringLiteral("select timetypeid from tb_plan where planid=?"), {id}), 1);
    EXPECT_EQ(cell(grid(1), 1, 0), QStringLiteral("%1.omega").arg(id));
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(u'|').toStdString();
}

// Every grid and tree list model stays consistent through fills, edits and refills, and each row
// knows its plan beside the label it shows.
TEST_F(GoalWindowTest, EveryGoalModelKnowsThePlanOfEachRow)
{
    start();
    // A chain in the wealth block: ultimate goal 3, ten-year goal 12 under it, and month plan 30
    // under 12.
    addPlan(3, QStringLiteral("wealth"), 1, 2, 0, QStringLiteral("0-03"));
    addPlan(12, QStringLiteral("tenyear"), 2, 2, 3, QStringLiteral("0-03-12"));
    addPlan(30, QStringLiteral("month"), 7, 5, 12, QStringLiteral("0-03-12-30"));
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    // Fatal testers watch both models of every level and the parent list, and stop the test at the
    // first inconsistency any later change causes.
    for (int level = 1; level <= 8; ++level) {
        for (QAbstractItemModel *model : {grid(level)->model(), window->goalPages()->tree(level)->model()})
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                model, QAbstractItemModelTester::FailureReportingMode::Fatal));
    }
    testers.push_back(std::make_unique<QAbstractItemModelTester>(
        editor()->parentList()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal));
    // The refill runs while the testers are already watching.
    refill();
    // Reads one role of a cell, or returns an invalid QVariant for a cell that has no item.
    const auto role = [](const QTableWidget *table, int row, int column, int which) {
        const QTableWidgetItem *item = table->item(row, column);
        return item ? item->data(which) : QVariant();
    };
    const auto treeRowOf = [this](int level, int id) {
        const QAbstractItemModel *model = window->goalPages()->tree(level)->model();
        // Row 0 is the header, so the search starts at 1; -1 means the plan is not listed.
        for (int row = 1; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data(goals::PlanIdRole).toInt() == id)
                return row;
        }
        return -1;
    };

    // b1 is the first block's height, so row b1 is the wealth header and b1+1 its first goal row.
    const int b1 = window->goalPages()->blocks().b1;
    LevelGrid *ultimate = grid(1);
    EXPECT_EQ(role(ultimate, b1 + 1, 0, goals::PlanIdRole), QVariant(3));
    EXPECT_EQ(role(ultimate, b1 + 1, 0, goals::PlanTypeRole), QVariant(2));
    LevelGrid *tenYear = grid(2);
    EXPECT_EQ(role(tenYear, b1 + 1, 0, goals::PlanIdRole), QVariant(12));
    EXPECT_EQ(role(tenYear, b1 + 1, 0, goals::PlanLevelRole), QVariant(2));
    EXPECT_EQ(role(tenYear, b1 + 1, 0, goals::PlanTypeRole), QVariant(2));
    // Headers and empty cells hold no plan.
    EXPECT_FALSE(role(tenYear, b1, 0, goals::PlanIdRole).isValid());
    EXPECT_FALSE(role(tenYear, b1 + 2, 0, goals::PlanIdRole).isValid());
    LevelGrid *month = grid(7);
    // Every column of a month row carries the plan's id and type, not only the name column.
    for (int column = 0; column < 8; ++column) {
        EXPECT_EQ(role(month, 1, column, goals::PlanIdRole), QVariant(30)) << column;
        EXPECT_EQ(role(month, 1, column, goals::PlanTypeRole), QVariant(5)) << column;
    }
    // Ten-year goal 12 appears in the month tree list with its path and level roles.
    const int tenYearRow = treeRowOf(7, 12);
    ASSERT_GT(tenYearRow, 0);
    const QModelIndex entry = window->goalPages()->tree(7)->model()->index(tenYearRow, 0);
    EXPECT_EQ(entry.data().toString(), QStringLiteral("12.tenyear"));
    EXPECT_EQ(entry.data(goals::PlanPathRole), QVariant(QStringLiteral("0-03-12")));
    EXPECT_EQ(entry.data(goals::PlanLevelRole), QVariant(2));

    // A goal typed into an empty wealth cell is that cell's plan at once, and its tree list's.
    showPage(7);
    // Row b1+2 is empty, so typing there makes a new wealth goal.
    clickCell(tenYear, b1 + 2, 0);
    type(QStringLiteral("second"));
    key(Qt::Key_Return);
    const int second = idOf(QStringLiteral("second"));
    ASSERT_GT(second, 0) << notifier.messages.join(u'|').toStdString();
    EXPECT_EQ(cell(tenYear, b1 + 2, 0), QStringLiteral("%1.second").arg(second));
    EXPECT_EQ(role(tenYear, b1 + 2, 0, goals::PlanIdRole), QVariant(second));
    EXPECT_EQ(role(tenYear, b1 + 2, 0, goals::PlanTypeRole), QVariant(2));
    // The new goal is in the ten-year tree list at once, without a refill.
    EXPECT_GT(treeRowOf(2, second), 0);

    // Renamed, the cell keeps its plan; emptied, it has none, and typing there makes a new one.
    clickCell(tenYear, b1 + 2, 0);
    // Typing into a filled cell replaces its text while the plan id stays the same.
    type(QStringLiteral("renamed"));
    key(Qt::Key_Return);
    EXPECT_EQ(scalar(QStringLiteral("select planname from tb_plan where planid=?"), {second}),
              QStringLiteral("renamed"));
    EXPECT_EQ(role(tenYear, b1 + 2, 0, goals::PlanIdRole), QVariant(second));
    clickCell(tenYear, b1 + 2, 0);
    // F2, select-all, Backspace and Return empty the cell, and the plan is gone from the table,
    // the cell and the tree list.
    key(Qt::Key_F2);
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Backspace);
    key(Qt::Key_Return);
    ASSERT_EQ(count(QStringLiteral("select count(*) from tb_plan where planid=?"), {second}), 0);
    EXPECT_FALSE(role(tenYear, b1 + 2, 0, goals::PlanIdRole).isValid());
    EXPECT_EQ(treeRowOf(2, second), -1);
    clickCell(tenYear, b1 + 2, 0);
    type(QStringLiteral("third"));
    key(Qt::Key_Return);
    const int third = idOf(QStringLiteral("third"));
    ASSERT_GT(third, 0);
    // A fresh plan with a new id now belongs to the same cell.
    EXPECT_EQ(role(tenYear, b1 + 2, 0, goals::PlanIdRole), QVariant(third));

    // The month plan through the property editor: the refilled row still knows its plan.
    showPage(2);
    // Row 1, column 2 of the month grid is plan 30's name.
    doubleClickCell(month, 1, 2);
    ASSERT_FALSE(editor()->isHidden());
    retype(control<QLineEdit>(u"编辑框方法和措施"), QStringLiteral("daily"));
    QTableWidget *parents = control<QTableWidget>(u"目标属性高表");
    // Row 1 of the parent list carries id 0, the no-parent choice.
    EXPECT_EQ(parents->item(1, 1)->data(goals::PlanIdRole), QVariant(0)); // "无上级计划"
    clickCell(parents, 1, 1);
    clickButton(control<QPushButton>(u"目标属性确定按钮"));
    ASSERT_TRUE(editor()->isHidden());
    EXPECT_EQ(scalar(QStringLiteral("select method from tb_plan where planid=30")), QStringLiteral("daily"));
    // Column 3 shows the stored method once OK has been pressed.
    EXPECT_EQ(cell(month, 1, 3), QStringLiteral("daily"));
    EXPECT_EQ(role(month, 1, 3, goals::PlanIdRole), QVariant(30));

    // A new size refills every page under the testers' eyes.
    resizeTo(1000, 700);
    // b1 is read again because the new size can change the block heights.
    EXPECT_EQ(role(grid(2), window->goalPages()->blocks().b1 + 1, 0, goals::PlanIdRole), QVariant(12));
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(u'|').toStdString();
}

// A size change of the window places every goal page's grid and tree list on the tab control's
// new page size, whichever page is in front.
TEST_F(GoalWindowTest, EveryGoalPageFollowsTheWindowsSize)
{
    start();
    const struct {
        int page;
        QSize size;
    } cases[] = {{0, {1100, 800}}, {7, {1300, 900}}, {2, {1024, 768}}, {9, {1500, 1000}}};
    for (const auto &c : cases) {
        showPage(c.page);
        resizeTo(c.size.width(), c.size.height());
        // The pages' client size after the window changed.
        const QSize client = window->tabs()->currentWidget()->size();
        // For example, width 960 gives third 320 and eightieth 12. Levels 1 to 4 then get a
        // 640-wide grid and a 320-wide tree list at x 640; levels 5 to 8 get an 840-wide grid and
        // a 240-wide tree list at x 840.
        const int third = client.width() / 3;
        const int eightieth = client.width() / 80;
        for (int level = 1; level <= 8; ++level) {
            const QRect grid = this->grid(level)->geometry();
            const QRect tree = window->goalPages()->tree(level)->geometry();
            if (level <= 4) {
                EXPECT_EQ(grid, QRect(0, 0, third * 2, client.height())) << c.page << " " << level;
                EXPECT_EQ(tree, QRect(third * 2, 0, third, client.height())) << c.page << " " << level;
            } else {
                EXPECT_EQ(grid, QRect(0, 0, eightieth * 70, client.height())) << c.page << " " << level;
                EXPECT_EQ(tree, QRect(eightieth * 70, 0, eightieth * 20, client.height())) << c.page << " " << level;
            }
            // Every grid has the row count of the current layout.
            EXPECT_EQ(this->grid(level)->rowCount(), window->goalPages()->rows()) << c.page << " " << level;
        }
        // The row count is height/24 - 1, truncated, and never below 4. A height of 600 gives 24;
        // a height of 100 gives 3.17, which is raised to 4.
        EXPECT_EQ(window->goalPages()->rows(),
                  std::max(4, static_cast<int>(static_cast<double>(client.height()) / 24 - 1)))
            << c.page;
    }
}

TEST_F(GoalWindowTest, TabOntoABlockHeaderLeavesTheHeaderAndThePlanAlone)
{
    start();
    // b1 at the starting size; the assertion after the refill checks that it has not changed.
    const int b1 = window->goalPages()->blocks().b1;
    // Enough learning goals to fill the first block of column 1 down to its last row.
    for (int i = 0; i < b1 - 1; ++i)
        addPlan(10 + i, QStringLiteral("learn%1").arg(i), 2, 4, 0, QStringLiteral("0-%1").arg(10 + i));
    refill();
    showPage(7);
    LevelGrid *tenYear = grid(2);
    ASSERT_EQ(window->goalPages()->blocks().b1, b1);
    // With b1 = 10, there are nine goals with ids 10 to 18 in rows 1 to 9, so the last one is 18
    // at row 9.
    const int lastId = 10 + b1 - 2;
    ASSERT_EQ(cell(tenYear, b1 - 1, 1), QStringLiteral("%1.learn%2").arg(lastId).arg(b1 - 2));

    // Tab from the last row of the block moves onto the header "财富".
    clickCell(tenYear, b1 - 1, 1);
    type(QStringLiteral("renamed"));
    // Tab from row b1-1, column 1 moves to row b1, column 0, which is a header.
    key(Qt::Key_Tab);
    EXPECT_EQ(tenYear->currentRow(), b1);
    EXPECT_EQ(cell(tenYear, b1, 0), QStringLiteral("财富"));
    // The rename was stored before focus moved on.
    EXPECT_EQ(scalar(QStringLiteral("select planname from tb_plan where planid=?"), {lastId}),
              QStringLiteral("renamed"));
    EXPECT_EQ(cell(tenYear, b1 - 1, 1), QStringLiteral("%1.renamed").arg(lastId));

    // Shift+Tab from an empty first row of the "财富" block moves back onto "人际关系".
    clickCell(tenYear, b1 + 1, 0);
    type(QStringLiteral("fresh"));
    // Shift+Tab from row b1+1, column 0 goes back to row b1, column 1, another header.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(tenYear->currentRow(), b1);
    EXPECT_EQ(tenYear->currentColumn(), 1);
    EXPECT_EQ(cell(tenYear, b1, 1), QStringLiteral("人际关系"));
    const int fresh = idOf(QStringLiteral("fresh"));
    ASSERT_GT(fresh, 0);
    // The new goal belongs to the wealth block, so its type is 2.
    EXPECT_EQ(count(QStringLiteral("select targettypeid from tb_plan where planid=?"), {fresh}), 2);
    EXPECT_EQ(cell(tenYear, b1 + 1, 0), QStringLiteral("%1.fresh").arg(fresh));

    // No plan was made from either header's text.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan where planname in ('财富','人际关系')")), 0);
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(u'|').toStdString();
}

TEST_F(GoalWindowTest, ResizingUnderAnOpenPropertyEditorLosesNothing)
{
    start();
    addPlan(3, QStringLiteral("wealth"), 1, 2, 0, QStringLiteral("0-03"));
    addPlan(12, QStringLiteral("tenyear"), 2, 2, 3, QStringLiteral("0-03-12"));
    addPlan(13, QStringLiteral("fiveyear"), 3, 2, 12, QStringLiteral("0-03-12-13"));
    refill();
    showPage(7);
    LevelGrid *tenYear = grid(2);
    const int b1 = window->goalPages()->blocks().b1;
    ASSERT_EQ(cell(tenYear, b1 + 1, 0), QStringLiteral("12.tenyear"));
    // The editor opens on plan 12 at row b1+1.
    doubleClickCell(tenYear, b1 + 1, 0);
    ASSERT_FALSE(editor()->isHidden());

    // A taller window has taller blocks: the goal's row now lies elsewhere.
    resizeTo(1100, 1000);
    // The window must really have grown past 800 for the check to mean anything.
    ASSERT_GT(window->tabs()->height(), 800);
    // OK is pressed after the size change; the plan must still be found, not taken for a new or
    // emptied row.
    clickButton(control<QPushButton>(u"目标属性确定按钮"));
    EXPECT_TRUE(editor()->isHidden());
    // No delete question was raised.
    EXPECT_TRUE(notifier.questions.isEmpty()) << notifier.questions.join(u'|').toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan where planid in (12,13)")), 2);
    // Plan 12 keeps its name, its parent 3 and its path.
    EXPECT_EQ(scalar(QStringLiteral("select planname||'|'||pid||'|'||path from tb_plan where planid=12")),
              QStringLiteral("tenyear|3|0-03-12"));

    // Once the editor closed the pages take the window's new size.
    const int newB1 = window->goalPages()->blocks().b1;
    // Taller blocks move the wealth header further down.
    EXPECT_GT(newB1, b1);
    EXPECT_EQ(cell(tenYear, newB1 + 1, 0), QStringLiteral("12.tenyear"));
    EXPECT_EQ(tenYear->rowCount(), window->goalPages()->rows());
}

TEST_F(GoalWindowTest, ADoubleClickOpensThePropertyEditorOnly)
{
    start();
    addPlan(12, QStringLiteral("tenyear"), 2, 1, 0, QStringLiteral("0-12"));
    refill();
    showPage(7);
    LevelGrid *tenYear = grid(2);
    doubleClickCell(tenYear, 1, 0);
    ASSERT_FALSE(editor()->isHidden());
    // No cell editor opened together with the property editor.
    EXPECT_FALSE(editing(tenYear));
    // The first click into the editor is just a click.
    auto *methodless = control<QLineEdit>(u"编辑框目标内容");
    QTest::mouseClick(methodless, Qt::LeftButton, {}, methodless->rect().center());
    QCoreApplication::processEvents();
    // The click into the editor does not count as leaving a cell while the editor is open.
    EXPECT_FALSE(notifier.balloons.contains(kEditorOpen)) << notifier.balloons.join(u'|').toStdString();
    EXPECT_FALSE(editor()->isHidden());
}

TEST_F(GoalWindowTest, HeadersNeverOpenTheEditor)
{
    start();
    // The cases cover headers at rows 0, b1 and b1+b2 of the block grids, plus row 0 of the month
    // and week grids.
    const goals::BlockHeights blocks = window->goalPages()->blocks();
    const struct {
        int page, level, row, column;
    } cases[] = {
        {7, 2, 0, 0}, {7, 2, blocks.b1, 0}, {7, 2, blocks.b1 + blocks.b2, 1}, {6, 3, blocks.b1, 1}, {2, 7, 0, 2},
        {1, 8, 0, 0}, {8, 1, blocks.b1, 0},
    };
    for (const auto &c : cases) {
        showPage(c.page);
        LevelGrid *levelGrid = grid(c.level);
        const QString header = cell(levelGrid, c.row, c.column);
        // A header always has text, so an empty one would mean the wrong row was picked.
        ASSERT_FALSE(header.isEmpty()) << c.level << " " << c.row;
        doubleClickCell(levelGrid, c.row, c.column);
        EXPECT_TRUE(editor()->isHidden()) << c.level << " " << c.row;
        EXPECT_FALSE(editing(levelGrid)) << c.level << " " << c.row;
        // Should anything have opened, OK would write it.
        if (!editor()->isHidden()) {
            clickButton(control<QPushButton>(u"目标属性取消按钮"));
        }
        EXPECT_EQ(cell(levelGrid, c.row, c.column), header);
    }
    // Nothing was written to the table at all.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan where planid<>0")), 0);
}

TEST_F(GoalWindowTest, ANewUserCanSaveTheFirstMonthPlan)
{
    start();
    showPage(2);
    LevelGrid *month = grid(7);
    doubleClickCell(month, 1, 2);
    ASSERT_FALSE(editor()->isHidden());
    QTableWidget *parents = control<QTableWidget>(u"目标属性高表");
    // With an empty database the parent list holds only the header and the no-parent row.
    ASSERT_EQ(parents->rowCount(), 2); // the header and "无上级计划"

    expectEditorInSight(2);

    // Tab walks down to OK; Escape leaves.
    QLineEdit *content = control<QLineEdit>(u"编辑框目标内容");
    QTest::mouseClick(content, Qt::LeftButton, {}, content->rect().center());
    int tabs = 0;
    // At most 15 Tabs, so a focus chain that never reaches OK ends the loop instead of spinning
    // forever.
    while (QApplication::focusWidget() != control<QPushButton>(u"目标属性确定按钮") && tabs < 15) {
        key(Qt::Key_Tab);
        ++tabs;
    }
    EXPECT_EQ(QApplication::focusWidget(), control<QPushButton>(u"目标属性确定按钮"));
    // Escape closes the editor without saving.
    key(Qt::Key_Escape);
    EXPECT_TRUE(editor()->isHidden());

    // Again, and this time the plan is saved.
    doubleClickCell(month, 1, 2);
    ASSERT_FALSE(editor()->isHidden());
    retype(content, QStringLiteral("firstplan"));
    // Row 1 is the no-parent choice.
    clickCell(parents, 1, 1);
    clickButton(control<QPushButton>(u"目标属性确定按钮"));
    EXPECT_TRUE(editor()->isHidden());
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(u'|').toStdString();
    // Level 7, parent 0, started on the clock's day.
    EXPECT_EQ(scalar(QStringLiteral("select timetypeid||'|'||pid||'|'||startdate from tb_plan where planname=?"),
                     {QStringLiteral("firstplan")}),
              QStringLiteral("7|0|2026-12-13"));
}

TEST_F(GoalWindowTest, TheEditorsButtonsStayInSightAtAnyListLengthAndPlace)
{
    start();
    // Forty ultimate goals of type 1, with paths padded to two digits (0-01 to 0-40), make the
    // ten-year editor's parent list long.
    for (int id = 1; id <= 40; ++id)
        addPlan(id, QStringLiteral("life%1").arg(id), 1, 1, 0, QStringLiteral("0-%1").arg(id, 2, 10, QLatin1Char('0')));
    // Forty quarter plans do the same for the month editor.
    for (int id = 41; id <= 80; ++id)
        addPlan(id, QStringLiteral("quarter%1").arg(id), 6, 1, 0, QStringLiteral("0-%1").arg(id));
    refill();
    const int rows = window->goalPages()->rows();
    const struct {
        int page, level, row, column;
    } cases[] = {
        {7, 2, 1, 0}, {7, 2, rows / 2, 1}, {7, 2, rows - 1, 0}, {2, 7, 1, 2}, {2, 7, rows / 2, 2}, {2, 7, rows - 1, 2},
    };
    for (const auto &c : cases) {
        showPage(c.page);
        doubleClickCell(grid(c.level), c.row, c.column);
        ASSERT_FALSE(editor()->isHidden()) << c.level << " " << c.row;
        SCOPED_TRACE(testing::Message() << "level " << c.level << " row " << c.row);
        expectEditorInSight(c.page);
        // Escape closes the editor before the next case.
        key(Qt::Key_Escape);
        ASSERT_TRUE(editor()->isHidden());
    }
}

TEST_F(GoalWindowTest, ShowAllListsParentsOfTheGoalsOwnBlock)
{
    start();
    addPlan(2, QStringLiteral("careerlife"), 1, 1, 0, QStringLiteral("0-02"));
    addPlan(3, QStringLiteral("wealthlife"), 1, 2, 0, QStringLiteral("0-03"));
    addPlan(12, QStringLiteral("tenyear"), 2, 2, 3, QStringLiteral("0-03-12"));
    refill();
    showPage(7);
    const int b1 = window->goalPages()->blocks().b1;
    doubleClickCell(grid(2), b1 + 1, 0);
    ASSERT_FALSE(editor()->isHidden());
    auto *types = control<QComboBox>(u"组合框目标类型");
    // Only the goal's own block type is offered.
    ASSERT_EQ(types->count(), 1);
    EXPECT_EQ(types->currentText(), QStringLiteral("2:财富"));

    // Show All lists the goal's own block: career ultimate goal 2 stays out, while the wealth
    // goals are listed.
    clickButton(control<QPushButton>(u"显示所有按钮"));
    QTableWidget *parents = control<QTableWidget>(u"目标属性高表");
    QStringList names;
    for (int row = 1; row < parents->rowCount(); ++row)
        names << cell(parents, row, 1);
    EXPECT_EQ(names,
              QStringList({QStringLiteral("无上级计划"), QStringLiteral("wealthlife"), QStringLiteral("tenyear")}));
}

TEST_F(GoalWindowTest, AFailedPeriodUpdateStillShowsThePlansLabel)
{
    start();
    addPlan(30, QStringLiteral("monthly"), 7, 1, 0, QStringLiteral("0-30"), QStringLiteral("2026-12-01"));
    // Every update is aborted, so the update behind OK fails.
    ASSERT_TRUE(window->database().dataConnection.execute(
        QStringLiteral("create trigger no_update before update on tb_plan begin select raise(abort,'refused'); end")));
    refill();
    showPage(2);
    LevelGrid *month = grid(7);
    ASSERT_EQ(cell(month, 1, 2), QStringLiteral("30.monthly"));
    doubleClickCell(month, 1, 2);
    ASSERT_FALSE(editor()->isHidden());
    retype(control<QLineEdit>(u"编辑框目标内容"), QStringLiteral("renamed"));
    // While the user types, the cell follows the box and shows no id.
    EXPECT_EQ(cell(month, 1, 2), QStringLiteral("renamed"));
    clickButton(control<QPushButton>(u"目标属性确定按钮"));
    ASSERT_EQ(notifier.messages.size(), 1);
    EXPECT_TRUE(notifier.messages[0].startsWith(QStringLiteral("数据库连接2._高表目标月_结束编辑.更新失败[")));
    // After the failure the cell shows the label with its id and the typed name, while the
    // database keeps the old name.
    EXPECT_EQ(cell(month, 1, 2), QStringLiteral("30.renamed"));
    EXPECT_EQ(scalar(QStringLiteral("select planname from tb_plan where planid=30")), QStringLiteral("monthly"));
}

TEST_F(GoalWindowTest, AMonthPlanIsSavedOnTheLastDayOfALongerMonth)
{
    // The clock stands on day 31 of its month; the plan is then moved into a month of 28 days.
    clock.set(QDateTime(QDate(2026, 1, 31), QTime(9, 30)));
    start();
    showPage(2);
    doubleClickCell(grid(7), 1, 2);
    ASSERT_FALSE(editor()->isHidden());
    EXPECT_EQ(control<QLineEdit>(u"编辑框时间跨度")->text(), QStringLiteral("202601"));
    retype(control<QLineEdit>(u"编辑框时间跨度"), QStringLiteral("202602"));
    retype(control<QLineEdit>(u"编辑框目标内容"), QStringLiteral("february"));
    clickCell(control<QTableWidget>(u"目标属性高表"), 1, 1);
    clickButton(control<QPushButton>(u"目标属性确定按钮"));
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(u'|').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select startdate from tb_plan where planname='february'")),
              QStringLiteral("2026-02-28"));
    // Column 0 shows the plan's year and month.
    EXPECT_EQ(cell(grid(7), 1, 0), QStringLiteral("202602"));
}

TEST_F(GoalWindowTest, TheParentListShowsFourDigitIdsAndNeverScrollsSideways)
{
    start();
    // A name far wider than the parent list.
    const QString longName = QStringLiteral("a very long ultimate goal ").repeated(8).trimmed();
    addPlan(3712, longName, 1, 1, 0, QStringLiteral("0-3712"));
    refill();
    showPage(7);
    doubleClickCell(grid(2), 1, 0);
    ASSERT_FALSE(editor()->isHidden());
    QTableWidget *parents = control<QTableWidget>(u"目标属性高表");
    ASSERT_EQ(parents->rowCount(), 3);
    ASSERT_EQ(cell(parents, 2, 0), QStringLiteral("3712"));
    // The inner margin on each side of a cell's text; the id has to fit between both margins
    // without being elided.
    const int margin = parents->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, parents) + 1;
    for (int row = 0; row < parents->rowCount(); ++row) {
        const QTableWidgetItem *item = parents->item(row, 0);
        const QFontMetrics metrics(item->font());
        EXPECT_EQ(metrics.elidedText(item->text(), Qt::ElideRight, parents->columnWidth(0) - 2 * margin), item->text());
    }
    // The name column is wider than the viewport, so the list could scroll sideways.
    ASSERT_GT(parents->columnWidth(1), parents->viewport()->width());

    // A click on a name, then the arrow key down to the long one: the row is chosen and the
    // list stays where it was, ids in sight.
    const QRect visible = parents->visualRect(parents->model()->index(1, 1)).intersected(parents->viewport()->rect());
    ASSERT_FALSE(visible.isEmpty());
    QTest::mouseClick(parents->viewport(), Qt::LeftButton, {}, visible.center());
    // The click must not scroll sideways to show the whole cell.
    EXPECT_EQ(parents->horizontalScrollBar()->value(), 0);
    ASSERT_EQ(QApplication::focusWidget(), parents);
    key(Qt::Key_Down);
    EXPECT_EQ(parents->horizontalScrollBar()->value(), 0);
    ASSERT_EQ(parents->selectionModel()->selectedRows().size(), 1);
    // Down moved the choice to row 2, the long name, still without scrolling.
    EXPECT_EQ(parents->selectionModel()->selectedRows().first().row(), 2);
}

// Deleting the highest plan frees no id: the plan typed next takes an id never given before, so
// nothing that still names the deleted plan (a page, a reminder, another computer) reaches it.
TEST_F(GoalWindowTest, ANewPlanNeverTakesTheIdOfADeletedOne)
{
    start();
    addPlan(1, QStringLiteral("first"), 1, 1, 0, QStringLiteral("0-01"));
    addPlan(2, QStringLiteral("second"), 1, 1, 0, QStringLiteral("0-02"));
    refill();
    showPage(8);
    LevelGrid *ultimate = grid(1);
    // Plan 2 shows at row 2.
    ASSERT_EQ(cell(ultimate, 2, 0), QStringLiteral("2.second"));
    clickCell(ultimate, 2, 0);
    key(Qt::Key_F2);
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Backspace);
    // Emptying an ultimate cell deletes the plan without a question.
    key(Qt::Key_Return);
    ASSERT_EQ(count(QStringLiteral("select count(*) from tb_plan where planid=2")), 0);

    clickCell(ultimate, 2, 0);
    type(QStringLiteral("third"));
    key(Qt::Key_Return);
    // The new plan gets 3, not the freed 2.
    EXPECT_EQ(idOf(QStringLiteral("third")), 3);
    EXPECT_EQ(cell(ultimate, 2, 0), QStringLiteral("3.third"));
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(u'|').toStdString();
}

// A ten-year goal deleted on its page takes its five-year child along. The five-year page, built
// before, shows the child no more, and two ultimate goals typed afterwards get new ids, so a name
// typed where the child stood renames no other plan.
TEST_F(GoalWindowTest, DeletingAGoalLeavesNoStaleChildOnAnotherPage)
{
    start();
    addPlan(1, QStringLiteral("life"), 1, 1, 0, QStringLiteral("0-01"));
    addPlan(2, QStringLiteral("decade"), 2, 1, 1, QStringLiteral("0-01-02"));
    addPlan(3, QStringLiteral("fiveyear"), 3, 1, 2, QStringLiteral("0-01-02-03"));
    refill();
    showPage(6);
    LevelGrid *fiveYear = grid(3);
    // The five-year page is built now, before the delete happens.
    ASSERT_EQ(cell(fiveYear, 1, 0), QStringLiteral("3.fiveyear"));

    showPage(7);
    clickCell(grid(2), 1, 0);
    key(Qt::Key_F2);
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Backspace);
    key(Qt::Key_Return);
    // Exactly one delete question, asked for the ten-year goal.
    ASSERT_EQ(notifier.questions, QStringList(GoalEditing::deleteQuestion()));
    // Child 3 was removed together with 2.
    ASSERT_EQ(count(QStringLiteral("select count(*) from tb_plan where planid in (2,3)")), 0);

    showPage(8);
    for (const auto &[row, name] : {std::pair{2, "newa"}, std::pair{3, "newb"}}) {
        clickCell(grid(1), row, 0);
        type(QString::fromLatin1(name));
        key(Qt::Key_Return);
    }
    // The new ids are 4 and 5, never 2 or 3.
    EXPECT_EQ(idOf(QStringLiteral("newa")), 4);
    EXPECT_EQ(idOf(QStringLiteral("newb")), 5);

    showPage(6);
    // On the revisited page the child's cell is empty and holds no plan id.
    EXPECT_EQ(cell(fiveYear, 1, 0), QString());
    EXPECT_FALSE(fiveYear->item(1, 0) && fiveYear->item(1, 0)->data(goals::PlanIdRole).isValid());
    clickCell(fiveYear, 1, 0);
    type(QStringLiteral("renamed"));
    key(Qt::Key_Return);
    // Only 1, 4 and 5 are ultimate goals, and their names are unchanged.
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(planid||'.'||planname,',') from (select planid,planname"
                                    " from tb_plan where timetypeid=1 order by planid)")),
              QStringLiteral("1.life,4.newa,5.newb"));
    const int renamed = idOf(QStringLiteral("renamed"));
    // A new plan above 5, at level 3.
    ASSERT_GT(renamed, 5);
    EXPECT_EQ(count(QStringLiteral("select timetypeid from tb_plan where planid=?"), {renamed}), 3);
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(u'|').toStdString();
}

// A size change while a goal is typed into the first row of the wealth block: the grid is not
// refilled under the open cell editor; the goal goes to the block it was typed in, and then the
// page takes the new size (with taller blocks, where that row lies in the career block).
TEST_F(GoalWindowTest, ResizingDuringACellEditStoresTheGoalInTheBlockItWasTypedIn)
{
    start();
    const struct {
        int page, level;
        const char *name;
    } cases[] = {{8, 1, "ultimate"}, {7, 2, "tenyear"}, {6, 3, "fiveyear"}, {5, 4, "threeyear"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same size, so b1 is the short window's block height.
        resizeTo(1100, 800);
        showPage(c.page);
        LevelGrid *levelGrid = grid(c.level);
        const int b1 = window->goalPages()->blocks().b1;
        ASSERT_EQ(cell(levelGrid, b1, 0), QStringLiteral("财富"));
        // Row b1+1 is the wealth block's first row.
        clickCell(levelGrid, b1 + 1, 0);
        type(QString::fromLatin1(c.name));
        ASSERT_TRUE(editing(levelGrid));

        window->resize(1100, 1000);
        // The event loop runs for 400 ms while the cell editor is still open, so the size change
        // is handled underneath it.
        QTest::qWait(400);
        window->flushLayout();
        // Return ends the edit only if the editor is still open.
        if (editing(levelGrid))
            key(Qt::Key_Return);

        const int id = idOf(QString::fromLatin1(c.name));
        ASSERT_GT(id, 0) << notifier.messages.join(u'|').toStdString();
        EXPECT_EQ(scalar(QStringLiteral("select timetypeid||'|'||targettypeid from tb_plan where planid=?"), {id}),
                  QStringLiteral("%1|2").arg(c.level));
        // The page has taken the new size, the goal shown in the wealth block.
        const int newB1 = window->goalPages()->blocks().b1;
        // Blocks are taller now, so the old row b1+1 lies inside the first block.
        ASSERT_GT(newB1, b1 + 1);
        EXPECT_EQ(levelGrid->rowCount(), window->goalPages()->rows());
        EXPECT_EQ(cell(levelGrid, newB1 + 1, 0), QStringLiteral("%1.%2").arg(id).arg(QString::fromLatin1(c.name)));
        // The old row, now in the career block, is empty.
        EXPECT_EQ(cell(levelGrid, b1 + 1, 0), QString());
    }
    // Four cases made four plans.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan where planid<>0")), 4);
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(u'|').toStdString();
}

} // namespace
