/*
 * Tests the options window against an upgraded test database, checking how it loads controls from
 * tb_sys, when and what it writes back, and which outside actions it triggers. The fixture logs
 * each tb_sys update into a table named written through a trigger. That log is emptied just after
 * the window is shown, so a test sees only the writes that follow. Each hook appends a tag to
 * calls, so tests can check which actions ran and in what order. Tests open the window with
 * open(), work its child controls by object name, and close it to save.
 */
#include "reminders/reminder_check.h"
#include "shell/gui/options_window.h"
#include "store/maintenance.h"
#include "store/system_parameters.h"
#include "support/database_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

namespace {

class OptionsWindowTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // The upgrade must succeed first: every test reads or updates tb_sys rows by code and
        // expects them to exist.
        ASSERT_TRUE(upgradeDatabase(*db, notifier));
        // Every parameter write is logged, so a test can tell which ones the window wrote.
        exec(QStringLiteral("create table written (code text)"));
        // The trigger fires only on update, so rows inserted into tb_sys are not logged, and one
        // row is logged for each updated parameter.
        exec(QStringLiteral("create trigger log_writes after update on tb_sys begin "
                            "insert into written values (new.code); end"));
        // Each hook only appends its tag to calls, so a test compares calls against the exact
        // sequence it expects.
        hooks.prepareSina = [this] { calls << QStringLiteral("prepareSina"); };
        hooks.prepareTencent = [this] { calls << QStringLiteral("prepareTencent"); };
        hooks.authorizeSina = [this] { calls << QStringLiteral("authorizeSina"); };
        hooks.authorizeTencent = [this] { calls << QStringLiteral("authorizeTencent"); };
        hooks.loadPostCheckBoxes = [this] { calls << QStringLiteral("loadPostCheckBoxes"); };
        hooks.replaceShareIdInTails = [this](const QString &from, const QString &to) {
            calls << QStringLiteral("replace %1->%2").arg(from, to);
        };
        hooks.switchAutoStart = [this](bool ticked) { calls << QStringLiteral("autoStart %1").arg(ticked); };
        hooks.openUrl = [this](const QUrl &url) { calls << url.toString(); };
        // The account-button test expects openUrl to receive exactly this string.
        hooks.shareIdPageUrl = QStringLiteral("https://example.invalid/tghz.asp");
    }
    std::unique_ptr<OptionsWindow> open(int tab = 0)
    {
        auto window = std::make_unique<OptionsWindow>(*db, notifier, hooks, tab);
        // Shown as the program shows it: closing a visible window is what saves.
        window->show();
        // The log is emptied after show(), so anything written while building or showing the
        // window is not counted.
        exec(QStringLiteral("delete from written"));
        return window;
    }
    QStringList written()
    {
        // Without SkipEmptyParts, splitting an empty result would give one empty entry instead of
        // an empty list.
        return scalar(QStringLiteral("select group_concat(code) from written"))
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    template <typename T> T *child(OptionsWindow &window, const char *name)
    {
        T *found = window.findChild<T *>(QString::fromUtf8(name));
        // EXPECT rather than ASSERT lets the test go on, and streaming the name shows which lookup
        // failed.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void leave(QWidget *box)
    {
        // The FocusOut event is sent straight to the widget, so its focus-out handling runs
        // without moving real focus.
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(box, &out);
    }

    OptionsHooks hooks;
    QStringList calls;
};

TEST_F(OptionsWindowTest, LoadsEveryControlFromTheParameters)
{
    exec(QStringLiteral("update tb_sys set val='1' where code in ('03','04')"));
    // '0|1' is split per service: the first checkbox stays clear and the second is ticked.
    exec(QStringLiteral("update tb_sys set val='0|1' where code='19'"));
    // Each of the 11 bar-separated fields maps to one list item in order, so this value reads back
    // as the tick string 10100000001.
    exec(QStringLiteral("update tb_sys set val='1|0|1|0|0|0|0|0|0|0|1' where code='20'"));
    exec(QStringLiteral("update tb_sys set val='12' where code='09'"));
    auto window = open();
    // The window opens at this fixed size, which the resize test also returns to.
    EXPECT_EQ(window->size(), QSize(480, 328));
    EXPECT_TRUE(child<QCheckBox>(*window, "选择框自动启动")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(*window, "选择框启用密码保护")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(*window, "选择框新浪微博")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(*window, "选择框腾讯微博")->isChecked());
    auto *list = child<QListWidget>(*window, "选择列表框1");
    ASSERT_EQ(list->count(), 11);
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("梦想/人生"));
    QString ticked;
    for (int i = 0; i < list->count(); ++i)
        ticked += list->item(i)->checkState() == Qt::Checked ? QLatin1Char('1') : QLatin1Char('0');
    EXPECT_EQ(ticked, QStringLiteral("10100000001"));
    EXPECT_EQ(child<QLineEdit>(*window, "编辑框季度")->text(), QStringLiteral("12"));
    // The changed-flag label reads 未修改 until an interval box is edited.
    EXPECT_EQ(child<QLabel>(*window, "标签提醒选项修改标志")->text(), QStringLiteral("未修改"));
    EXPECT_EQ(child<QTabWidget>(*window, "选项选择夹")->currentIndex(), 0);
}

