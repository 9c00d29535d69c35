#pragma once

#include <QPoint>
#include <QString>
#include <optional>

class QWidget;

// Every message box, question and balloon tip of the three programs goes through one Notifier,
// so tests can record them and a run without anyone at the screen never blocks.
class Notifier
{
public:
    enum class Icon { None, Information, Warning, Error };

    virtual ~Notifier() = default;

    // A message box with an OK button, under the program's name unless it has a title of its own.
    virtual void message(const QString &text, Icon icon = Icon::None, const QString &title = QString()) = 0;
    // An OK/Cancel question; true for OK. The default button is OK. An empty title stands for
    // the program's name.
    virtual bool question(const QString &title, const QString &text) = 0;
    // A balloon tip. `anchor` is the balloon control that shows it (a BalloonTip) or, for any
    // other widget, the widget it is about, shown in a general balloon. `at` is the spot it
    // points at, in screen coordinates; without one it points under the middle of the anchor.
    virtual void balloon(const QString &title, const QString &text, QWidget *anchor = nullptr,
                         std::optional<QPoint> at = std::nullopt) = 0;
};

// VINTREL_AUTO_ANSWER=1: print every message, question and balloon as one line on standard
// error and take the default button instead of waiting for a click.
bool autoAnswerEnabled();
void printAutoAnswerLine(const char *kind, const QString &text);
