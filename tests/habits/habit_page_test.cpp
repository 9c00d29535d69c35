/*
 * Tests the habit page grid on a database fixture with a clock fixed at 2013-04-10. Habits go
 * straight into tb_plan, the page is built and loaded, and the tests read cells, colours, spans
 * and edit flags, or drive it with real mouse and key events. What the page stores is then read
 * back with SQL. The fixture's helpers must run in order: buildPage sets the grid, yearBox and tip
 * pointers that the other helpers use.
 */
#include "common/gui/balloon_tip.h"
#include "habits/gui/habit_page.h"
#include "habits/habit_rules.h"
#include "support/database_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

namespace {

const QColor kGreen(0, 255, 0);
const QColor kCalendar(253, 253, 253);
const QColor kWhite(255, 255, 255);

class HabitPageTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // The default month 2013/04 and the counted days come from this date. Seen on the 10th,
        // the habit record 1101 gives 6 and 7 breaks rather than the values for the end of the
        // month.
        clock.set(QDateTime(QDate(2013, 4, 10), QTime(7, 30)));
    }
    void TearDown() override
    {
        // The page was built on the fixture's *db, clock and notifier, so it is destroyed before
        // the base fixture's own teardown runs.
        page.reset();
        DatabaseTest::TearDown();
    }
    void buildPage(const QString &month = QString())
    {
        page = std::make_unique<HabitPage>(*db, clock, notifier);
        page->resize(1200, 700);
        page->buildGrid();
        // An empty month loads the clock's month, which is why the layout test expects the caption
        // 2013/04.
        page->loadMonth(month);
        grid = page->findChild<QTableWidget *>(QStringLiteral("高表习惯"));
        yearBox = page->findChild<QComboBox *>(QStringLiteral("组合框习惯"));
        tip = page->findChild<QLabel *>(QStringLiteral("气球提示框习惯"));
        ASSERT_TRUE(grid && yearBox && tip);
    }
    void addHabit(int id, const QString &name, const QString &start, const QString &record,
                  const QString &reward = QString(), const QString &penalty = QString())
    {
        // Bind order follows the placeholders: penalty goes to problem, reward to profit and
        // record to method. Queries elsewhere pick habits by targettypeid 100, and plancontent
        // 'old' is what the content cell shows.
        exec(QStringLiteral("insert into tb_plan (planid,planname,plancontent,timetypeid,targettypeid,pid,path,"
                            "startdate,state,pace,problem,solution,profit,method,opertime) "
                            "values (?,?,'old',0,100,0,'0-x',?,'正常',0,?,'',?,?,'2013-01-01 00:00:00')"),
             {id, name, start, penalty, reward, record});
    }
    QString text(int row, int column) { return grid->item(row, column)->text(); }
    QColor background(int row, int column) { return grid->item(row, column)->background().color(); }
    bool editable(int row, int column) { return grid->item(row, column)->flags() & Qt::ItemIsEditable; }
    // The user's edit of a cell: a click on it, F2 opens its editor, the text is typed over what
    // it held, Return confirms it. The same text again is confirmed as it stands.
    void edit(int row, int column, const QString &value)
    {
        QLineEdit *editor = openEditor(row, column);
        ASSERT_NE(editor, nullptr);
        // When the cell already holds the value, nothing is typed and Return only confirms it. The
        // retry test relies on this to re-confirm an unchanged name.
        if (editor->text() != value) {
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(editor, Qt::Key_Delete);
            QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, value, Qt::NoModifier);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    }
    QLineEdit *openEditor(int row, int column)
    {
        // The page is shown so that visualRect and the click hit a laid-out viewport.
        page->show();
        const QRect rect = grid->visualRect(grid->model()->index(row, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::keyClick(grid, Qt::Key_F2);
        // The editor of an earlier edit may still wait for its deletion, hidden.
        for (QLineEdit *editor : grid->viewport()->findChildren<QLineEdit *>()) {
            if (editor->isVisible())
                return editor;
        }
        return nullptr;
    }
    void clickHeader(int column)
    {
        const QRect rect = grid->visualRect(grid->model()->index(0, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
    }

    std::unique_ptr<HabitPage> page;
    QTableWidget *grid = nullptr;
    QComboBox *yearBox = nullptr;
    QLabel *tip = nullptr;
};

TEST_F(HabitPageTest, GridLayoutMergesCaptionsAndLocksWhatIsNotTheUsers)
{
    buildPage();
    EXPECT_EQ(grid->rowCount(), 19);
    EXPECT_EQ(grid->columnCount(), 36);
    EXPECT_EQ(grid->columnWidth(20), 27);
    EXPECT_EQ(grid->rowHeight(18), 27);

    struct Span {
        int row, column, rows, columns;
        QString text;
    };
    // Row 0 has each month m two columns wide at column 2m+2, then the month text at 28. Block k
    // starts at row 6k+1 with the name and content captions and their cells. Its next four rows
    // have a count at column 10, a caption at 12 and an item at 19. The first two of these rows
    // are rewards and the last two are penalties.
    const Span spans[] = {
        {0, 4, 1, 2, QStringLiteral("1月")},
        {0, 26, 1, 2, QStringLiteral("12月")},
        {0, 28, 1, 8, QStringLiteral("2013/04")},
        {7, 0, 1, 3, QStringLiteral("新习惯")},
        {7, 3, 1, 16, QString()},
        {7, 19, 1, 3, QStringLiteral("旧习惯")},
        {7, 22, 1, 14, QString()},
        {14, 7, 1, 3, QStringLiteral("连续完成")},
        {14, 10, 1, 2, QString()},
        {14, 12, 1, 7, QStringLiteral("次，奖励自己")},
        {17, 12, 1, 7, QStringLiteral("次，惩罚自己")},
        {17, 19, 1, 17, QString()},
        {18, 7, 1, 29, QString()},
    };
    for (const Span &s : spans) {
        EXPECT_EQ(grid->rowSpan(s.row, s.column), s.rows) << s.row << "," << s.column;
        EXPECT_EQ(grid->columnSpan(s.row, s.column), s.columns) << s.row << "," << s.column;
        EXPECT_EQ(text(s.row, s.column), s.text) << s.row << "," << s.column;
    }
    // The calendar: day D of block k at row 6k + 2 + (D-1)/7, column (D-1)%7.
    EXPECT_EQ(text(2, 0), QStringLiteral("1"));
    EXPECT_EQ(text(9, 3), QStringLiteral("11"));
    EXPECT_EQ(text(18, 2), QStringLiteral("31"));
    EXPECT_EQ(text(18, 3), QString());

    // Row 0 and the fifth calendar row of each block are locked across all 36 columns. That fifth
    // row's column 7 holds the habit id in white.
    for (int row : {0, 6, 12, 18})
        for (int column = 0; column < 36; ++column)
            EXPECT_FALSE(editable(row, column)) << row << "," << column;
    for (int block = 0; block < 3; ++block) {
        const int a = 6 * block + 1;
        EXPECT_TRUE(editable(a, 3));
        EXPECT_TRUE(editable(a, 22));
        EXPECT_FALSE(editable(a, 0));
        EXPECT_FALSE(editable(a, 19));
        for (int row = a + 1; row <= a + 4; ++row) {
            EXPECT_TRUE(editable(row, 10));
            EXPECT_TRUE(editable(row, 19));
            EXPECT_FALSE(editable(row, 7));
            EXPECT_FALSE(editable(row, 12));
            EXPECT_FALSE(editable(row, 0));
        }
        EXPECT_EQ(grid->item(a + 5, 7)->foreground().color(), kWhite);
    }
    // April, the clock's month, highlights header column 2*4+2 = 10.
    EXPECT_EQ(background(0, 2 * 4 + 2), kGreen);
    EXPECT_EQ(background(2, 0), kCalendar);

    // The box lists 100 years starting at 2010, and the clock's year is selected.
    ASSERT_EQ(yearBox->count(), 100);
    EXPECT_EQ(yearBox->itemText(0), QStringLiteral("2010年"));
    EXPECT_EQ(yearBox->itemText(99), QStringLiteral("2109年"));
    EXPECT_EQ(yearBox->currentText(), QStringLiteral("2013年"));
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("标签习惯养成提示"))->text(),
              QStringLiteral("\r\n 这里是习惯培养计划制定界面和习惯培养执行统计界面。\r\n\r\n "
                             "习惯的具体执行请每天在晨间日记中选择，这里会自动统计出习惯执行的情况。"));
}

TEST_F(HabitPageTest, MonthShowsThreeHabitsWithCalendarsSettingsAndCounts)
{
    // The record is padded with zeros to 89 + 4 = 93 characters, so days 1, 2 and 4 are marked.
    const QString record = QStringLiteral("1101") + QString(89, QLatin1Char('0'));
    addHabit(5, QStringLiteral("e"), QStringLiteral("2013-04-01"), HabitRules::emptyRecord());
    addHabit(3, QStringLiteral("早起"), QStringLiteral("2013-04-01"), record, QStringLiteral("7@#看电影@#20@#旅行"),
             QStringLiteral("3@#跑步"));
    // Four habits are inserted and three are shown. The test pins which habit lands in which
    // block, and the habit named e does not appear.
    addHabit(9, QStringLiteral("i"), QStringLiteral("2013-04-15"), HabitRules::emptyRecord());
    addHabit(4, QStringLiteral("d"), QStringLiteral("2013-04-01"), HabitRules::emptyRecord());
    buildPage();

    EXPECT_EQ(text(1, 3), QStringLiteral("i"));
    EXPECT_EQ(text(7, 3), QStringLiteral("早起"));
    EXPECT_EQ(text(13, 3), QStringLiteral("d"));
    EXPECT_EQ(text(7, 22), QStringLiteral("old"));
    // Each block's id cell shows the planid of its habit: 4 for d and 3 for 早起.
    EXPECT_EQ(text(18, 7), QStringLiteral("4"));
    EXPECT_EQ(text(12, 7), QStringLiteral("3"));

    // Block 1: days 1, 2 and 4 done; seen on the 10th.
    EXPECT_EQ(background(8, 0), kGreen);
    EXPECT_EQ(background(8, 1), kGreen);
    EXPECT_EQ(background(8, 2), kCalendar);
    EXPECT_EQ(background(8, 3), kGreen);
    // Record 1101 seen through the 10th gives these four captions in order. The longest run done
    // is 2 (days 1-2), with 3 done in total. The longest break is 6 (days 5-10), with 7 breaks in
    // total.
    EXPECT_EQ(text(8, 12), QStringLiteral("次(实际2次)，奖励自己"));
    EXPECT_EQ(text(9, 12), QStringLiteral("次(实际3次)，奖励自己"));
    EXPECT_EQ(text(10, 12), QStringLiteral("次(实际6次)，惩罚自己"));
    EXPECT_EQ(text(11, 12), QStringLiteral("次(实际7次)，惩罚自己"));
    // The reward setting 7@#看电影@#20@#旅行 fills the two reward rows. The penalty 3@#跑步 fills only
    // the first penalty row, so the second stays empty.
    EXPECT_EQ(text(8, 10), QStringLiteral("7"));
    EXPECT_EQ(text(8, 19), QStringLiteral("看电影"));
    EXPECT_EQ(text(9, 10), QStringLiteral("20"));
    EXPECT_EQ(text(9, 19), QStringLiteral("旅行"));
    EXPECT_EQ(text(10, 10), QStringLiteral("3"));
    EXPECT_EQ(text(10, 19), QStringLiteral("跑步"));
    EXPECT_EQ(text(11, 10), QString());

    // Another month without habits empties the blocks through the header click.
    clickHeader(2 * 5 + 2);
    EXPECT_EQ(page->displayedMonth(), QStringLiteral("2013/05"));
    EXPECT_EQ(text(7, 3), QString());
    EXPECT_EQ(background(8, 0), kCalendar);
    EXPECT_EQ(text(8, 12), QStringLiteral("次，奖励自己"));
    EXPECT_EQ(background(0, 2 * 5 + 2), kGreen);
    EXPECT_EQ(background(0, 2 * 4 + 2), kWhite);
    // A future month counts every day as a break.
    addHabit(20, QStringLiteral("f"), QStringLiteral("2013-05-01"), HabitRules::emptyRecord());
    // The habit is inserted after May was loaded, so only this reload shows it. With the clock on
    // April 10, May is a future month and all 31 days count as breaks, shown in block 0's second
    // penalty row.
    page->reloadIfShowing(QDate(2013, 5, 20));
    EXPECT_EQ(text(5, 12), QStringLiteral("次(实际31次)，惩罚自己"));
    EXPECT_TRUE(notifier.messages.isEmpty());
}

TEST_F(HabitPageTest, YearAndHeaderChooseTheMonth)
{
    buildPage();
    page->show();
    // 2013 is chosen; one up is 2012.
    QTest::keyClick(yearBox, Qt::Key_Up);
    EXPECT_EQ(page->displayedMonth(), QStringLiteral("2012/01"));
    EXPECT_EQ(background(0, 4), kGreen);
    EXPECT_EQ(background(0, 10), kWhite);
    clickHeader(26);
    EXPECT_EQ(page->displayedMonth(), QStringLiteral("2012/12"));
    EXPECT_EQ(background(0, 26), kGreen);
    EXPECT_EQ(background(0, 4), kWhite);
    // Cells of the header that are no month leave the month alone.
    clickHeader(30);
    clickHeader(1);
    EXPECT_EQ(page->displayedMonth(), QStringLiteral("2012/12"));

    // The arrow keys along the header choose the month reached, as a click does.
    clickHeader(8);
    EXPECT_EQ(page->displayedMonth(), QStringLiteral("2012/03"));
    // Each month spans two columns, so Right moves from column 8 (March) to column 10 (April).
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(page->displayedMonth(), QStringLiteral("2012/04"));
    EXPECT_EQ(background(0, 10), kGreen);
    EXPECT_EQ(background(0, 8), kWhite);
    QTest::keyClick(grid, Qt::Key_Left);
    QTest::keyClick(grid, Qt::Key_Left);
    EXPECT_EQ(page->displayedMonth(), QStringLiteral("2012/02"));
    // Clicking the month shown again reads it again.
    exec(QStringLiteral("insert into tb_plan (planid,planname,plancontent,timetypeid,targettypeid,pid,path,startdate,"
                        "state,pace,problem,solution,profit,method,opertime) values (9,'游泳','',0,100,0,'0-09',"
                        "'2012-02-01','正常',0,'','','',?,'2012-02-01 00:00:00')"),
         {HabitRules::emptyRecord()});
    // Column 6 is February, the month already shown, and the click still picks up the habit
    // inserted after it was loaded.
    clickHeader(6);
    EXPECT_EQ(text(1, 3), QStringLiteral("游泳"));
}

TEST_F(HabitPageTest, ConfirmingACellAfterAFailedInsertTriesTheInsertAgain)
{
    buildPage(QStringLiteral("2013/03"));
    // The trigger aborts every insert into tb_plan, so the page's insert of a new habit fails.
    exec(QStringLiteral(
        "create trigger refuse_habits before insert on tb_plan begin select raise(abort,'磁盘已满'); end"));
    edit(1, 3, QStringLiteral("早起"));
    // The failure gives exactly one notifier message, tagged with where it happened. The id cell
    // stays empty because no row was stored.
    ASSERT_EQ(notifier.messages.size(), 1);
    EXPECT_TRUE(notifier.messages.first().contains(QStringLiteral("_高表习惯_结束编辑.插入失败")));
    EXPECT_TRUE(text(6, 7).isEmpty());

    // The cause is gone; the user confirms the name as it stands.
    exec(QStringLiteral("drop trigger refuse_habits"));
    // The name is unchanged, so the helper only confirms it. Confirming the same text still makes
    // the page insert again.
    edit(1, 3, QStringLiteral("早起"));
    EXPECT_EQ(text(6, 7), QStringLiteral("1"));
    EXPECT_EQ(tip->text(), QStringLiteral("成功增加新习惯"));
    EXPECT_EQ(scalar(QStringLiteral("select planname||'|'||startdate from tb_plan where targettypeid=100")),
              QStringLiteral("早起|2013-03-01"));
    // Escape leaves the cell without an edit: nothing is written.
    QLineEdit *editor = openEditor(1, 22);
    ASSERT_NE(editor, nullptr);
    QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QStringLiteral("熬夜"), Qt::NoModifier);
    QTest::keyClick(editor, Qt::Key_Escape);
    // The typed text is dropped on Escape, and the habit's content stays the empty text it was
    // created with.
    EXPECT_EQ(scalar(QStringLiteral("select plancontent from tb_plan where planid=1")), QString());
}