TEST_F(OptionsWindowTest, IntervalsAreWrittenOnlyWhenABoxWasTouched)
{
    // The content list is written once after an upgrade; do that first so only intervals remain.
    open()->close();
    {
        auto window = open();
        window->close();
        EXPECT_TRUE(written().isEmpty()) << written().join(QLatin1Char(',')).toStdString();
    }
    {
        auto window = open();
        auto *week = child<QLineEdit>(*window, "编辑框周");
        week->setText(QStringLiteral("3"));
        // Changing the text twice and ending on a different value still marks the window as
        // changed.
        week->setText(QStringLiteral("2"));
        EXPECT_EQ(child<QLabel>(*window, "标签提醒选项修改标志")->text(), QStringLiteral("已修改"));
        window->close();
        // One touched box causes all nine interval codes, 06 through 14, to be written, not just
        // the week's.
        EXPECT_EQ(written(), QStringList({QStringLiteral("06"), QStringLiteral("07"), QStringLiteral("08"),
                                          QStringLiteral("09"), QStringLiteral("10"), QStringLiteral("11"),
                                          QStringLiteral("12"), QStringLiteral("13"), QStringLiteral("14")}));
    }
}

TEST_F(OptionsWindowTest, AnEmptiedIntervalIsStoredEmptyAndReadAsItsDefault)
{
    auto window = open();
    auto *month = child<QLineEdit>(*window, "编辑框月");
    EXPECT_FALSE(month->validator() == nullptr);
    QString text = QStringLiteral("4x");
    int position = 0;
    // The validator accepts whole numbers only, so a trailing letter makes the text Invalid rather
    // than Intermediate.
    EXPECT_EQ(month->validator()->validate(text, position), QValidator::Invalid) << "whole numbers only";
    month->clear();
    window->close();
    // Clearing the box stores an empty string, not a zero.
    EXPECT_EQ(scalar(QStringLiteral("select val from tb_sys where code='08'")), QString());
    ReminderCheck check(*db, clock);
    // ReminderCheck reads the empty month value as 5 days.
    EXPECT_EQ(check.interval(ParameterCode::MonthReminderDays), 5);
}

TEST_F(OptionsWindowTest, FirstSaveAfterAnUpgradeWritesTheContentListWithItsTrailingBar)
{
    auto window = open();
    window->close();
    // After an upgrade the content list is written with 11 fields, only the first ticked, and a
    // trailing bar.
    EXPECT_EQ(scalar(QStringLiteral("select val from tb_sys where code='20'")),
              QStringLiteral("1|0|0|0|0|0|0|0|0|0|0|"));
    EXPECT_TRUE(calls.contains(QStringLiteral("loadPostCheckBoxes")));
    // Code 19 is left alone because the service checkboxes were not changed.
    EXPECT_FALSE(written().contains(QStringLiteral("19"))) << "the service list did not change";
}

