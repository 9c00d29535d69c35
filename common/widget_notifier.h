#pragma once

#include "notifier.h"

// The Notifier of the running programs: message boxes, OK/Cancel questions and balloon tips,
// or one line on standard error each when VINTREL_AUTO_ANSWER=1.
class WidgetNotifier : public Notifier
{
public:
    explicit WidgetNotifier(QWidget *parent = nullptr) : parent_(parent) {}
    void setParent(QWidget *parent) { parent_ = parent; }

    void message(const QString &text, Icon icon = Icon::None) override;
    bool question(const QString &text) override;
    void balloon(const QString &title, const QString &text, QWidget *anchor = nullptr) override;

private:
    QWidget *parent_;
};
