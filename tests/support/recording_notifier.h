#pragma once

#include "notifier.h"

#include <QQueue>
#include <QStringList>

// Records every message, question and balloon instead of showing it. Questions take the queued
// answers in order, then OK.
class RecordingNotifier : public Notifier
{
public:
    void message(const QString &text, Icon icon = Icon::None) override;
    bool question(const QString &text) override;
    void balloon(const QString &title, const QString &text, QWidget *anchor = nullptr) override;

    void answerNext(bool ok) { answers.enqueue(ok); }
    void clear();

    QStringList messages;
    QList<Icon> icons;
    QStringList questions;
    QStringList balloons;
    QQueue<bool> answers;
};
