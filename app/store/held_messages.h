#pragma once

#include "notifier.h"

#include <QPair>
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
        for (const auto &[text, icon] : held)
            target_.message(text, icon);
    }

    void message(const QString &text, Icon icon = Icon::None) override
    {
        if (holding_)
            held_.append({text, icon});
        else
            target_.message(text, icon);
    }
    bool question(const QString &text) override { return target_.question(text); }
    void balloon(const QString &title, const QString &text, QWidget *anchor = nullptr) override
    {
        target_.balloon(title, text, anchor);
    }

private:
    Notifier &target_;
    bool holding_ = false;
    QVector<QPair<QString, Icon>> held_;
};
