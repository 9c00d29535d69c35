/*
 * Stands in for the program's notifier in tests. Each call appends its arguments to the public
 * lists, and question also runs whileAsking and then takes the next queued answer.
 */
#include "support/recording_notifier.h"

#include <QWidget>

void RecordingNotifier::message(const QString &text, Icon icon, const QString &title)
{
    messages.append(text);
    icons.append(icon);
    messageTitles.append(title);
}

bool RecordingNotifier::question(const QString &title, const QString &text)
{
    questions.append(text);
    questionTitles.append(title);
    if (whileAsking)
        whileAsking();
    // With the queue empty every question is answered yes, so tests queue only the refusals they
    // need.
    return answers.isEmpty() ? true : answers.dequeue();
}

void RecordingNotifier::balloon(const QString &title, const QString &text, QWidget *anchor, std::optional<QPoint> at)
{
    Q_UNUSED(title);
    balloons.append(text);
    // A balloon without an anchor records an empty control name.
    balloonControls.append(anchor ? anchor->objectName() : QString());
    balloonPoints.append(at);
}

void RecordingNotifier::clear()
{
    messages.clear();
    icons.clear();
    messageTitles.clear();
    questions.clear();
    questionTitles.clear();
    balloons.clear();
    balloonControls.clear();
    balloonPoints.clear();
    answers.clear();
}
