// The authorization window's browser on Qt WebEngine, built as the module "vintrel_browser"
// beside the programs. The program loads it when the authorization window first opens, so
// nothing of WebEngine is mapped or started before.
#include "browser_view.h"

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

class WebEngineBrowserView : public BrowserView
{
public:
    explicit WebEngineBrowserView(QWidget *parent) : view_(new QWebEngineView(parent))
    {
        QObject::connect(view_, &QWebEngineView::urlChanged, view_, [this](const QUrl &url) {
            if (addressChanged)
                addressChanged(url.toString());
        });
        QObject::connect(view_, &QWebEngineView::loadFinished, view_, [this](bool) {
            view_->page()->toHtml([this](const QString &html) {
                if (documentReady)
                    documentReady(html);
            });
        });
    }
    QWidget *widget() override { return view_; }
    void navigate(const QString &address) override { view_->setUrl(QUrl::fromUserInput(address)); }

private:
    QWebEngineView *view_;
};

} // namespace

// The module's one entry point; the window owns the view it returns.
extern "C" Q_DECL_EXPORT BrowserView *vintrel_create_browser_view(QWidget *parent)
{
    return new WebEngineBrowserView(parent);
}
