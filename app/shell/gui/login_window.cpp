/*
 * Builds the fixed-size modal login dialog from hand-placed widgets and checks the typed password
 * through the gate. The button and Enter both run tryLogin. It accepts the dialog on a match and
 * otherwise shows a red hint. The box is emptied either way.
 */
#include "shell/gui/login_window.h"

#include "shell/password_gate.h"
#include "store/store_result.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

void makePasswordBox(QLineEdit *box)
{
    box->setEchoMode(QLineEdit::Password);
    // 42 is the character code of '*', the mask shown for each typed character.
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    // No copying out of a password box, and no input method keeps what was typed.
    box->setContextMenuPolicy(Qt::NoContextMenu);
    box->setAttribute(Qt::WA_InputMethodEnabled, false);
}

LoginWindow::LoginWindow(PasswordGate &gate, Notifier &notifier, QWidget *parent)
    : QDialog(parent), gate_(gate), notifier_(notifier)
{
    setObjectName(QStringLiteral("登录窗口"));
    setWindowTitle(QStringLiteral("Vintrel系统"));
    setFixedSize(380, 250);
    setModal(true);

    auto *label = new QLabel(QStringLiteral("密码"), this);
    label->setObjectName(QStringLiteral("标签密码"));
    label->setGeometry(60, 80, 50, 24);

    passwordBox_ = new QLineEdit(this);
    passwordBox_->setObjectName(QStringLiteral("编辑框密码"));
    passwordBox_->setGeometry(110, 80, 200, 24);
    makePasswordBox(passwordBox_);

    auto *login = new QPushButton(QStringLiteral("登录"), this);
    login->setObjectName(QStringLiteral("按钮登录"));
    login->setGeometry(110, 130, 90, 28);
    login->setDefault(true);
    // Enter in the box and the default button lead to the same check.
    connect(login, &QPushButton::clicked, this, &LoginWindow::tryLogin);
    connect(passwordBox_, &QLineEdit::returnPressed, this, &LoginWindow::tryLogin);

    auto *quit = new QPushButton(QStringLiteral("退出"), this);
    quit->setObjectName(QStringLiteral("按钮退出"));
    quit->setGeometry(220, 130, 90, 28);
    // Closing the window any other way ends the program too: the gate has no way around it.
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);

    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("标签登录提示"));
    hint_->setGeometry(110, 170, 200, 24);
    hint_->setStyleSheet(QStringLiteral("color: red;"));

    // Starts every opening with an empty box that has the focus, ready for typing.
    passwordBox_->clear();
    passwordBox_->setFocus();
}

void LoginWindow::tryLogin()
{
    // A check that cannot run counts as a wrong password, because false is the fallback handed to
    // reportedValue.
    if (reportedValue(gate_.check(passwordBox_->text()), notifier_, false)) {
        hint_->clear();
        // Emptied before accepting, so the password stays out of the box once the dialog closes.
        passwordBox_->clear();
        accept();
        return;
    }
    hint_->setText(QStringLiteral("ocra！"));
    // Emptied and refocused so that the next attempt starts from a clean box.
    passwordBox_->clear();
    passwordBox_->setFocus();
}
