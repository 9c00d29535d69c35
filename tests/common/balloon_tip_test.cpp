// The balloon tip control and the notifier's message boxes, as a person meets them.
#include "common/gui/balloon_tip.h"
#include "common/gui/widget_notifier.h"
#include "support/attended.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Three lines split by "\r\n", long enough that the tip's size hint runs past the owner's right
// edge when it is shown near that edge.
const QString kLongText = QStringLiteral(
    "这里填写自己在事业、家庭、财富、\r\n人际、成长、健康等领域的梦想及\r\n本年度目标，这里的目的是为了将");

// Each test gets a fresh owner window 40 pixels in from the usable screen's top-left corner. It
// holds two line edits and a button at fixed spots the tests aim at, and the tip is made as the
// owner's child.
class BalloonTipTest : public ::testing::Test
{
protected:
    // The owner is shown and exposed before the tip exists, so window geometry and mapToGlobal are
    // real. If exposure fails, the ASSERT ends SetUp early and gtest skips the test body, so the
    // null tip is never used.
    void SetUp() override
    {
        owner.setGeometry(screen().x() + 40, screen().y() + 40, 300, 200);
        edit = new QLineEdit(&owner);
        edit->setGeometry(10, 10, 200, 24);
        button = new QPushButton(QStringLiteral("确定"), &owner);
        button->setGeometry(10, 100, 200, 60);
        other = new QLineEdit(&owner);
        other->setGeometry(10, 50, 200, 24);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
        tip = new BalloonTip(QStringLiteral("提示框测试"), &owner);
    }
    // The available geometry leaves out panels and task bars, so "stays on the screen" means
    // staying inside the part that windows may use.
    static QRect screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // The children are parented to owner and destroyed with it, so the raw pointers below are
    // never deleted on their own.
    QWidget owner;
    QLineEdit *edit = nullptr;
    QLineEdit *other = nullptr;
    QPushButton *button = nullptr;
    BalloonTip *tip = nullptr;
};

TEST_F(BalloonTipTest, AWindowOfItsOwnThatPassesTheOwnersEdgeButStaysOnTheScreen)
{
    // The constructor's first argument becomes the object name, which is how findChild finds the
    // tip here.
    ASSERT_EQ(owner.findChild<BalloonTip *>(QStringLiteral("提示框测试")), tip);
    struct Case {
        const char *what;
        QPoint at;
    };
    const QRect s = screen();
    // The last two spots sit 5 pixels from the screen's edges. The tip must shift left, or up and
    // left, to fit, yet pointedAt still reports the spot asked for.
    const Case cases[] = {
        {"the owner's right edge", owner.mapToGlobal(QPoint(owner.width() - 10, 20))},
        {"the screen's right edge", QPoint(s.right() - 5, s.y() + 100)},
        {"the screen's bottom right corner", QPoint(s.right() - 5, s.bottom() - 5)},
    };
    for (const Case &c : cases) {
        tip->showText(c.at, kLongText);
        EXPECT_TRUE(tip->isWindow()) << c.what;
        EXPECT_TRUE(tip->isVisible()) << c.what;
        const QRect shown = tip->frameGeometry();
        EXPECT_TRUE(s.contains(shown)) << c.what;
        EXPECT_EQ(tip->size(), tip->sizeHint()) << c.what << ": the whole text, nothing cut";
        EXPECT_EQ(tip->pointedAt(), c.at);
    }
    // Away from the screen's edges it starts right at the spot, however far past the owner.
    const QPoint at = owner.mapToGlobal(QPoint(owner.width() - 10, 20));
    // Far from the screen edges no shift is needed, so pos equals the spot exactly. The right edge
    // passing the owner's frame shows the tip is a window of its own, not clipped to the owner.
    tip->showText(at, kLongText);
    EXPECT_EQ(tip->pos(), at);
    EXPECT_GT(tip->geometry().right(), owner.frameGeometry().right());
}

