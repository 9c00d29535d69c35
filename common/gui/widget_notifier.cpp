/*
 * Puts Notifier's messages on screen as modal QMessageBoxes and balloon tips, or, when auto answer
 * is on, prints one line for each; a question then answers OK, and a balloon is still shown. A
 * balloon whose anchor is not itself a BalloonTip goes to one general BalloonTip. That balloon is
 * made on first use and kept in a QPointer, and the destructor deletes it only when it was made
 * without a parent.
 */
#include "common/gui/widget_notifier.h"

#include "common/gui/balloon_tip.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

namespace {

QMessageBox::Icon boxIcon(Notifier::Icon icon)
{
    // Icon::None, and any value outside the enum, leaves the switch and gets NoIcon.
    switch (icon) {
    case Notifier::Icon::Information:
        return QMessageBox::Information;
    case Notifier::Icon::Warning:
        return QMessageBox::Warning;
    case Notifier::Icon::Error:
        return QMessageBox::Critical;
    case Notifier::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

WidgetNotifier::~WidgetNotifier()
{
    if (ownsGeneral_)
        delete general_.data();
}

void WidgetNotifier::message(const QString &text, Icon icon, const QString &title)
{
    if (autoAnswerEnabled()) {
        printAutoAnswerLine("message", text);
        return;
    }
    QMessageBox box(boxIcon(icon), title.isEmpty() ? QApplication::applicationDisplayName() : title, text,
                    QMessageBox::Ok, parent_);
    box.exec();
}

bool WidgetNotifier::question(const QString &title, const QString &text)
{
    if (autoAnswerEnabled()) {
        printAutoAnswerLine("question", text);
        return true;
    }
    QMessageBox box(QMessageBox::Question, title.isEmpty() ? QApplication::applicationDisplayName() : title, text,
                    QMessageBox::Ok | QMessageBox::Cancel, parent_);
    box.setDefaultButton(QMessageBox::Ok);
    // Cancel, Escape or closing the box all give false.
    return box.exec() == QMessageBox::Ok;
}

BalloonTip *WidgetNotifier::generalBalloon()
{
    if (!general_) {
        general_ = new BalloonTip(QStringLiteral("通用提示框"), parent_);
        // Decided once, at creation: with a parent, Qt deletes the balloon along with it, and a
        // later setParent changes neither.
        ownsGeneral_ = parent_ == nullptr;
    }
    return general_;
}

void WidgetNotifier::balloon(const QString &title, const QString &text, QWidget *anchor, std::optional<QPoint> at)
{
    // A balloon never waits for anyone, so an unattended run shows it too.
    if (autoAnswerEnabled())
        printAutoAnswerLine("balloon", text);
    auto *tip = qobject_cast<BalloonTip *>(anchor);
    QPoint point;
    // Without at, a tip keeps its own point, another anchor gives the middle of its bottom edge,
    // and no anchor gives 300 by 80 pixels in from the primary screen's bottom-right (the origin
    // with no screen).
    if (at)
        point = *at;
    else if (tip)
        point = tip->pointedAt();
    else if (anchor)
        point = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    else if (QScreen *screen = QApplication::primaryScreen())
        point = screen->availableGeometry().bottomRight() - QPoint(300, 80);
    if (!tip)
        tip = generalBalloon();
    tip->showText(point, text, title);
}