TEST_F(OptionsWindowTest, TickingAServicePreparesItAndTicksTheHabitEntry)
{
    exec(QStringLiteral("update tb_sys set val='0|0|0|0|0|0|0|0|0|0|0|' where code='20'"));
    auto window = open();
    auto *tencent = child<QCheckBox>(*window, "选择框腾讯微博");
    // Clicking the box writes code 19 at once, before any close.
    tencent->click();
    // Ticking a service also ticks the first content entry, which then shows up in code 20 as
    // well.
    EXPECT_EQ(child<QListWidget>(*window, "选择列表框1")->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(scalar(QStringLiteral("select val from tb_sys where code='19'")), QStringLiteral("0|1"));
    EXPECT_EQ(scalar(QStringLiteral("select val from tb_sys where code='20'")),
              QStringLiteral("1|0|0|0|0|0|0|0|0|0|0|"));
    EXPECT_TRUE(calls.contains(QStringLiteral("prepareTencent")));
    EXPECT_FALSE(calls.contains(QStringLiteral("prepareSina")));

    // calls is cleared so the check below sees only what close() itself triggers.
    calls.clear();
    window->close();
    EXPECT_EQ(calls, QStringList(QStringLiteral("prepareTencent"))) << "closing with a service ticked prepares it";
}

TEST_F(OptionsWindowTest, OpensOnTheRequestedTabOnlyWhenAsked)
{
    const struct {
        int tab;
        const char *shown;
    } cases[] = {{4, "微博"}, {0, "系统"}, {2, "设置密码"}, {-1, "系统"}, {3, "提醒"}};
    for (const auto &c : cases) {
        auto window = open(c.tab);
        auto *tabs = child<QTabWidget>(*window, "选项选择夹");
        EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QString::fromUtf8(c.shown)) << c.tab;
    }
}

TEST_F(OptionsWindowTest, ShareIdIsSavedAndReplacedInTheTailsWhenTheBoxIsLeft)
{
    exec(QStringLiteral("update tb_sys set val='111' where code='21'"));
    auto window = open();
    auto *box = child<QLineEdit>(*window, "编辑框梦想ID");
    box->setText(QStringLiteral("222"));
    // Losing focus saves code 21 and passes the old and new IDs to replaceShareIdInTails.
    leave(box);
    EXPECT_EQ(scalar(QStringLiteral("select val from tb_sys where code='21'")), QStringLiteral("222"));
    EXPECT_TRUE(calls.contains(QStringLiteral("replace 111->222")));
}

TEST_F(OptionsWindowTest, TheTabControlFillsTheWindowAtEverySize)
{
    auto window = open();
    auto *tabs = child<QTabWidget>(*window, "选项选择夹");
    // The tab control sits 1 pixel in from the top-left corner, and its size equals the window's.
    EXPECT_EQ(tabs->geometry(), QRect(1, 1, 480, 328));
    // The user drags the border: each size the window takes, the tab control takes too.
    for (const QSize size : {QSize(640, 420), QSize(500, 600), QSize(480, 328)}) {
        window->resize(size);
        // Events are processed so the resize reaches the tab control before its geometry is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(tabs->geometry(), QRect(QPoint(1, 1), size)) << size.width() << "x" << size.height();
    }
}

TEST_F(OptionsWindowTest, GettingIntoTheShareIdBoxExplainsItInTheMicroblogBalloonAtTheMouse)
{
    QWidget owner;
    // The balloon is owned by a local widget and declared before the window, so it outlives the
    // window that points at it.
    QWidget balloon(&owner);
    balloon.setObjectName(QStringLiteral("提示框微博"));
    hooks.microblogBalloon = &balloon;
    auto window = open();
    auto *box = child<QLineEdit>(*window, "编辑框梦想ID");
    // The window is made active so the mouse click gives the box real keyboard focus.
    QApplication::setActiveWindow(window.get());
    window->findChild<QTabWidget *>()->setCurrentIndex(3);
    // The cursor is moved onto the click point, so the balloon's position can be compared with
    // QCursor::pos().
    QCursor::setPos(box->mapToGlobal(QPoint(5, 5)));
    // Earlier notifications are cleared, so exactly one balloon must come from the focus gained by
    // the click.
    notifier.clear();
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(box->hasFocus());
    ASSERT_EQ(notifier.balloons.size(), 1);
    EXPECT_EQ(notifier.balloonControls, QStringList(QStringLiteral("提示框微博")));
    EXPECT_EQ(notifier.balloonPoints.first(), QCursor::pos());
}

