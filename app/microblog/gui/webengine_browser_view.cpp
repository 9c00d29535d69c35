// The authorization window's browser on Qt WebEngine, built as the module "vintrel_browser"
// beside the programs. The program loads it when the authorization window first opens, so
// nothing of WebEngine is mapped or started before.
#include "microblog/gui/browser_view.h"

#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

class WebEngineBrowserView : public BrowserView
{
public:
    explicit WebEngineBrowserView(QWidget *parent) : view_(new QWebEngineView(parent))
    {
        // The page answers toHtml later, from its own event, and answers every pending request
        // (with nothing) when it is destroyed; the view itself belongs to the window and may
        // outlive this object. So no callback holds this object bare: each checks first that it
        // is still there.
        const std::weak_ptr<bool> alive = alive_;
        QObject::connect(view_, &QWebEngineView::urlChanged, view_, [this, alive](const QUrl &url) {
            if (alive.lock() && addressChanged)
                addressChanged(url.toString());
        });
        QObject::connect(view_, &QWebEngineView::loadFinished, view_, [this, alive](bool) {
            if (!alive.lock() || !view_)
                return;
            const QString address = view_->url().toString();
            view_->page()->toHtml([this, alive, address](const QString &html) {
                if (alive.lock() && documentReady)
                    documentReady(address, html);
            });
        });
    }
    ~WebEngineBrowserView() override
    {
        alive_.reset();
        // Take the view down with its page now, while nothing can reach back into here.
        delete view_.data();
    }
    QWidget *widget() override { return view_; }
    void navigate(const QString &address) override
    {
        if (view_)
            view_->setUrl(QUrl::fromUserInput(address));
    }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QPointer<QWebEngineView> view_;
};

} // namespace

// The module's one entry point; the window owns the view it returns.
extern "C" Q_DECL_EXPORT BrowserView *vintrel_create_browser_view(QWidget *parent)
{
    return new WebEngineBrowserView(parent);
}
