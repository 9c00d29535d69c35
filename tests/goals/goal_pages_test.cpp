/*
 * Drives GoalPages on a bare tab control instead of the main window. SetUp builds ten empty pages
 * of size kClient and a hidden trace box. start() shows the control and corrects its size until
 * the current page is exactly kClient. It then creates GoalPages, records every plansChanged
 * signal in changes, and only after that calls layoutPages. The helpers find grids and tree lists
 * by their object names, bring a grid's page to the front and send real mouse and key events, so
 * each edit takes the same path a user's does. Plans are seeded with addPlan and read back with
 * SQL through column().
 */
#include "goals/goal_test_support.h"
#include "goals/gui/goal_grids.h"
#include "goals/gui/goal_pages.h"
#include "goals/gui/property_editor.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

namespace {

// The goal pages on a tab control of a fixed size: 24 rows (blocks 10, 8, 6), eightieth 12.
class GoalPagesTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // The clock stays fixed for every test, so a new plan's start date and the time span box
        // of a new month plan both come from this one moment.
        clock.set(QDateTime(QDate(2026, 12, 13), QTime(9, 30)));
        tabs = std::make_unique<QTabWidget>();
        tabs->setObjectName(QStringLiteral("高级选择夹1"));
        for (int page = 0; page < 10; ++page)
            tabs->addTab(new QWidget, QString::number(page));
        for (int page = 0; page < 10; ++page)
            tabs->widget(page)->resize(kClient);
        // The trace box is a child of the tab control. control<>() therefore finds it, and
        // destroying tabs deletes it through Qt's parent ownership.
        trace = new QPlainTextEdit(tabs.get());
        trace->setObjectName(QStringLiteral("编辑框1"));
        // Hidden because it only collects the lines a fill writes; FillsShowWhatEachListShows
        // reads them back with toPlainText.
        trace->hide();
    }
    // The tab control on the screen with pages of kClient before the goal pages are made, so
    // that no later size change of it refills them at another size.
    void start()
    {
        tabs->show();
        tabs->activateWindow();
        // Clicks and keys later go to the focus widget, so the test stops here if the window never
        // becomes active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(tabs.get()));
        // Grows the control by exactly the gap between kClient and the current page. For example,
        // a page that came out 950x570 makes the control grow by 10x30, which leaves the page at
        // 960x600.
        tabs->resize(tabs->size() + (kClient - tabs->currentWidget()->size()));
        ASSERT_EQ(tabs->currentWidget()->size(), kClient);
        // GoalPages is made only after the size is settled. As a member it lives until the fixture
        // is torn down, and it is destroyed before tabs.
        pages = std::make_unique<GoalPages>(*db, notifier, clock, tabs.get(), trace);
        // Connected before layoutPages, so changes holds every announcement from the first layout
        // onwards, in the order they were sent.
        QObject::connect(pages.get(), &GoalPages::plansChanged, pages.get(), [this](int level, PlansChange change) {
            changes.append({level, change});
        });
        // A client 600 high gives 600/24 - 1 = 24 rows, which is the row count every test here
        // expects.
        pages->layoutPages(kClient);
    }
    // A page is built when first asked for, as when its tab is first shown.
    LevelGrid *grid(const char16_t *name)
    {
        // Compares each level's grid name with the one asked for; a name that matches no level
        // yields nullptr.
        for (int level = goals::kFirstLevel; level <= goals::kLastLevel; ++level) {
            if (goals::levelGridName(level) == QString::fromUtf16(name))
                return pages->grid(level);
        }
        return nullptr;
    }
    TreeList *tree(const char16_t *name)
    {
        for (int level = goals::kFirstLevel; level <= goals::kLastLevel; ++level) {
            if (goals::treeListName(level) == QString::fromUtf16(name))
                return pages->tree(level);
        }
        return nullptr;
    }
    // findChild searches all descendants, so the property editor's boxes are found anywhere under
    // the tab control.
    template <typename W> W *control(const char16_t *name) { return tabs->findChild<W *>(QString::fromUtf16(name)); }
    static QString cell(QTableWidget *grid, int row, int column)
    {
        // Cells that were never filled have no item, and an empty string stands for them in every
        // comparison.
        const QTableWidgetItem *item = grid->item(row, column);
        return item ? item->text() : QString();
    }
    // The grid's page in front, so that clicks and keys reach it as they reach a user's window.
    void showPageOf(QWidget *widget)
    {
        // Checks every page; the one containing the widget becomes current, which is also what
        // builds a page that was never shown.
        for (int page = 0; page < tabs->count(); ++page) {
            if (tabs->widget(page)->isAncestorOf(widget))
                tabs->setCurrentIndex(page);
        }
    }
    static QPoint centre(const QTableWidget *grid, int row, int column)
    {
        // The cell's centre in viewport coordinates, which is where the view receives its mouse
        // events.
        return grid->visualRect(grid->model()->index(row, column)).center();
    }
    void clickCell(QTableWidget *grid, int row, int column)
    {
        showPageOf(grid);
        // Sent to the viewport rather than the table, because the table view takes mouse input on
        // its viewport.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre(grid, row, column));
    }
    // Press, release, double-click, release: what the mouse sends.
    void doubleClickCell(QTableWidget *grid, int row, int column)
    {
        showPageOf(grid);
        const QPoint at = centre(grid, row, column);
        // A lone mouseDClick without the press and release before it would not match the event
        // sequence the view gets from a real double-click.
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
        // Lets events posted by the handlers run before the caller checks what the double-click
        // opened.
        QCoreApplication::processEvents();
    }
    static void key(Qt::Key code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *focus = QApplication::focusWidget();
        // In a void helper an ASSERT only returns from the helper, but gtest still records the
        // failure for the test.
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, code, modifiers);
        QCoreApplication::processEvents();
    }
    // Types into a cell through the grid's own editor and leaves it with Return, as a user
    // would: F2 opens the editor, the old text is cleared, the new one typed.
    void typeInto(LevelGrid *grid, int row, int column, const QString &text)
    {
        clickCell(grid, row, column);
        // F2 opens the cell's editor even when the cell already holds text.
        key(Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        // The focused line edit must lie inside this grid's viewport, so the keys that follow
        // cannot land in a property editor box.
        ASSERT_TRUE(grid->viewport()->isAncestorOf(editor));
        // Select-all followed by Backspace empties the box. An empty text then leaves the cell
        // empty, which the grids treat as a delete.
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Backspace);
        if (!text.isEmpty())
            QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, text, Qt::NoModifier);
        key(Qt::Key_Return);
        // Runs pending deferred deletions so the closed cell editor is gone before the next step
        // looks at focus or children.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString column(const QString &sql, int id)
    {
        // Reads one value of the given plan through the fixture's scalar; sql can be any
        // expression over tb_plan, such as columns joined with '|'.
        return scalar(QStringLiteral("select ") + sql + QStringLiteral(" from tb_plan where planid=?"), {id});
    }

    // Width 960 gives an eightieth of 12, the unit for the month grid's column widths: 15*12 = 180
    // and 14*12 - 23 = 145.
    static constexpr QSize kClient{960, 600};
    // Every stored change the pages announced, in order.
    QVector<std::pair<int, PlansChange>> changes;
    using Changes = QVector<std::pair<int, PlansChange>>;
    // Owns the tab control and, through Qt parenting, every page and the trace box. pages is
    // declared after it, so it is destroyed first.
    std::unique_ptr<QTabWidget> tabs;
    QPlainTextEdit *trace = nullptr;
    std::unique_ptr<GoalPages> pages;
};