TEST_F(OptionsWindowTest, PasswordPageHintsAndChange)
{
    auto window = open();
    auto *oldBox = child<QLineEdit>(*window, "编辑框原密码");
    auto *newBox = child<QLineEdit>(*window, "编辑框新密码");
    auto *confirm = child<QLineEdit>(*window, "编辑框确认新密码");
    for (QLineEdit *box : {oldBox, newBox, confirm})
        EXPECT_EQ(box->echoMode(), QLineEdit::Password);

    // Leaving an empty box shows its required hint.
    leave(oldBox);
    EXPECT_EQ(child<QLabel>(*window, "标签原密码提示")->text(), QStringLiteral("原密码必填"));
    leave(newBox);
    EXPECT_EQ(child<QLabel>(*window, "标签新密码提示")->text(), QStringLiteral("新密码必填"));
    newBox->setText(QStringLiteral("a"));
    confirm->setText(QStringLiteral("b"));
    // The confirm box is compared with the new box on focus-out, so 'a' against 'b' shows the
    // mismatch hint.
    leave(confirm);
    EXPECT_EQ(child<QLabel>(*window, "标签确认新密码提示")->text(), QStringLiteral("两次密码不一致"));

    oldBox->setText(QStringLiteral("wrong"));
    child<QPushButton>(*window, "按钮确认修改密码")->click();
    EXPECT_EQ(child<QLabel>(*window, "标签原密码提示")->text(), QStringLiteral("原密码错误！"));
    // A wrong old password shows only the inline hint and sends no message.
    EXPECT_TRUE(notifier.messages.isEmpty());

    // The upgraded database accepts this as the current password, so the change goes through and
    // the old-password hint is cleared.
    oldBox->setText(QStringLiteral("morvex"));
    child<QPushButton>(*window, "按钮确认修改密码")->click();
    EXPECT_EQ(notifier.messages, QStringList(QStringLiteral("新用户密码保存成功！")));
    EXPECT_TRUE(child<QLabel>(*window, "标签原密码提示")->text().isEmpty());
}

TEST_F(OptionsWindowTest, AFailedPasswordSaveShowsWhyAndThenTheOutcome)
{
    // The trigger makes any update of code 05 fail with the SQL error text 'locked'.
    exec(QStringLiteral("create trigger no_pw before update on tb_sys when new.code='05' "
                        "begin select raise(fail, 'locked'); end"));
    auto window = open();
    child<QLineEdit>(*window, "编辑框原密码")->setText(QStringLiteral("morvex"));
    child<QLineEdit>(*window, "编辑框新密码")->setText(QStringLiteral("secret-123"));
    child<QLineEdit>(*window, "编辑框确认新密码")->setText(QStringLiteral("secret-123"));
    child<QPushButton>(*window, "按钮确认修改密码")->click();
    ASSERT_EQ(notifier.messages.size(), 2) << notifier.messages.join(QLatin1Char('|')).toStdString();
    // The first message is the database error: a location prefix, then the SQL error after ']:'.
    // It must not contain the new password.
    EXPECT_TRUE(notifier.messages.at(0).startsWith(QStringLiteral("选项窗口程序集.数据库连接1.保存新用户密码[")));
    EXPECT_TRUE(notifier.messages.at(0).endsWith(QStringLiteral("]:locked")));
    EXPECT_FALSE(notifier.messages.at(0).contains(QStringLiteral("secret-123")));
    EXPECT_EQ(notifier.messages.at(1), QStringLiteral("新用户密码保存失败！"));
    // When the save fails, the old-password hint is left empty, just as after a successful save.
    EXPECT_TRUE(child<QLabel>(*window, "标签原密码提示")->text().isEmpty());
}

TEST_F(OptionsWindowTest, AccountButtonsAuthorizeAndTickServicesNowOn)
{
    hooks.authorizeSina = [this] {
        calls << QStringLiteral("authorizeSina");
        // This hook also writes '1|0' to code 19. The test can then show that the window re-reads
        // the service list after authorizing and ticks Sina.
        exec(QStringLiteral("update tb_sys set val='1|0' where code='19'"));
    };
    auto window = open();
    child<QPushButton>(*window, "按钮更换新浪微博账户")->click();
    // The button calls prepareSina first and authorizeSina second.
    EXPECT_EQ(calls, QStringList({QStringLiteral("prepareSina"), QStringLiteral("authorizeSina")}));
    EXPECT_TRUE(child<QCheckBox>(*window, "选择框新浪微博")->isChecked());
    child<QPushButton>(*window, "按钮获取梦想ID")->click();
    EXPECT_TRUE(calls.contains(QStringLiteral("https://example.invalid/tghz.asp")));
    child<QCheckBox>(*window, "选择框自动启动")->click();
    // A ticked auto-start box is passed as true, which arg() formats as 1.
    EXPECT_TRUE(calls.contains(QStringLiteral("autoStart 1")));
}

} // namespace
