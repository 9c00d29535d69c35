#pragma once

#include "common/notifier.h"

#include <QVector>
#include <utility>

// Passes messages on, except while held: then they wait until release(), so that no message box
// is open while a transaction holds the write lock.
class HeldMessages : public Notifier
{
public:
    explicit HeldMessages(Notifier &target) : target_(target) {}

    void hold() { holding_ = true; }
    void release()
    {
        holding_ = false;
        const auto held = std::exchange(held_, {});
        for (const Held &message : held)
            target_.message(message.text, message.icon, message.title);
    }

    void message(const QString &text, Icon icon = Icon::None, const QString &title = QString()) override
    {
        if (holding_)
            held_.append({text, icon, title});
        else
            target_.message(text, icon, title);
    }
    bool question(const QString &title, const QString &text) override { return target_.question(title, text); }
    void balloon(const QString &title, const QString &text, QWidget *anchor = nullptr,
                 std::optional<QPoint> at = std::nullopt) override
    {
        target_.balloon(title, text, anchor, at);
    }

private:
    Notifier &target_;
    bool holding_ = false;
    struct Held {
        QString text;
        Icon icon;
        QString title;
    };
    QVector<Held> held_;
};
