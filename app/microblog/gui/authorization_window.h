#pragma once

#include "microblog/gui/browser_view.h"

#include <QDialog>
#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;

// The small browser window in which the user logs in to a service and grants access. Only the
// way back to the redirect address with this request's state yields the code: from the
// address's query, or else from the "copy_code('" of the page loaded there. The code is handed
// to codeCaught and the window closes. Pages elsewhere are never read for a code.
class AuthorizationWindow : public QDialog
{
    Q_OBJECT

public:
    // startAddress: the service's authorization page, or empty for a blank window;
    // redirectUri and state: where and with what the service must send the browser back.
    AuthorizationWindow(const QString &startAddress, const QString &redirectUri, const QString &state,
                        const BrowserViewFactory &factory, std::function<void(const QString &code)> codeCaught,
                        QWidget *parent = nullptr);
    ~AuthorizationWindow() override;

    BrowserView *view() const { return view_.get(); }
    void navigate(const QString &address);

private:
    void addressChanged(const QString &address);
    void documentReady(const QString &address, const QString &html);
    void catchCode(const QString &code);

    QLineEdit *addressBar_ = nullptr;
    QPushButton *goButton_ = nullptr;
    std::unique_ptr<BrowserView> view_;
    std::function<void(const QString &)> codeCaught_;
    QString redirectUri_;
    QString state_;
    bool caught_ = false;
};
