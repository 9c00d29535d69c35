/*
 * Shows the given text in a frameless, always-on-top tool window that starts just below the bottom
 * right corner of the primary screen. A 1 ms timer raises the window one pixel per tick and stops
 * once its bottom reaches the screen's bottom edge. A 500 ms timer swaps the window background
 * between two colours for as long as the window is open, and a left click released on the text
 * closes it.
 */
#include "reminders/gui/reminder_window.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>

namespace {

const QColor kBackground(190, 207, 139);
const QColor kBlink(178, 209, 139);
const QColor kTextBackground(219, 235, 190);

void setBackground(QWidget *widget, const QColor &colour, QPalette::ColorRole role = QPalette::Window)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

ReminderWindow::ReminderWindow(const QString &reminderText, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("提醒窗口"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    // The 300×450 text box set at (3, 3) leaves a 3-pixel border of window background on every
    // side, and that border is where the blinking shows.
    setFixedSize(306, 456);

    textBox_ = new QTextEdit(this);
    textBox_->setObjectName(QStringLiteral("超编提示"));
    textBox_->setGeometry(3, 3, 300, 450);
    textBox_->setReadOnly(true);
    textBox_->setPlainText(QStringLiteral("未完成的目标：\r\n") + reminderText);
    // A text edit paints its text area with the Base role, while the dialog itself uses the Window
    // role.
    setBackground(textBox_, kTextBackground, QPalette::Base);
    // The filter goes on the viewport because that is where a QTextEdit receives its mouse events.
    textBox_->viewport()->installEventFilter(this);
    setBackground(this, kBackground);

    // The whole screen, not the work area: the window ends with its bottom on the screen's edge.
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
    screenWidth_ = screen.width();
    // On a 1080-pixel-high screen the target is 1080 − 456 = 624.
    slideTarget_ = screen.height() - height();
    // The window starts flush with the right edge at y equal to the screen height, just out of
    // sight below the screen.
    move(screen.width() - width(), screen.height());

    slideTimer_ = new QTimer(this);
    slideTimer_->setObjectName(QStringLiteral("时钟1"));
    slideTimer_->setInterval(1);
    connect(slideTimer_, &QTimer::timeout, this, &ReminderWindow::slideStep);
    slideTimer_->start();

    blinkTimer_ = new QTimer(this);
    blinkTimer_->setObjectName(QStringLiteral("时钟2"));
    blinkTimer_->setInterval(500);
    connect(blinkTimer_, &QTimer::timeout, this, &ReminderWindow::blinkStep);
    blinkTimer_->start();
}

void ReminderWindow::slideStep()
{
    if (y() > slideTarget_)
        move(x(), y() - 1);
    // Arrived: a 1 ms timer left running would wake the program a thousand times a second for
    // as long as the window stays open.
    if (y() <= slideTarget_)
        slideTimer_->stop();
}

void ReminderWindow::blinkStep()
{
    // Any colour other than kBackground, including the starting state, switches back to
    // kBackground.
    setBackground(this, palette().color(QPalette::Window) == kBackground ? kBlink : kBackground);
}

bool ReminderWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The x used here is the position inside the viewport, compared against the screen width
    // recorded in the constructor.
    if (watched == textBox_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && mouse->position().x() < screenWidth_ - 80)
            close();
    }
    // The event is passed on, so the text box still receives the release.
    return QDialog::eventFilter(watched, event);
}
