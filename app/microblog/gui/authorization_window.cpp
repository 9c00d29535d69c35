#include "microblog/gui/authorization_window.h"

#include "microblog/microblog_log.h"

#include "microblog/microblog_accounts.h"
#include "microblog/replies.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace {

// Stands in when no browser was registered: the window still opens and can be closed.
class BlankView : public BrowserView
{
public:
    explicit BlankView(QWidget *parent) : widget_(new QWidget(parent)) {}
    QWidget *widget() override { return widget_; }
    void navigate(const QString &) override {}

private:
    QWidget *widget_;
};

} // namespace

BrowserViewFactory &defaultBrowserViewFactory()
{
    // The WebEngine browser lives in the module beside the program and is loaded on the first
    // call; without it the window opens with a blank view.
    static BrowserViewFactory factory = [](QWidget *parent) -> std::unique_ptr<BrowserView> {
        using Create = BrowserView *(*)(QWidget *);
        static const Create create = [] {
            QLibrary library(QCoreApplication::applicationDirPath() + QStringLiteral("/vintrel_browser"));
            const auto entry = reinterpret_cast<Create>(library.resolve("vintrel_create_browser_view"));
            if (!entry)
                qCWarning(lcMicroblog) << "browser module not loaded:" << library.errorString();
            return entry;
        }();
        return std::unique_ptr<BrowserView>(create ? create(parent) : nullptr);
    };
    return factory;
}

AuthorizationWindow::AuthorizationWindow(const QString &startAddress, const QString &redirectUri, const QString &state,
                                         const BrowserViewFactory &factory,
                                         std::function<void(const QString &)> codeCaught, QWidget *parent)
    : QDialog(parent), codeCaught_(std::move(codeCaught)), redirectUri_(redirectUri), state_(state)
{
    setObjectName(QStringLiteral("授权窗口"));
    setWindowTitle(QStringLiteral("微博授权"));
    setFixedSize(626, 452);

    addressBar_ = new QLineEdit(this);
    addressBar_->setObjectName(QStringLiteral("编辑框地址栏"));
    addressBar_->setGeometry(0, 0, 570, 20);
    goButton_ = new QPushButton(QStringLiteral("转到"), this);
    goButton_->setObjectName(QStringLiteral("按钮转到"));
    goButton_->setGeometry(569, 0, 50, 20);
    goButton_->setAutoDefault(false);
    connect(goButton_, &QPushButton::clicked, this, [this] { navigate(addressBar_->text()); });
    connect(addressBar_, &QLineEdit::returnPressed, this, [this] { navigate(addressBar_->text()); });

    view_ = factory ? factory(this) : nullptr;
    if (!view_)
        view_ = std::make_unique<BlankView>(this);
    QWidget *browser = view_->widget();
    browser->setObjectName(QStringLiteral("超文本浏览框1"));
    browser->setParent(this);
    browser->setGeometry(0, 19, 620, 400);
    view_->addressChanged = [this](const QString &address) { addressChanged(address); };
    view_->documentReady = [this](const QString &address, const QString &html) { documentReady(address, html); };

    if (!startAddress.isEmpty())
        navigate(startAddress);
}

AuthorizationWindow::~AuthorizationWindow()
{
    // The view's callbacks point into this window: silence them before the parts go.
    if (view_) {
        view_->addressChanged = nullptr;
        view_->documentReady = nullptr;
    }
}

void AuthorizationWindow::navigate(const QString &address)
{
    addressBar_->setText(address);
    view_->navigate(address);
}

void AuthorizationWindow::addressChanged(const QString &address)
{
    addressBar_->setText(address);
    if (!isRedirectBack(address, redirectUri_, state_))
        return;
    const QString code = codeInQuery(address);
    if (!code.isEmpty())
        catchCode(code);
}

void AuthorizationWindow::documentReady(const QString &address, const QString &html)
{
    if (!isRedirectBack(address, redirectUri_, state_))
        return;
    bool found = false;
    const QString code = authorizationCodeOf(html, &found);
    if (found)
        catchCode(code);
}

void AuthorizationWindow::catchCode(const QString &code)
{
    if (caught_)
        return;
    caught_ = true;
    view_->widget()->hide();
    // The window is done with before the exchange: a second authorization that comes in while
    // the token is being fetched finds no window open to wait for. It is only hidden here; it
    // goes away once the view's own notification has returned.
    accept();
    if (codeCaught_)
        codeCaught_(code);
}
