#pragma once

#include <QDialog>

class QTextEdit;
class QTimer;

// The small always-on-top window that slides up from the bottom right corner of the screen with
// the collected reminders, its background blinking until the user clicks it away.
class ReminderWindow : public QDialog
{
    Q_OBJECT

public:
    explicit ReminderWindow(const QString &reminderText, QWidget *parent = nullptr);

    int slideTarget() const { return slideTarget_; }
    QTextEdit *textBox() const { return textBox_; }

    // One step of each timer; public so the behaviour can be driven without waiting.
    void slideStep();
    void blinkStep();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTextEdit *textBox_;
    QTimer *slideTimer_;
    QTimer *blinkTimer_;
    int slideTarget_ = 0;
    int screenWidth_ = 0;
};
