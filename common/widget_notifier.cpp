/*
 * Shows a Notifier's messages with Qt widgets, or, when auto-answer is on, prints each one as a
 * single line instead of showing anything.
 */
#include "widget_notifier.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QToolTip>
#include <QWidget>

namespace {

QMessageBox::Icon boxIcon(Notifier::Icon icon)
{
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

void WidgetNotifier::message(const QString &text, Icon icon)
{
    if (autoAnswerEnabled()) {
        printAutoAnswerLine("message", text);
        return;
    }
    QMessageBox box(boxIcon(icon), QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent_);
    box.exec();
}

bool WidgetNotifier::question(const QString &text)
{
    if (autoAnswerEnabled()) {
        printAutoAnswerLine("question", text);
        // Under auto-answer every question is taken as OK, so a run with nobody at the screen goes
        // on.
        return true;
    }
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok | QMessageBox::Cancel, parent_);
    box.setDefaultButton(QMessageBox::Ok);
    // Only the OK button gives true; Cancel or closing the box gives false.
    return box.exec() == QMessageBox::Ok;
}

void WidgetNotifier::balloon(const QString &title, const QString &text, QWidget *anchor)
{
    if (autoAnswerEnabled()) {
        printAutoAnswerLine("balloon", text);
        return;
    }
    // Title and text are HTML-escaped only when a title is given, because the tip then becomes
    // rich text with a bold title.
    const QString shown = title.isEmpty() ? text : QStringLiteral("<b>%1</b><br>%2").arg(title.toHtmlEscaped(), text.toHtmlEscaped());
    QPoint at;
    if (anchor)
        at = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    else if (QScreen *screen = QApplication::primaryScreen())
        at = screen->availableGeometry().bottomRight() - QPoint(300, 80);
    QToolTip::showText(at, shown, anchor);
}
