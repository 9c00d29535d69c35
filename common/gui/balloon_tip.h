#pragma once

#include <QLabel>
#include <QPointer>

class QTimer;

// A balloon tip control: a small window of its own that points at a spot on the screen, so it
// may reach past the edge of the window it belongs to (it is kept on the screen). It never takes
// the focus and never keeps a click: the window system passes clicks through it, a press that
// reaches it anyway goes on to the widget beneath, and any press closes it. It also closes by
// itself after its display time.
class BalloonTip : public QLabel
{
    Q_OBJECT

public:
    // The control is named `name` and belongs to `owner` (found among its children, closed
    // with it).
    BalloonTip(const QString &name, QWidget *owner);
    ~BalloonTip() override;

    // Shows the text (plain text, or rich text in the balloon's markup turned into HTML) under
    // an optional bold title, its top left corner at `at` in screen coordinates, moved as
    // little as needed to stay on that screen. Another text shown in the same control replaces it.
    void showText(const QPoint &at, const QString &text, const QString &title = QString());

    // How long a balloon stays when nobody clicks (10 seconds unless set).
    void setDisplayTime(int ms);
    int displayTime() const;

    // The spot the balloon points at, in screen coordinates.
    QPoint pointedAt() const { return pointedAt_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchPresses();
    void forwardPress(QMouseEvent *event);

    QTimer *closeTimer_;
    QPoint pointedAt_;
    bool watching_ = false;
};
