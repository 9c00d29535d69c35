/*
 * Tests ReminderWindow with direct calls to slideStep and blinkStep, and with its real timers
 * found by object name. The window starts just below the screen's bottom edge, 306 pixels in from
 * the right. It slides up until it sits 456 pixels above the bottom, then stops its slide timer
 * while the blink timer keeps alternating two greens. The text gets a header line, and its CRLF
 * line ends become LF. A left click on the text hides the window; a right click does not.
 */
#include "reminders/gui/reminder_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(ReminderWindow, SlidesUpToTheScreenBottomAtTheRightEdgeThenStops)
{
    ReminderWindow window(QStringLiteral("\r\n日计划：\r\n　　写报告"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window.textBox()->toPlainText(), QStringLiteral("未完成的目标：\n\n日计划：\n　　写报告"));
    EXPECT_EQ(window.x(), screen.width() - 306);
    // y equal to the screen height places the window just off the bottom of the screen.
    EXPECT_EQ(window.y(), screen.height());
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    // 2000 steps are more than enough to arrive, so equality with the target also shows the window
    // never overshoots or moves on.
    for (int i = 0; i < 2000; ++i)
        window.slideStep();
    EXPECT_EQ(window.y(), screen.height() - 456);
    EXPECT_EQ(window.y(), window.slideTarget());
}

TEST(ReminderWindow, TheSlideTimerStopsOnArrivalSoAnOpenWindowCostsNothing)
{
    ReminderWindow window(QStringLiteral("\r\n日计划：\r\n　　写报告"));
    // 时钟1 is the slide timer and 时钟2 the blink timer, looked up by their object names.
    auto *slide = window.findChild<QTimer *>(QStringLiteral("时钟1"));
    ASSERT_NE(slide, nullptr);
    window.show();
    EXPECT_TRUE(slide->isActive());
    // The window slides up by itself on its own timer.
    ASSERT_TRUE(QTest::qWaitFor([&window] { return window.y() == window.slideTarget(); }, 20000));
    EXPECT_FALSE(slide->isActive()) << "no more wake-ups once it has arrived";
    EXPECT_TRUE(window.findChild<QTimer *>(QStringLiteral("时钟2"))->isActive()) << "it still blinks";
    EXPECT_TRUE(window.isVisible());
}

TEST(ReminderWindow, BlinksBetweenItsTwoGreens)
{
    ReminderWindow window{QString()};
    const QColor first = window.palette().color(QPalette::Window);
    EXPECT_EQ(first, QColor(190, 207, 139));
    window.blinkStep();
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(178, 209, 139));
    window.blinkStep();
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(190, 207, 139));
}

TEST(ReminderWindow, ALeftClickOnTheTextClosesIt)
{
    ReminderWindow window(QStringLiteral("x"));
    window.show();
    ASSERT_TRUE(window.isVisible());
    // The right click is sent first to show that only the left button closes the window.
    QTest::mouseClick(window.textBox()->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(window.isVisible());
    QTest::mouseClick(window.textBox()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(window.isVisible());
}

} // namespace
