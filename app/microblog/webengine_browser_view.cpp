// The authorization window's browser on Qt WebEngine. Linked into the program only, and
// created only when that window opens: nothing of WebEngine starts before.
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

const bool registered = [] {
    defaultBrowserViewFactory() = [](QWidget *parent) -> std::unique_ptr<BrowserView> {
        return std::make_unique<WebEngineBrowserView>(parent);
    };
    return true;
}();

} // namespace
