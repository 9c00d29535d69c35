#pragma once

#include "common/notifier.h"

#include <QQueue>
#include <QStringList>
#include <functional>

// Records every message, question and balloon instead of showing it. Questions take the queued
// answers in order, then OK.
class RecordingNotifier : public Notifier
{
public:
    void message(const QString &text, Icon icon = Icon::None, const QString &title = QString()) override;
    bool question(const QString &title, const QString &text) override;
    void balloon(const QString &title, const QString &text, QWidget *anchor = nullptr,
                 std::optional<QPoint> at = std::nullopt) override;

    void answerNext(bool ok) { answers.enqueue(ok); }
    void clear();

    QStringList messages;
    QList<Icon> icons;
    QStringList messageTitles;
    QStringList questions;
    QStringList questionTitles;
    QStringList balloons;
    // Per balloon: the object name of the control (or widget) it was shown for, and the spot it
    // points at in screen coordinates (none when the notifier was left to choose).
    QStringList balloonControls;
    QList<std::optional<QPoint>> balloonPoints;
    QQueue<bool> answers;
    // Runs while a question is asked, before it is answered (what the user does meanwhile).
    std::function<void()> whileAsking;
};