TEST_F(GoalPagesTest, EveryPageHasItsGridAndTreeList)
{
    start();
    const struct {
        int page;
        const char16_t *grid;
    } cases[] = {{1, u"高表目标周"},   {2, u"高表目标月"},   {3, u"高表目标季度"}, {4, u"高表目标年"},
                 {5, u"高表目标近期"}, {6, u"高表目标中期"}, {7, u"高表目标远期"}, {8, u"高表目标终极"}};
    // Nothing is built before its page is first shown; showing it builds and fills it.
    for (const auto &c : cases)
        EXPECT_EQ(tabs->widget(c.page)->findChild<LevelGrid *>(QString::fromUtf16(c.grid)), nullptr) << c.page;
    // Setting the current index alone must build the page; its grid then has to be visible and
    // have 24 rows.
    for (const auto &c : cases) {
        const QString name = QString::fromUtf16(c.grid);
        tabs->setCurrentIndex(c.page);
        auto *shown = tabs->widget(c.page)->findChild<LevelGrid *>(name);
        ASSERT_NE(shown, nullptr) << c.page;
        EXPECT_TRUE(shown->isVisible()) << c.page;
        EXPECT_EQ(shown->rowCount(), 24) << c.page;
        // The tree list's object name is the grid's name with 树 appended.
        auto *list = tabs->widget(c.page)->findChild<TreeList *>(name + QStringLiteral("树"));
        ASSERT_NE(list, nullptr) << c.page;
        EXPECT_TRUE(list->isVisible()) << c.page;
    }
    EXPECT_EQ(pages->rows(), 24);
    LevelGrid *month = grid(u"高表目标月");
    EXPECT_EQ(month->columnCount(), 8);
    EXPECT_EQ(month->rowCount(), 24);
    // Column 2 is 15 units of 12, i.e. 180 wide; column 7 is 14 units less 23, i.e. 145 wide.
    EXPECT_EQ(month->columnWidth(2), 15 * 12);
    EXPECT_EQ(month->columnWidth(7), 14 * 12 - 23);
    EXPECT_EQ(cell(month, 0, 0), QStringLiteral("年月"));
    EXPECT_EQ(cell(grid(u"高表目标年"), 0, 0), QStringLiteral("年度"));
    EXPECT_EQ(cell(grid(u"高表目标周"), 0, 0), QStringLiteral("日期"));
    EXPECT_EQ(cell(month, 0, 7), QStringLiteral("克服障碍的对策(总结)"));
    // Header cells are bold and have their own background colour.
    QTableWidgetItem *header = month->item(0, 2);
    EXPECT_TRUE(header->font().bold());
    EXPECT_EQ(header->background().color(), QColor(219, 235, 190));
    // Row 0 of every tree list is a header line, not a plan.
    EXPECT_EQ(tree(u"高表目标月树")->text(0), QStringLiteral("目标列表"));
    // Block headers of a target-type grid; the lower ones cannot be edited.
    LevelGrid *tenYear = grid(u"高表目标远期");
    const struct {
        int row, column;
        const char16_t *name;
    } headers[] = {{0, 0, u"事业"},     {10, 0, u"财富"},     {18, 0, u"家庭生活"},
                   {0, 1, u"学习成长"}, {10, 1, u"人际关系"}, {18, 1, u"健康休闲"}};
    // With blocks of 10, 8 and 6 rows, the block headers sit at rows 0, 10 and 18 in columns 0 and
    // 1. Each is centred and cannot be edited.
    for (const auto &h : headers) {
        EXPECT_EQ(cell(tenYear, h.row, h.column), QString::fromUtf16(h.name));
        EXPECT_FALSE(tenYear->item(h.row, h.column)->flags() & Qt::ItemIsEditable);
        EXPECT_EQ(tenYear->item(h.row, h.column)->textAlignment(), int(Qt::AlignCenter));
    }
}

