#pragma once

#include "browser_view.h"

#include <QDialog>
#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;

// The small browser window in which the user logs in to a service and grants access. When a
// page carries "copy_code('", the code is handed to codeCaught and the window closes.
class AuthorizationWindow : public QDialog
{
    Q_OBJECT

public:
    // startAddress: the service's authorization page, or empty for a blank window.
    AuthorizationWindow(const QString &startAddress, const BrowserViewFactory &factory,
                        std::function<void(const QString &code)> codeCaught, QWidget *parent = nullptr);
    ~AuthorizationWindow() override;

    BrowserView *view() const { return view_.get(); }
    void navigate(const QString &address);

private:
    void documentReady(const QString &html);

    QLineEdit *addressBar_ = nullptr;
    QPushButton *goButton_ = nullptr;
    std::unique_ptr<BrowserView> view_;
    std::function<void(const QString &)> codeCaught_;
    bool caught_ = false;
};