TEST_F(BalloonTipTest, ClosesByItselfAfterItsDisplayTime)
{
    // The default is 10000 ms. It is cut to 30 ms so the test waits only briefly, with a 5000 ms
    // ceiling.
    EXPECT_EQ(tip->displayTime(), 10000);
    tip->setDisplayTime(30);
    tip->showText(owner.mapToGlobal(QPoint(20, 20)), QStringLiteral("请选择父计划"));
    ASSERT_TRUE(tip->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !tip->isVisible(); }, 5000));
}

TEST_F(BalloonTipTest, NeverTakesTheFocusFromTheBoxBeingTypedIn)
{
    // The owner is made active so the edit really holds keyboard focus and typing reaches it.
    edit->setFocus();
    QApplication::setActiveWindow(&owner);
    tip->showText(edit->mapToGlobal(QPoint(20, 5)), kLongText);
    QCoreApplication::processEvents();
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_TRUE(tip->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(tip->windowFlags() & Qt::WindowTransparentForInput) << "the window system lets clicks through";
    QTest::keyClicks(edit, QStringLiteral("abc"));
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));
    EXPECT_TRUE(tip->isVisible()) << "typing does not close it";
}

TEST_F(BalloonTipTest, AClickElsewhereClosesItAndStillReachesItsWidget)
{
    QSignalSpy clicked(button, &QPushButton::clicked);
    tip->showText(owner.mapToGlobal(QPoint(5, 5)), kLongText);
    QCoreApplication::processEvents();
    // (20, 20) lies inside the 200x60 button, so a single click must both close the tip and count
    // as a press.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_FALSE(tip->isVisible());
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(BalloonTipTest, APressThatLandsOnTheBalloonGoesToTheWidgetBeneath)
{
    // The balloon covers the button and the second box; where the press lands is where the
    // person clicked.
    QSignalSpy clicked(button, &QPushButton::clicked);
    for (QWidget *beneath : {static_cast<QWidget *>(other), static_cast<QWidget *>(button)}) {
        const QPoint spot = beneath->mapToGlobal(QPoint(15, 10));
        // The tip is placed 5 pixels up and left of the spot, so the spot falls inside it and the
        // press lands on the balloon, not the widget.
        tip->showText(spot - QPoint(5, 5), kLongText);
        ASSERT_TRUE(tip->geometry().contains(spot));
        QCoreApplication::processEvents();
        QTest::mouseClick(tip, Qt::LeftButton, Qt::NoModifier, tip->mapFromGlobal(spot));
        EXPECT_FALSE(tip->isVisible());
        if (beneath == other) {
            EXPECT_TRUE(other->hasFocus());
        }
    }
    // Only the button's pass can emit clicked; the line edit's pass must not add to it, so the
    // total is one.
    EXPECT_EQ(clicked.count(), 1);
}

TEST(WidgetNotifier, MessageBoxesAndQuestionsCarryTheirTitles)
{
    Attended someone;
    QApplication::setApplicationName(QStringLiteral("Vintrel系统"));
    WidgetNotifier notifier;
    QStringList titles;
    // Whoever sits at the screen reads the box's title, then presses its OK button.
    const auto readAndConfirm = [&titles] {
        QTimer::singleShot(0, [&titles] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            titles << box->windowTitle();
            box->button(QMessageBox::Ok)->click();
        });
    };
    readAndConfirm();
    notifier.message(QStringLiteral("您未创建Oauth"), Notifier::Icon::Error, QStringLiteral("Brivox"));
    readAndConfirm();
    EXPECT_TRUE(notifier.question(QStringLiteral("删除计划提示"), QStringLiteral("确认删除?")));
    readAndConfirm();
    notifier.message(QStringLiteral("数据库关闭失败"));
    // An explicit title is kept, a question shows its title, and a message with no title takes the
    // application name set above.
    EXPECT_EQ(titles,
              QStringList({QStringLiteral("Brivox"), QStringLiteral("删除计划提示"), QStringLiteral("Vintrel系统")}));
}

} // namespace
