#pragma once

#include <QString>

class QWidget;

// Every message box, question and balloon tip of the three programs goes through one Notifier,
// so tests can record them and a run without anyone at the screen never blocks.
class Notifier
{
public:
    enum class Icon { None, Information, Warning, Error };

    virtual ~Notifier() = default;

    // A message box with an OK button.
    virtual void message(const QString &text, Icon icon = Icon::None) = 0;
    // An OK/Cancel question; true for OK. The default button is OK.
    virtual bool question(const QString &text) = 0;
    // A balloon tip near anchor (or the screen's corner without one).
    virtual void balloon(const QString &title, const QString &text, QWidget *anchor = nullptr) = 0;
};

// VINTREL_AUTO_ANSWER=1: print every message, question and balloon as one line on standard
// error and take the default button instead of waiting for a click.
bool autoAnswerEnabled();
void printAutoAnswerLine(const char *kind, const QString &text);
