#include "recording_notifier.h"

void RecordingNotifier::message(const QString &text, Icon icon)
{
    messages.append(text);
    icons.append(icon);
}

bool RecordingNotifier::question(const QString &text)
{
    questions.append(text);
    return answers.isEmpty() ? true : answers.dequeue();
}

void RecordingNotifier::balloon(const QString &title, const QString &text, QWidget *anchor)
{
    Q_UNUSED(title);
    Q_UNUSED(anchor);
    balloons.append(text);
}

void RecordingNotifier::clear()
{
    messages.clear();
    icons.clear();
    questions.clear();
    balloons.clear();
    answers.clear();
}
