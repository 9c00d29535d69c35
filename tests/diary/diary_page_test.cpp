/*
 * Drives the real DiaryPage against a test database through the DatabaseTest fixture. Each test
 * seeds tb_cjrj diary rows or tb_plan habits, builds the page in the start-up order, then types,
 * clicks and moves focus as a user would. It then checks box texts, the modified flag and the
 * stored rows. A hidden HabitPage is linked to the page through the habit-slot handler, so a saved
 * habit tick shows up in its grid. Widgets are looked up by their object names, and the fixture
 * clock makes 2013-04-08 07:30 "now" unless a test moves it.
 */
#include "common/gui/balloon_tip.h"
#include "diary/diary_items.h"
#include "diary/gui/diary_page.h"
#include "habits/gui/habit_page.h"
#include "habits/habit_rules.h"
#include "support/database_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

namespace {

// The window owns both pages as its children. The page and habits pointers are therefore only
// valid while window is set.
class DiaryPageTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // A fixed clock makes "today" 2013-04-08. The seeded rows, the day count and the
        // carry-over cases are all dated relative to it.
        clock.set(QDateTime(QDate(2013, 4, 8), QTime(7, 30)));
    }
    void TearDown() override
    {
        // The window is released before the database fixture tears down. The pages are destroyed
        // while their database is still open.
        window.reset();
        DatabaseTest::TearDown();
    }

    // Builds the page the way the start-up does: build, carry-over, load today, templates.
    void buildPage() { buildPage(notifier); }
    // Taking the notifier as a parameter lets a test pass one that watches messages. The habit
    // page always keeps the fixture's notifier.
    void buildPage(Notifier &pageNotifier)
    {
        window = std::make_unique<QWidget>();
        window->resize(1200, 900);
        page = new DiaryPage(*db, clock, pageNotifier, window.get());
        page->resize(1200, 900);
        habits = new HabitPage(*db, clock, notifier, window.get());
        habits->hide();
        // Every day the diary writes a habit slot for is passed on to the habit page. This is how
        // the habit test sees the grid recoloured right after a save.
        page->setHabitSlotWrittenHandler([this](const QDate &day) { habits->reloadIfShowing(day); });
        page->build();
        // The carry-over check runs before today is loaded, as at start-up. With a plan row from
        // yesterday, today's plan box already shows the carried lines when the test begins.
        page->carryOverCheck();
        page->loadToday();
        page->hideTemplates();
        habits->buildGrid();
        habits->loadMonth(QString());
        window->show();
        // The window must be active for setFocus to take effect and for focus-in and focus-out
        // events to be delivered. Tips, pick lists and the modified flag all depend on those
        // events.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    template <typename T> T *find(const QString &name) { return window->findChild<T *>(name); }
    QTextEdit *box(int item) { return page->itemBox(item); }

    void focusBox(int item)
    {
        box(item)->setFocus(Qt::MouseFocusReason);
        // Focus events are delivered through the event loop. Without this step the tip or the pick
        // list would not have reacted yet.
        QApplication::processEvents();
        ASSERT_TRUE(box(item)->hasFocus()) << item;
    }
    // Types at the end of the box that has the focus.
    void type(int item, const QString &text)
    {
        // Moving the cursor to the end makes typed text append, so a box with loaded text keeps
        // it.
        box(item)->moveCursor(QTextCursor::End);
        // A key event with Key_unknown and a text inserts the whole string as one keystroke.
        QTest::sendKeyEvent(QTest::Click, box(item), Qt::Key_unknown, text, Qt::NoModifier);
    }
    void leave()
    {
        // Moving the focus to the save button makes the box lose focus. Leaving a box, not typing
        // in it, is what updates the modified flag.
        find<QPushButton>(QStringLiteral("超级按钮晨记保存"))->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
    }
    void click(const QString &button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }
    void addRow(const QString &day, int item, const QString &text)
    {
        exec(QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values (?,?,?,'2013-01-01 00:00:00')"),
             {day, item, text});
    }
    void addHabit(int id, const QString &name, const QString &start)
    {
        // Each habit starts with HabitRules::emptyRecord() in its method column, which is where a
        // saved tick is later marked.
        exec(QStringLiteral("insert into tb_plan (planid,planname,plancontent,timetypeid,targettypeid,pid,path,"
                            "startdate,state,pace,problem,solution,profit,method,opertime) "
                            "values (?,?,'',0,100,0,'0-x',?,'正常',0,'','','',?,'2013-01-01 00:00:00')"),
             {id, name, start, HabitRules::emptyRecord()});
    }
    QStringList pickListTexts()
    {
        QStringList texts;
        auto *list = find<QListWidget>(QStringLiteral("选择列表框习惯"));
        for (int i = 0; i < list->count(); ++i)
            texts.append(list->item(i)->text());
        return texts;
    }
    void chooseEntry(int row)
    {
        auto *list = find<QListWidget>(QStringLiteral("选择列表框习惯"));
        // Clicks the centre of the row inside the list's viewport, as a mouse user would, so the
        // page's click handling runs.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }

    std::unique_ptr<QWidget> window;
    DiaryPage *page = nullptr;
    HabitPage *habits = nullptr;
};

TEST_F(DiaryPageTest, ItemsAreBuiltFromTheSharedDescription)
{
    addRow(QStringLiteral("2013-04-01"), 1, QStringLiteral("a"));
    addRow(QStringLiteral("2013-04-01"), 2, QStringLiteral("b"));
    addRow(QStringLiteral("2013-04-03"), 3, QStringLiteral("c"));
    buildPage();

    int labels = 0, boxes = 0, posts = 0;
    // Of the items from 1 up to kTableSize, 17 have labels, 22 have boxes and 11 have post check
    // boxes. Each check box carries its item number as its "tag" property.
    for (int item = 1; item < DiaryItems::kTableSize; ++item) {
        labels += page->itemLabel(item) ? 1 : 0;
        boxes += page->itemBox(item) ? 1 : 0;
        if (QCheckBox *check = page->postCheckBox(item)) {
            ++posts;
            EXPECT_EQ(check->property("tag").toString(), QString::number(item));
        }
    }
    EXPECT_EQ(labels, 17);
    EXPECT_EQ(boxes, 22);
    EXPECT_EQ(posts, 11);
    for (int item : {9, 10, 11, 12, 19, 20, 21, 22})
        EXPECT_EQ(page->itemLabel(item), nullptr) << item;

    EXPECT_EQ(box(5)->property("tag").toString(), QStringLiteral("今日计划（6点优先工作制）"));
    EXPECT_EQ(page->itemLabel(16)->text(), QStringLiteral("人际（家人·友人·同事）-5件小事"));
    EXPECT_EQ(page->itemLabel(25)->property("tag").toString(), QStringLiteral("YYYY年MM月DD日第NNN天使用"));
    // Two distinct days have rows: today is the third.
    EXPECT_EQ(page->itemLabel(25)->text(), QStringLiteral("2013年4月8日——第3天使用Vintrel系统"));

    for (int item = 1; item <= DiaryItems::kLastStored; ++item) {
        // Across the stored items, only the habit items are read-only. Their text comes from the
        // pick list, not from typing.
        EXPECT_EQ(box(item)->isReadOnly(), DiaryItems::isHabitItem(item)) << item;
        EXPECT_EQ(box(item)->font().family(), QStringLiteral("宋体"));
        EXPECT_EQ(box(item)->font().pointSize(), 9);
        EXPECT_EQ(box(item)->palette().color(QPalette::Base), QColor(253, 253, 253));
        EXPECT_EQ(box(item)->palette().color(QPalette::Text), QColor(57, 88, 31));
    }
    EXPECT_EQ(page->itemLabel(1)->palette().color(QPalette::Window), QColor(219, 234, 191));
    EXPECT_EQ(box(6)->height(), 25);
    EXPECT_EQ(box(10)->height(), box(9)->height());

    // hideTemplates leaves the template widgets built but hidden.
    for (const char16_t *name : {u"标签测试", u"超编测试", u"选择框模板"})
        EXPECT_FALSE(find<QWidget>(QString::fromUtf16(name))->isVisible());
    EXPECT_FALSE(find<QListWidget>(QStringLiteral("选择列表框习惯"))->isVisible());
    EXPECT_EQ(find<QPushButton>(QStringLiteral("超级按钮晨记上月"))->toolTip(), QStringLiteral("上一月"));
    EXPECT_EQ(find<QDateEdit>(QStringLiteral("日期框晨记"))->date(), QDate(2013, 4, 8));
}

TEST_F(DiaryPageTest, TypingLeavingAndSavingStoresTheDay)
{
    buildPage();
    QSignalSpy changes(page, &DiaryPage::modifiedChanged);
    focusBox(3);
    type(3, QStringLiteral("跑步"));
    // The flag stays false while the box still has the focus.
    EXPECT_FALSE(page->isModified());
    leave();
    EXPECT_TRUE(page->isModified());

    focusBox(5);
    type(5, QStringLiteral("1.写报告"));
    // Return, Space, Return leaves a line holding only a blank between the two tasks. It is gone
    // from the stored text, which joins the two tasks by one CR LF.
    QTest::keyClick(box(5), Qt::Key_Return);
    QTest::keyClick(box(5), Qt::Key_Space);
    QTest::keyClick(box(5), Qt::Key_Return);
    type(5, QStringLiteral("2.读书"));
    leave();

    click(QStringLiteral("超级按钮晨记保存"));
    EXPECT_FALSE(page->isModified());
    // One signal when the first change is left behind, one when the save clears it.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_TRUE(changes.at(0).at(0).toBool());
    EXPECT_FALSE(changes.at(1).at(0).toBool());
    EXPECT_EQ(scalar(QStringLiteral("select data from tb_cjrj where cjrjdate='2013-04-08' and dataid=3")),
              QStringLiteral("跑步"));
    EXPECT_EQ(scalar(QStringLiteral("select data from tb_cjrj where cjrjdate='2013-04-08' and dataid=5")),
              QStringLiteral("1.写报告\r\n2.读书"));
    // Only the two items with text get rows; empty boxes store nothing.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_cjrj")), 2);
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(QLatin1Char('|')).toStdString();
}

TEST_F(DiaryPageTest, ModifiedFlagIgnoresBlanksAtTheEnds)
{
    addRow(QStringLiteral("2013-04-08"), 7, QStringLiteral("开心"));
    buildPage();
    EXPECT_EQ(page->boxText(7), QStringLiteral("开心"));
    focusBox(7);
    leave();
    // Leaving the loaded text unchanged does not count as a change.
    EXPECT_FALSE(page->isModified());
    focusBox(7);
    // Blanks typed at the end and at the start still leave the flag unset.
    type(7, QStringLiteral("  "));
    box(7)->moveCursor(QTextCursor::Start);
    QTest::keyClick(box(7), Qt::Key_Space);
    leave();
    EXPECT_FALSE(page->isModified());

    // A change typed and then taken back still counts as a change from the focus text only
    // while it differs; here the box loses focus changed.
    focusBox(7);
    type(7, QStringLiteral("!"));
    leave();
    EXPECT_TRUE(page->isModified());
    focusBox(7);
    QTest::keyClick(box(7), Qt::Key_Backspace);
    leave();
    // Backspace brings back the loaded "开心", yet the flag set on the previous leave stays true.
    EXPECT_TRUE(page->isModified());
}

TEST_F(DiaryPageTest, TipsShowBesideTheirBoxes)
{
    buildPage();
    auto *tip = find<BalloonTip>(QStringLiteral("提示框晨记"));
    focusBox(5);
    ASSERT_TRUE(tip->isVisible());
    // The tip is a balloon of its own: it points at the spot beside the box, on the screen.
    const QRect plan = box(5)->geometry();
    // For the plan box the balloon points 25 pixels below the top of the box's right edge. The
    // point is mapped to the screen because the balloon is a window of its own.
    EXPECT_EQ(tip->pointedAt(), box(5)->parentWidget()->mapToGlobal(QPoint(plan.x() + plan.width(), plan.y() + 25)));
    EXPECT_TRUE(tip->text().contains(QStringLiteral("<b style=\"color:blue\">每行代表一件事情")));
    // The tip markup's "</br>" is rewritten before the text is shown, as the rules test shows.
    EXPECT_FALSE(tip->text().contains(QStringLiteral("</br>")));

    focusBox(6);
    const QRect weather = box(6)->geometry();
    EXPECT_EQ(tip->pointedAt(),
              box(6)->parentWidget()->mapToGlobal(QPoint(weather.x() + weather.width() / 2, weather.y() + 55)));
    EXPECT_EQ(tip->text(), QStringLiteral("这里填写昨天的天气"));

    focusBox(17);
    // Item 17 has no tip, so focusing it hides the balloon instead of leaving the last tip up.
    EXPECT_FALSE(tip->isVisible());
}

TEST_F(DiaryPageTest, NavigationButtonsShiftAndLoadTheDay)
{
    addRow(QStringLiteral("2014-01-01"), 1, QStringLiteral("new year"));
    addRow(QStringLiteral("2013-04-30"), 1, QStringLiteral("april's last"));
    addRow(QStringLiteral("2013-12-31"), 2, QStringLiteral("old year"));
    buildPage();
    auto *dateBox = find<QDateEdit>(QStringLiteral("日期框晨记"));

    // The date box's own change loads the day.
    dateBox->setDate(QDate(2013, 12, 31));
    // No button was pressed: changing the date box alone loaded 2013-12-31.
    EXPECT_EQ(page->boxText(2), QStringLiteral("old year"));

    struct Step {
        const char16_t *button;
        QDate shown;
        int item;
        QString text;
    };
    // Each step starts from the day the step before left behind. Next day crosses into 2014, next
    // month from 2013-12-31 lands on 2014-01-31, and the texts show which day was loaded.
    const Step steps[] = {
        {u"超级按钮晨记明天", QDate(2014, 1, 1), 1, QStringLiteral("new year")},
        {u"超级按钮晨记昨天", QDate(2013, 12, 31), 1, QString()},
        {u"超级按钮晨记下月", QDate(2014, 1, 31), 2, QString()},
        {u"超级按钮晨记上月", QDate(2013, 12, 31), 2, QStringLiteral("old year")},
    };
    for (const Step &step : steps) {
        click(QString::fromUtf16(step.button));
        EXPECT_EQ(dateBox->date(), step.shown);
        EXPECT_EQ(page->boxText(step.item), step.text);
    }
    dateBox->setDate(QDate(2013, 5, 31));
    click(QStringLiteral("超级按钮晨记上月"));
    // From 2013-05-31 the previous month has no 31st, so the day clamps to 2013-04-30.
    EXPECT_EQ(dateBox->date(), QDate(2013, 4, 30));
    EXPECT_EQ(page->boxText(1), QStringLiteral("april's last"));
    // Moving between days neither sets nor clears the flag.
    EXPECT_FALSE(page->isModified());
}

TEST_F(DiaryPageTest, CarryOverOnANewDayShowsToday)
{
    addRow(QStringLiteral("2013-04-07"), 5, QStringLiteral("a OK\r\nb"));
    buildPage();
    // Yesterday's "a OK" line is done and is dropped; only "b" is carried into today's plan.
    EXPECT_EQ(page->boxText(5), QStringLiteral("b \r\n"));

    find<QDateEdit>(QStringLiteral("日期框晨记"))->setDate(QDate(2013, 4, 1));
    clock.set(QDateTime(QDate(2013, 4, 9), QTime(0, 0, 1)));
    // The clock is now past midnight while the page shows 2013-04-01. The check moves the page to
    // the new today, not to the shown day's successor.
    page->carryOverCheck();
    EXPECT_EQ(page->shownDay(), QDate(2013, 4, 9));
    EXPECT_EQ(page->boxText(5), QStringLiteral("b \r\n"));
}

TEST_F(DiaryPageTest, HabitIsTickedThroughThePickListAndCleared)
{
    addHabit(12, QStringLiteral("早起"), QStringLiteral("2013-04-01"));
    addHabit(13, QStringLiteral("跑步"), QStringLiteral("2013-04-01"));
    buildPage();
    auto *list = find<QListWidget>(QStringLiteral("选择列表框习惯"));

    focusBox(11);
    ASSERT_TRUE(list->isVisible());
    // The pick list opens 2 pixels below the bottom of the slot's box, at the same x.
    EXPECT_EQ(list->pos(), QPoint(box(11)->x(), box(11)->geometry().bottom() + 2));
    EXPECT_EQ(pickListTexts(), QStringList({QStringLiteral("--取消--"), QStringLiteral("12.早起")}));
    chooseEntry(1);
    EXPECT_FALSE(list->isVisible());
    // Choosing the habit fills both the slot (item 11) and its status box (item 12), and it sets
    // the flag at once, without a focus change.
    EXPECT_EQ(page->boxText(11), QStringLiteral("12.早起"));
    EXPECT_EQ(page->boxText(12), QStringLiteral("已执行"));
    EXPECT_TRUE(page->isModified());

    click(QStringLiteral("超级按钮晨记保存"));
    EXPECT_FALSE(page->isModified());
    // The save marks day 8 with '1' in the habit's record.
    EXPECT_EQ(scalar(QStringLiteral("select method from tb_plan where planid=12")),
              HabitRules::markDay(HabitRules::emptyRecord(), 8, QLatin1Char('1')));
    // The habit page shows April, so day 8 of the first block is coloured at once.
    EXPECT_EQ(habits->grid()->item(3, 0)->background().color(), QColor(0, 255, 0));

    // Choosing the habit the slot already shows changes nothing.
    focusBox(11);
    chooseEntry(1);
    EXPECT_FALSE(page->isModified());

    focusBox(11);
    chooseEntry(0);
    EXPECT_EQ(page->boxText(11), QString());
    EXPECT_EQ(page->boxText(12), QString());
    EXPECT_TRUE(page->isModified());
    click(QStringLiteral("超级按钮晨记保存"));
    EXPECT_EQ(scalar(QStringLiteral("select method from tb_plan where planid=12")), HabitRules::emptyRecord());
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_cjrj")), 0);
    // Clearing the slot and saving restores the empty record, deletes both rows and turns the grid
    // cell back to the page's base colour.
    EXPECT_EQ(habits->grid()->item(3, 0)->background().color(), QColor(253, 253, 253));

    // Slot 2 offers the month's second habit; a month without habits offers only cancelling.
    focusBox(19);
    EXPECT_EQ(pickListTexts(), QStringList({QStringLiteral("--取消--"), QStringLiteral("13.跑步")}));
    EXPECT_EQ(list->item(1)->data(Qt::UserRole).toInt(), 1);
    find<QDateEdit>(QStringLiteral("日期框晨记"))->setDate(QDate(2013, 5, 8));
    focusBox(21);
    EXPECT_EQ(pickListTexts(), QStringList({QStringLiteral("--取消--")}));
    // Cancelling on an empty slot still counts as a change.
    ASSERT_FALSE(page->isModified());
    chooseEntry(0);
    EXPECT_TRUE(page->isModified());
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(QLatin1Char('|')).toStdString();
}

// Remembers for every message whether the second connection was inside a transaction when it
// was shown.
class TransactionWatchingNotifier : public RecordingNotifier
{
public:
    // Only a reference is kept, so the connection must outlive the notifier.
    explicit TransactionWatchingNotifier(const Connection &connection) : connection_(connection) {}
    void message(const QString &text, Icon icon = Icon::None, const QString &title = QString()) override
    {
        // The state is read before the message is passed on, so each entry describes the moment
        // the message was raised.
        shownInTransaction.append(connection_.inTransaction());
        RecordingNotifier::message(text, icon, title);
    }
    QList<bool> shownInTransaction;

private:
    const Connection &connection_;
};

// A habit record that cannot be written fails inside the save's transaction; its message shows
// once the transaction has ended, so that no message box waits while the write lock is held.
TEST_F(DiaryPageTest, HabitFailureOfASaveIsShownAfterItsTransaction)
{
    addHabit(12, QStringLiteral("早起"), QStringLiteral("2013-04-01"));
    addRow(QStringLiteral("2013-04-08"), 11, QStringLiteral("12.早起"));
    addRow(QStringLiteral("2013-04-08"), 12, QStringLiteral("已执行"));
    // The trigger makes every update of a habit record fail with "record locked", which fails the
    // habit write of the save.
    exec(QStringLiteral("create trigger no_marks before update of method on tb_plan "
                        "begin select raise(fail, 'record locked'); end"));
    TransactionWatchingNotifier watching(db->dataConnection);
    buildPage(watching);
    ASSERT_EQ(page->boxText(11), QStringLiteral("12.早起"));

    focusBox(11);
    // Cancelling a saved slot makes the save rewrite habit 12's record, so the trigger is reached.
    chooseEntry(0);
    click(QStringLiteral("超级按钮晨记保存"));
    ASSERT_EQ(watching.messages.size(), 1) << watching.messages.join(QLatin1Char('|')).toStdString();
    // Only the start and the end of the message are checked; the bracketed part between them is
    // not.
    EXPECT_TRUE(watching.messages[0].startsWith(QStringLiteral("数据库连接2.更新习惯1执行情况.执行SQL失败[")))
        << watching.messages[0].toStdString();
    EXPECT_TRUE(watching.messages[0].endsWith(QStringLiteral("]:record locked")));
    EXPECT_EQ(watching.shownInTransaction, QList<bool>({false}));
    // The save stopped at the habit: the page still counts as changed.
    EXPECT_TRUE(page->isModified());
}

} // namespace