TEST_F(GoalPagesTest, FillsShowWhatEachListShows)
{
    // Twelve ultimate goals of type 1: the block of 10 rows shows the first nine.
    for (int id = 1; id <= 12; ++id)
        addPlan(*this, *db, id, QStringLiteral("终%1").arg(id), 1, 1, 0, goals::newPlanPath({}, id), {},
                id == 1 ? 1.0 : 0.0);
    // Ten-year goals of type 2 fill the wealth block, which starts below its header at row 10.
    addPlan(*this, *db, 20, QStringLiteral("十年"), 2, 2, 1, QStringLiteral("0-01-20"));
    // Plan 21's name is two spaces. It keeps row 12 with an empty cell, yet the tree list still
    // shows it as "21.  ".
    addPlan(*this, *db, 21, QStringLiteral("  "), 2, 2, 1, QStringLiteral("0-01-21"));
    addPlan(*this, *db, 22, QStringLiteral("十年二"), 2, 2, 1, QStringLiteral("0-01-22"));
    // Pace 1 marks plan 23 as finished. The tree list leaves it out, and row 14 of the ten-year
    // grid stays empty, unlike the finished ultimate goal 1.
    addPlan(*this, *db, 23, QStringLiteral("做完"), 2, 2, 1, QStringLiteral("0-01-23"), {}, 1);
    // A month plan under 20 with type 5. Its row shows the start's year and month, the type label,
    // the name, an empty method, and pace 0.355 as 35%.
    addPlan(*this, *db, 30, QStringLiteral("月计划"), 7, 5, 20, QStringLiteral("0-01-20-30"),
            QStringLiteral("2013-05-09"), 0.355);
    // Type 100 marks a habit. It is absent from the month tree list but present in the subtree
    // shown when the editor opens on 20.
    addPlan(*this, *db, 31, QStringLiteral("习惯"), 7, 100, 20, QStringLiteral("0-01-20-31"));
    start();

    LevelGrid *ultimate = grid(u"高表目标终极");
    // Rows 1 to 9 hold plans 1 to 9 and row 10 is the next block's header, so plans 10 to 12 get
    // no row.
    EXPECT_EQ(cell(ultimate, 1, 0), QStringLiteral("1.终1")); // finished, still shown
    EXPECT_EQ(cell(ultimate, 9, 0), QStringLiteral("9.终9"));
    EXPECT_EQ(cell(ultimate, 10, 0), QStringLiteral("财富"));
    LevelGrid *tenYear = grid(u"高表目标远期");
    EXPECT_EQ(cell(tenYear, 11, 0), QStringLiteral("20.十年"));
    EXPECT_EQ(cell(tenYear, 12, 0), QString()); // the blank name keeps its row
    EXPECT_EQ(cell(tenYear, 13, 0), QStringLiteral("22.十年二"));
    EXPECT_EQ(cell(tenYear, 14, 0), QString());
    LevelGrid *month = grid(u"高表目标月");
    const QStringList row1{QStringLiteral("201305"), QStringLiteral("5:人际关系"), QStringLiteral("30.月计划"),
                           QString(), QStringLiteral("35%")};
    for (int c = 0; c < row1.size(); ++c)
        EXPECT_EQ(cell(month, 1, c), row1[c]) << c;
    // Row 1 of the week grid stays empty: the month plan is not shown there.
    EXPECT_EQ(cell(grid(u"高表目标周"), 1, 2), QString());

    // The month tree list: unfinished plans of levels 1 to 7 but habits, in path order.
    TreeListModel *list = tree(u"高表目标月树")->listModel();
    // Path order places 20's child 30 between 20 and 21. Finished plan 1 is absent, so the
    // ultimate goals continue with 2.
    EXPECT_EQ(list->entries().mid(0, 5),
              QStringList({QStringLiteral("20.十年"), QStringLiteral("30.月计划"), QStringLiteral("21.  "),
                           QStringLiteral("22.十年二"), QStringLiteral("2.终2")}));
    EXPECT_FALSE(list->entries().contains(QStringLiteral("1.终1")));
    EXPECT_FALSE(list->entries().contains(QStringLiteral("31.习惯")));
    // Each line goes in front, so the lines of one fill stand in reverse path order.
    EXPECT_TRUE(trace->toPlainText().remove(u'\r').contains(QStringLiteral("0-03,1\n0-02,1\n0-01-22,2\n")));

    // The property editor opened on a goal shows its subtree in the tree list, the habit included.
    doubleClickCell(tenYear, 11, 0);
    // An ASSERT, because the subtree check below only means something while the editor is open.
    ASSERT_FALSE(control<PropertyEditor>(u"目标属性分组框")->isHidden());
    EXPECT_EQ(tree(u"高表目标远期树")->listModel()->entries(),
              QStringList({QStringLiteral("20.十年0-01-20[2]"), QStringLiteral("30.月计划0-01-20-30[3]"),
                           QStringLiteral("31.习惯0-01-20-31[3]")}));
}

