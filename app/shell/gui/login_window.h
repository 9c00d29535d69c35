#pragma once

#include <QDialog>

class Notifier;
class PasswordGate;
class QLabel;
class QLineEdit;

// The login window in front of the main window when password protection is on. It closes only
// on the right password (accepted) or by "退出" (rejected: the program ends).
class LoginWindow : public QDialog
{
    Q_OBJECT

public:
    // A password that cannot be checked is reported through notifier.
    LoginWindow(PasswordGate &gate, Notifier &notifier, QWidget *parent = nullptr);

    QLineEdit *passwordBox() const { return passwordBox_; }
    QLabel *hintLabel() const { return hint_; }

private:
    void tryLogin();

    PasswordGate &gate_;
    Notifier &notifier_;
    QLineEdit *passwordBox_;
    QLabel *hint_;
};

// Makes a password box show "*" for every character typed.
void makePasswordBox(QLineEdit *box);