TEST_F(HabitPageTest, EditingANameCreatesTheHabitAndLaterEditsUpdateIt)
{
    buildPage(QStringLiteral("2013/03"));
    // A block without a name stores nothing.
    edit(2, 10, QStringLiteral("7"));
    // The count was already 1 before any habit was stored; that row belongs to the fixture. The
    // count 7 is kept in the grid and reaches the database with the name.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan")), 1);
    EXPECT_TRUE(tip->text().isEmpty());

    edit(1, 3, QStringLiteral("早起"));
    EXPECT_EQ(text(6, 7), QStringLiteral("1"));
    EXPECT_EQ(tip->text(), QStringLiteral("成功增加新习惯"));
    // A balloon of its own right of the grid's 36 columns, halfway down: it may reach past the
    // page's edge without being cut.
    EXPECT_TRUE(tip->isWindow());
    EXPECT_TRUE(tip->isVisible());
    auto *balloon = qobject_cast<BalloonTip *>(tip);
    ASSERT_NE(balloon, nullptr);
    // The balloon points at the grid's 36 columns of 27 pixels, 36 * 27 = 972 pixels right of the
    // grid's left edge, at half its height.
    EXPECT_EQ(balloon->pointedAt(), page->mapToGlobal(grid->pos() + QPoint(36 * 27, grid->height() / 2)));
    // The start date is the first day of the month shown, and the path ends in pathSegment(1).
    // Profit joins the earlier count 7 with three empty fields, and problem is four empty fields.
    EXPECT_EQ(scalar(QStringLiteral("select planname||'|'||startdate||'|'||path||'|'||targettypeid||'|'||profit||'|'||"
                                    "problem from tb_plan where planid=1")),
              QStringLiteral("早起|2013-03-01|0-01|100|7@#@#@#|@#@#@#"));
    EXPECT_EQ(scalar(QStringLiteral("select method from tb_plan where planid=1")), HabitRules::emptyRecord());

    // Day 3 is marked behind the page's back. The substring 0010 checked later shows that the
    // edits left the record alone.
    exec(QStringLiteral("update tb_plan set method=? where planid=1"),
         {HabitRules::markDay(HabitRules::emptyRecord(), 3, QLatin1Char('1'))});
    // Row 5 is block 0's second penalty row, so its item becomes the fourth field of problem.
    edit(5, 19, QStringLiteral("罚跑"));
    edit(1, 22, QStringLiteral("It's late"));
    EXPECT_EQ(tip->text(), QStringLiteral("成功更新新习惯"));
    // Both edits update planid 1; no row is added.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan")), 2);
    EXPECT_EQ(
        scalar(QStringLiteral("select plancontent||'|'||problem||'|'||substr(method,1,4) from tb_plan where planid=1")),
        QStringLiteral("It's late|@#@#@#罚跑|0010"));

    // A second block gets its own id.
    edit(7, 3, QStringLiteral("读书"));
    // The new habit in block 1 gets planid 2.
    EXPECT_EQ(text(12, 7), QStringLiteral("2"));
    EXPECT_TRUE(notifier.messages.isEmpty());
}

} // namespace