TEST_F(GoalPagesTest, TypingIntoAnEmptyWealthCellInsertsAFiveYearGoal)
{
    start();
    LevelGrid *fiveYear = grid(u"高表目标中期");
    // Row 11 is the first row under the wealth header at row 10, so the new plan gets type 2.
    // Quotes and spaces are stored exactly as typed.
    typeInto(fiveYear, 11, 0, QStringLiteral("存钱 \"一百万\""));
    EXPECT_EQ(cell(fiveYear, 11, 0), QStringLiteral("1.存钱 \"一百万\""));
    // Level 3, type 2, the clock's day as start, pace 0.0. The id is 1 because the table held no
    // plan before.
    EXPECT_EQ(column(QStringLiteral("timetypeid||'|'||targettypeid||'|'||startdate||'|'||pace||'|'||planname"), 1),
              QStringLiteral("3|2|2026-12-13|0.0|存钱 \"一百万\""));
    // Exactly one announcement: level 3 written.
    EXPECT_EQ(changes, Changes({{3, PlansChange::Written}}));
    EXPECT_EQ(tree(u"高表目标中期树")->text(1), QStringLiteral("1.存钱 \"一百万\""));
    EXPECT_TRUE(notifier.messages.isEmpty());
}

TEST_F(GoalPagesTest, RenamingAndDeletingThroughTheGrids)
{
    // A chain in the career block: ultimate goal 3, ten-year goal 12 under it, and five-year goal
    // 13 under 12.
    addPlan(*this, *db, 3, QStringLiteral("终极"), 1, 1, 0, QStringLiteral("0-03"));
    addPlan(*this, *db, 12, QStringLiteral("十二"), 2, 1, 3, QStringLiteral("0-03-12"));
    addPlan(*this, *db, 13, QStringLiteral("十三"), 3, 1, 12, QStringLiteral("0-03-12-13"));
    start();
    LevelGrid *tenYear = grid(u"高表目标远期");
    ASSERT_EQ(cell(tenYear, 1, 0), QStringLiteral("12.十二"));
    typeInto(tenYear, 1, 0, QStringLiteral("学英语"));
    EXPECT_EQ(cell(tenYear, 1, 0), QStringLiteral("12.学英语"));
    EXPECT_EQ(column(QStringLiteral("planname"), 12), QStringLiteral("学英语"));

    // The next delete question is answered No, so the emptied cell gets its text back and nothing
    // is removed.
    notifier.answerNext(false);
    typeInto(tenYear, 1, 0, QString());
    EXPECT_EQ(cell(tenYear, 1, 0), QStringLiteral("12.学英语"));
    // Still 4 rows, the same count as at the start.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan")), 4);
    // A name of blanks counts as empty. This time the question is not refused, and 12 is removed
    // together with its child 13, so 4 rows become 2.
    typeInto(tenYear, 1, 0, QStringLiteral("  "));
    EXPECT_EQ(notifier.questions.size(), 2);
    EXPECT_EQ(notifier.questionTitles, QStringList(2, QStringLiteral("删除计划提示")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan")), 2);
    // The refused delete announced nothing; the rename and the delete each announced level 2.
    EXPECT_EQ(changes, Changes({{2, PlansChange::Written}, {2, PlansChange::Deleted}}));

    // The ultimate grid deletes without a question.
    typeInto(grid(u"高表目标终极"), 1, 0, QString());
    // Still 2 questions, so none was asked for the ultimate goal.
    EXPECT_EQ(notifier.questions.size(), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan")), 1);
}

TEST_F(GoalPagesTest, AFailedInsertShowsTheGridsMessage)
{
    // The trigger aborts every insert with the text 'disk full', so the insert behind the edit
    // must fail.
    exec(
        QStringLiteral("create trigger no_insert before insert on tb_plan begin select raise(abort,'disk full'); end"));
    start();
    // Row 2, column 1 of the three-year grid is empty, so the typed x becomes an insert.
    typeInto(grid(u"高表目标近期"), 2, 1, QStringLiteral("x"));
    ASSERT_EQ(notifier.messages.size(), 1);
    // The message starts with the connection and grid name and ends with the database's own error
    // text.
    EXPECT_TRUE(notifier.messages[0].startsWith(QStringLiteral("数据库连接2._高表目标近期_结束编辑.插入失败[")));
    EXPECT_TRUE(notifier.messages[0].endsWith(QStringLiteral("]:disk full")));
}

TEST_F(GoalPagesTest, DoubleClickingAnEmptyMonthRowOpensTheEditorForANewPlan)
{
    // Two quarter plans (level 6), a level-6 habit (type 100) and a year plan (level 5). Only the
    // two quarter plans can be a month plan's parent.
    addPlan(*this, *db, 5, QStringLiteral("季度一"), 6, 1, 0, QStringLiteral("0-05"));
    addPlan(*this, *db, 6, QStringLiteral("季度二"), 6, 4, 0, QStringLiteral("0-06"));
    addPlan(*this, *db, 7, QStringLiteral("习惯"), 6, 100, 0, QStringLiteral("0-07"));
    addPlan(*this, *db, 8, QStringLiteral("年"), 5, 4, 0, QStringLiteral("0-08"));
    start();
    LevelGrid *month = grid(u"高表目标月");
    // Row 3, column 2 is empty, so the editor opens for a new plan.
    doubleClickCell(month, 3, 2);

    auto *editor = control<PropertyEditor>(u"目标属性分组框");
    ASSERT_NE(editor, nullptr);
    ASSERT_FALSE(editor->isHidden());
    EXPECT_EQ(editor->title(), QStringLiteral("设置上级目标/计划、设置目标/计划属性"));
    EXPECT_EQ(control<QLineEdit>(u"编辑框目标内容")->text(), QString());
    // The time span box starts at the clock's year and month.
    EXPECT_EQ(control<QLineEdit>(u"编辑框时间跨度")->text(), QStringLiteral("202612"));
    EXPECT_EQ(control<QLabel>(u"标签时间跨度")->text(), QStringLiteral("年月"));
    EXPECT_FALSE(control<QLineEdit>(u"编辑框方法和措施")->isHidden());
    auto *types = control<QComboBox>(u"组合框目标类型");
    ASSERT_EQ(types->count(), 6);
    EXPECT_EQ(types->itemText(0), QStringLiteral("1:事业"));
    EXPECT_EQ(types->itemText(5), QStringLiteral("6:健康休闲"));
    QTableWidget *parents = control<QTableWidget>(u"目标属性高表");
    // The rows are the header, the no-parent row, then the two quarter plans. The habit and the
    // year plan are not offered.
    ASSERT_EQ(parents->rowCount(), 4);
    EXPECT_EQ(cell(parents, 0, 1), QStringLiteral("请选择上级计划"));
    EXPECT_EQ(cell(parents, 1, 1), QStringLiteral("无上级计划"));
    EXPECT_EQ(cell(parents, 2, 1), QStringLiteral("季度一"));
    EXPECT_EQ(cell(parents, 3, 1), QStringLiteral("季度二"));
    // No row is chosen at first, so OK without a choice has to fail.
    EXPECT_TRUE(parents->selectionModel()->selectedRows().isEmpty());

    // Without a parent the editor stays open.
    control<QPushButton>(u"目标属性确定按钮")->click();
    EXPECT_FALSE(editor->isHidden());
    EXPECT_EQ(notifier.balloons.last(), QStringLiteral("请选择父计划"));
    // At the parent list's right edge, halfway down.
    QWidget *list = control<QTableWidget>(u"目标属性高表");
    // The balloon points at the list's right edge at half its height, in screen coordinates.
    EXPECT_EQ(notifier.balloonPoints.last(), list->mapToGlobal(QPoint(list->width(), list->height() / 2)));

    control<QLineEdit>(u"编辑框目标内容")->setText(QStringLiteral("读完三本书"));
    // The grid cell follows the content box while the user types, before OK is pressed.
    EXPECT_EQ(cell(month, 3, 2), QStringLiteral("读完三本书"));
    control<QLineEdit>(u"编辑框时间跨度")->setText(QStringLiteral("201305"));
    // The slider's 45 is shown as 45% and later stored as pace 0.45.
    control<QSlider>(u"滑块条目标进度")->setValue(45);
    EXPECT_EQ(control<QLabel>(u"标签目标进度")->text(), QStringLiteral("目标进度45%"));
    control<QLineEdit>(u"编辑框方法和措施")->setText(QStringLiteral("每天一小时"));
    // Row 3 is quarter plan 6.
    parents->selectRow(3);
    control<QPushButton>(u"目标属性确定按钮")->click();
    EXPECT_TRUE(editor->isHidden());
    ASSERT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(u'|').toStdString();

    // New id 9 follows the highest id, 8. The parent is 6 and the path is 0-06-09 under 6's path.
    // The start keeps the typed month and the clock's day, 13, and the pace is 0.45.
    EXPECT_EQ(column(QStringLiteral("planname||'|'||timetypeid||'|'||targettypeid||'|'||pid||'|'||path||'|'||"
                                    "startdate||'|'||pace||'|'||method"),
                     9),
              QStringLiteral("读完三本书|7|1|6|0-06-09|2013-05-13|0.45|每天一小时"));
    // After the save the plan shows at row 1, no longer at row 3 where it was typed.
    EXPECT_EQ(cell(month, 1, 2), QStringLiteral("9.读完三本书"));
    EXPECT_EQ(cell(month, 1, 4), QStringLiteral("45%"));
    EXPECT_TRUE(tree(u"高表目标月树")->listModel()->entries().contains(QStringLiteral("9.读完三本书")));
    EXPECT_EQ(changes, Changes({{7, PlansChange::Written}}));
}

TEST_F(GoalPagesTest, ATenYearGoalInTheWealthBlockListsWealthUltimateGoals)
{
    // Ultimate goals 2 and 4 are wealth goals (type 2) and 3 is a career goal; ten-year goal 12
    // sits under 4.
    addPlan(*this, *db, 2, QStringLiteral("财富终极"), 1, 2, 0, QStringLiteral("0-02"));
    addPlan(*this, *db, 3, QStringLiteral("事业终极"), 1, 1, 0, QStringLiteral("0-03"));
    addPlan(*this, *db, 4, QStringLiteral("财富二"), 1, 2, 0, QStringLiteral("0-04"));
    addPlan(*this, *db, 12, QStringLiteral("十年"), 2, 2, 4, QStringLiteral("0-04-12"));
    start();
    LevelGrid *tenYear = grid(u"高表目标远期");
    ASSERT_EQ(cell(tenYear, 11, 0), QStringLiteral("12.十年"));
    // Row 11 is the first row of the wealth block.
    doubleClickCell(tenYear, 11, 0);
    QTableWidget *parents = control<QTableWidget>(u"目标属性高表");
    // Only the two wealth ultimate goals follow the header and no-parent rows; 3 is not offered.
    ASSERT_EQ(parents->rowCount(), 4);
    EXPECT_EQ(cell(parents, 2, 0), QStringLiteral("2"));
    EXPECT_EQ(cell(parents, 3, 0), QStringLiteral("4"));
    const QModelIndexList selected = parents->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    // Row 3 holds plan 4, the present parent, and it comes preselected.
    EXPECT_EQ(selected.first().row(), 3);
    // The content box shows the cell's label, id prefix included.
    EXPECT_EQ(control<QLineEdit>(u"编辑框目标内容")->text(), QStringLiteral("12.十年"));
    // A ten-year goal has no method box, unlike the month plan.
    EXPECT_TRUE(control<QLineEdit>(u"编辑框方法和措施")->isHidden());
    // Only the clicked cell stays editable.
    EXPECT_FALSE(tenYear->item(12, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(tenYear->item(11, 0)->flags() & Qt::ItemIsEditable);
    // The subtree list replaces the tree list.
    EXPECT_EQ(tree(u"高表目标远期树")->text(1), QStringLiteral("12.十年0-04-12[2]"));

    // Leaving the cell while the editor is open writes nothing.
    typeInto(tenYear, 11, 0, QString());
    // Emptying the cell while the editor is open asks no delete question; a balloon says the
    // editor is still open.
    EXPECT_EQ(notifier.balloons.last(), QStringLiteral("目标属性编辑框还未填写完毕"));
    // At the editor's top left corner.
    EXPECT_EQ(notifier.balloonPoints.last(), pages->editor()->mapToGlobal(QPoint(0, 0)));
    EXPECT_TRUE(notifier.questions.isEmpty());

    // Move it under goal 2 and rename it.
    parents->selectRow(2);
    // The id prefix typed in the box is not stored; the saved name drops the "12." prefix.
    control<QLineEdit>(u"编辑框目标内容")->setText(QStringLiteral("12.十年计划"));
    control<QPushButton>(u"目标属性确定按钮")->click();
    // The parent becomes 2 and the path is rebuilt under it: 0-04-12 becomes 0-02-12.
    EXPECT_EQ(column(QStringLiteral("planname||'|'||pid||'|'||path"), 12), QStringLiteral("十年计划|2|0-02-12"));
    // After OK the other cells are editable again, while the header at row 10 stays read-only.
    EXPECT_TRUE(tenYear->item(12, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(tenYear->item(10, 0)->flags() & Qt::ItemIsEditable);
}

TEST_F(GoalPagesTest, AnEditAfterTheEditorClosedNeverReachesItsPlan)
{
    addPlan(*this, *db, 12, QStringLiteral("十年"), 2, 1, 0, QStringLiteral("0-12"));
    start();
    LevelGrid *tenYear = grid(u"高表目标远期");
    doubleClickCell(tenYear, 1, 0);
    // Row 1 is the no-parent choice.
    control<QTableWidget>(u"目标属性高表")->selectRow(1);
    control<QPushButton>(u"目标属性确定按钮")->click();
    ASSERT_TRUE(control<PropertyEditor>(u"目标属性分组框")->isHidden());
    // A plain edit of another cell opens its own context: a new plan, 12 untouched.
    typeInto(tenYear, 2, 0, QStringLiteral("另一个"));
    EXPECT_EQ(column(QStringLiteral("planname"), 12), QStringLiteral("十年"));
    // The new plan takes id 13, parent 0 and a top-level path.
    EXPECT_EQ(column(QStringLiteral("planname||'|'||pid||'|'||path"), 13), QStringLiteral("另一个|0|0-13"));
    EXPECT_EQ(cell(tenYear, 2, 0), QStringLiteral("13.另一个"));
}

TEST_F(GoalPagesTest, CancelWritesNothingAndRestoresTheTreeList)
{
    addPlan(*this, *db, 12, QStringLiteral("十年"), 2, 1, 0, QStringLiteral("0-12"));
    addPlan(*this, *db, 13, QStringLiteral("十年二"), 2, 1, 0, QStringLiteral("0-13"));
    start();
    LevelGrid *tenYear = grid(u"高表目标远期");
    doubleClickCell(tenYear, 1, 0);
    // While the editor is open the tree list holds only the goal's subtree: one line, for plan 12.
    EXPECT_EQ(tree(u"高表目标远期树")->listModel()->entries().size(), 1);
    control<QLineEdit>(u"编辑框目标内容")->setText(QStringLiteral("12.别的"));
    control<QPushButton>(u"目标属性取消按钮")->click();
    EXPECT_TRUE(control<PropertyEditor>(u"目标属性分组框")->isHidden());
    EXPECT_EQ(column(QStringLiteral("planname"), 12), QStringLiteral("十年"));
    // Cancel brings the full list back, with both 12 and 13.
    EXPECT_EQ(tree(u"高表目标远期树")->listModel()->entries().size(), 2);
}

TEST_F(GoalPagesTest, ClickingAThreeYearGoalFindsItInTheTreeList)
{
    addPlan(*this, *db, 2, QStringLiteral("终极"), 1, 1, 0, QStringLiteral("0-02"));
    addPlan(*this, *db, 14, QStringLiteral("三年"), 4, 1, 2, QStringLiteral("0-02-14"));
    start();
    LevelGrid *threeYear = grid(u"高表目标近期");
    TreeList *list = tree(u"高表目标近期树");
    clickCell(threeYear, 1, 0);
    // Tree row 0 is the header, row 1 is ultimate goal 2, and row 2 is its child 14 in path order.
    EXPECT_EQ(list->currentIndex().row(), 2);
    // With the editor open the click leaves the tree list alone: the list shows the goal's
    // subtree, and its header row stays the current one.
    doubleClickCell(threeYear, 1, 0);
    ASSERT_FALSE(control<PropertyEditor>(u"目标属性分组框")->isHidden());
    ASSERT_EQ(list->text(1), QStringLiteral("14.三年0-02-14[2]"));
    // Makes the header row current, so any later move of the current row would show.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->listModel()->index(0, 0)).center());
    ASSERT_EQ(list->currentIndex().row(), 0);
    clickCell(threeYear, 1, 0);
    // The grid click left the current row where it was.
    EXPECT_EQ(list->currentIndex().row(), 0);
}

} // namespace
