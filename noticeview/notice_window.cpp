#include "noticeview/notice_window.h"

#include "common/async.h"
#include "common/files.h"
#include "common/http.h"
#include "common/textcodec.h"
#include "noticeview/notice.h"
#include "platform/process_list.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <memory>

NoticeBrowser::NoticeBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    // A link the user clicks opens in the web browser, and only when it is a web address.
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(url);
    });
}

QVariant NoticeBrowser::loadResource(int type, const QUrl &name)
{
    Q_UNUSED(type);
    Q_UNUSED(name);
    return {};
}

NoticeWindow::NoticeWindow(QWidget *parent) : QWidget(parent), view_(new NoticeBrowser(this))
{
    setObjectName(QStringLiteral("窗口_通知"));
    setWindowTitle(QString());
    view_->setObjectName(QStringLiteral("超文本浏览框"));
    resize(600, 370);
    view_->setGeometry(1, 1, width() - 2, height() - 2);
}

void NoticeWindow::showCachedNotice(const QString &file)
{
    view_->setHtml(fromGbk(readFileBytes(file)));
}

void NoticeWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    view_->setGeometry(1, 1, width() - 2, height() - 2);
}

namespace {

// The notice page is a page: it comes whole and small within half a minute, or not at all.
HttpOptions noticePageOptions()
{
    HttpOptions options;
    options.connectTimeoutMs = 10000;
    options.totalTimeoutMs = 30000;
    options.maxBodyBytes = kPageLimitBytes;
    return options;
}

NoticeWindow *showIfNew(const HttpResponse &response)
{
    if (!response.ok)
        return nullptr;
    const QByteArray notice = extractNotice(response.body);
    const QString cacheFile = QDir::current().filePath(noticeCacheFileName());
    if (!isNewNotice(notice, readFileBytes(cacheFile)))
        return nullptr;
    // A failed write goes unreported: the view shows what the file holds.
    QFile::remove(cacheFile);
    QFile cache(cacheFile);
    if (cache.open(QIODevice::WriteOnly))
        cache.write(notice);
    cache.close();
    auto *window = new NoticeWindow;
    window->showCachedNotice(cacheFile);
    return window;
}

} // namespace

bool prepareNotice(const QString &noticeUrl, QObject *context, std::function<void(NoticeWindow *)> done)
{
    if (runningCopiesOfThisProgram() > 1)
        return false;
    Async::run(
        context, [noticeUrl] { return httpGet(noticeUrl, noticePageOptions()); },
        [done = std::move(done)](const HttpResponse &response) { done(showIfNew(response)); }, &Async::unwaitedPool());
    return true;
}
