#include "shell/gui/help_window.h"

#include "shell/help_file.h"

#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

HelpWindow::HelpWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("帮助窗口"));
    setWindowTitle(QStringLiteral("Vintrel软件使用说明"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(920, 720);

    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("帮助浏览框"));
    // Links leave for the default browser; the page itself never loads anything from outside.
    browser_->setOpenLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https") ||
            url.scheme() == QLatin1String("mailto"))
            QDesktopServices::openUrl(url);
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
}

bool HelpWindow::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const HelpFile::Archive archive = HelpFile::parse(file.readAll());
    if (archive.pageIndex < 0)
        return false;

    QTextDocument *document = browser_->document();
    // The page names its pictures relative to its own place in the archive; they are found
    // there, or by their content ID.
    const QUrl pageUrl(archive.parts.at(archive.pageIndex).location);
    document->setBaseUrl(pageUrl);
    for (const HelpFile::Part &part : archive.parts) {
        if (!part.mimeType.startsWith("image/"))
            continue;
        const QImage picture = QImage::fromData(part.body);
        if (picture.isNull())
            continue;
        if (!part.location.isEmpty()) {
            const QUrl location(part.location);
            document->addResource(QTextDocument::ImageResource, location, picture);
            // A page without a place of its own names the picture by its file name.
            document->addResource(QTextDocument::ImageResource, QUrl(location.fileName()), picture);
        }
        if (!part.contentId.isEmpty())
            document->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("cid:") + part.contentId), picture);
    }
    browser_->setHtml(archive.pageHtml());
    return true;
}
