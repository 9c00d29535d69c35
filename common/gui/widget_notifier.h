#pragma once

#include "common/notifier.h"

#include <QPointer>

class BalloonTip;

// The Notifier of the running programs: message boxes, OK/Cancel questions and balloon tips,
// or one line on standard error each when VINTREL_AUTO_ANSWER=1 (balloons, which never wait,
// are shown all the same).
class WidgetNotifier : public Notifier
{
public:
    explicit WidgetNotifier(QWidget *parent = nullptr) : parent_(parent) {}
    ~WidgetNotifier() override;
    void setParent(QWidget *parent) { parent_ = parent; }

    void message(const QString &text, Icon icon = Icon::None, const QString &title = QString()) override;
    bool question(const QString &title, const QString &text) override;
    void balloon(const QString &title, const QString &text, QWidget *anchor = nullptr,
                 std::optional<QPoint> at = std::nullopt) override;

private:
    BalloonTip *generalBalloon();

    QWidget *parent_;
    QPointer<BalloonTip> general_;
    bool ownsGeneral_ = false;
};
