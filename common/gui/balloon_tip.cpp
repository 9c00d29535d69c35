#include "common/gui/balloon_tip.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>

namespace {

constexpr int kDefaultDisplayTimeMs = 10000;

// Plain text keeps its line breaks; rich text (the balloon markup, already HTML) is taken as it is.
QString asHtml(const QString &text)
{
    if (Qt::mightBeRichText(text))
        return text;
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return plain.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

QScreen *screenFor(const QPoint &at, const QWidget *owner)
{
    if (QScreen *screen = QGuiApplication::screenAt(at))
        return screen;
    if (owner && owner->screen())
        return owner->screen();
    return QGuiApplication::primaryScreen();
}

// Where a click on `target` would put the focus: the first widget up the chain that takes
// the focus by click, as the window system's own clicks do.
QWidget *clickFocusTarget(QWidget *target)
{
    for (QWidget *w = target; w; w = w->parentWidget()) {
        QWidget *candidate = w->focusProxy() ? w->focusProxy() : w;
        if (candidate->isEnabled() && (candidate->focusPolicy() & Qt::ClickFocus))
            return candidate;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

} // namespace

BalloonTip::BalloonTip(const QString &name, QWidget *owner)
    : QLabel(owner,
             Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(name);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setTextFormat(Qt::RichText);
    setStyleSheet(
        QStringLiteral("QLabel { background: #ffffe1; color: black; border: 1px solid #767676; padding: 4px 6px; }"));
    closeTimer_ = new QTimer(this);
    closeTimer_->setSingleShot(true);
    closeTimer_->setInterval(kDefaultDisplayTimeMs);
    connect(closeTimer_, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

BalloonTip::~BalloonTip()
{
    if (watching_)
        qApp->removeEventFilter(this);
}

void BalloonTip::setDisplayTime(int ms)
{
    closeTimer_->setInterval(ms);
}

int BalloonTip::displayTime() const
{
    return closeTimer_->interval();
}

void BalloonTip::showText(const QPoint &at, const QString &text, const QString &title)
{
    pointedAt_ = at;
    QString html = asHtml(text);
    if (!title.isEmpty())
        html = QStringLiteral("<b>%1</b><br>").arg(title.toHtmlEscaped()) + html;
    setText(html);
    adjustSize();

    // Past the owner's edge is fine; past the screen's is not.
    const QRect screen = screenFor(at, parentWidget())->availableGeometry();
    int x = at.x();
    int y = at.y();
    if (x + width() > screen.right() + 1)
        x = screen.right() + 1 - width();
    if (y + height() > screen.bottom() + 1)
        y = at.y() - height();
    x = std::max(x, screen.left());
    y = std::max(y, screen.top());
    move(x, y);
    show();
    raise();
    closeTimer_->start();
    // The press that led here (a click into a box shows that box's tip) is still being
    // delivered: only presses after it close the balloon.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            watchPresses();
    });
}

void BalloonTip::watchPresses()
{
    if (watching_)
        return;
    watching_ = true;
    qApp->installEventFilter(this);
}

void BalloonTip::hideEvent(QHideEvent *event)
{
    closeTimer_->stop();
    if (watching_) {
        watching_ = false;
        qApp->removeEventFilter(this);
    }
    QLabel::hideEvent(event);
}

bool BalloonTip::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::TabletPress:
    case QEvent::TouchBegin:
        if (watched != this)
            hide();
        break;
    default:
        break;
    }
    // The press goes on to where it was meant for.
    return QLabel::eventFilter(watched, event);
}

void BalloonTip::mousePressEvent(QMouseEvent *event)
{
    // Only a platform that ignores the pass-through hint lets a press land here.
    hide();
    forwardPress(event);
}

void BalloonTip::forwardPress(QMouseEvent *event)
{
    const QPoint global = event->globalPosition().toPoint();
    QWidget *target = QApplication::widgetAt(global);
    if (!target || target == this)
        return;
    if (QWidget *focus = clickFocusTarget(target))
        focus->setFocus(Qt::MouseFocusReason);
    QMouseEvent press(QEvent::MouseButtonPress, target->mapFromGlobal(global), target->window()->mapFromGlobal(global),
                      global, event->button(), event->buttons(), event->modifiers());
    QApplication::sendEvent(target, &press);
    // The press never comes with its release: the widget gets that at once, so a button that
    // went down comes up again and acts as clicked.
    QMouseEvent release(QEvent::MouseButtonRelease, target->mapFromGlobal(global),
                        target->window()->mapFromGlobal(global), global, event->button(),
                        event->buttons() & ~event->button(), event->modifiers());
    QApplication::sendEvent(target, &release);
}
