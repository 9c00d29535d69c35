/*
 * Builds the about window and the two product windows with fixed sizes and hand-placed widgets.
 * Labels meant as links get a pointing cursor and the dialog as their event filter. A left-button
 * release on one of them passes URLs to the UrlOpener the dialog was given; without an opener,
 * nothing happens. The addresses and texts come from Settings keys.
 */
#include "shell/gui/secondary_windows.h"

#include "common/settings.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QUrlQuery>

namespace {

// Scaled contents stretch the pixmap to the given rectangle, whatever the image's own size.
QLabel *picture(const QString &resource, const QRect &place, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(QPixmap(resource));
    label->setScaledContents(true);
    label->setGeometry(place);
    return label;
}

bool isLeftRelease(QEvent *event)
{
    // The cast is made only after the type check, so only mouse events are read as QMouseEvent.
    return event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
}

void makeClickable(QLabel *label, QObject *filter)
{
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(filter);
}

} // namespace

QUrl productPageUrl(const Settings &settings, int classId)
{
    // Any classid already in the configured URL is removed before the new one is appended. Worked
    // case: a base of "page?classid=7&a=1" with 3 gives "page?a=1&classid=3".
    QUrl url(settings.value(QStringLiteral("web/product_url")));
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("classid"));
    query.addQueryItem(QStringLiteral("classid"), QString::number(classId));
    url.setQuery(query);
    return url;
}

AboutWindow::AboutWindow(const Settings &settings, UrlOpener opener, QWidget *parent)
    : QDialog(parent), opener_(std::move(opener)), homeUrl_(settings.value(QStringLiteral("web/home_url")))
{
    setObjectName(QStringLiteral("关于窗口"));
    setWindowTitle(QStringLiteral("关于"));
    setFixedSize(292, 334);

    picture(QStringLiteral(":/shell/about.png"), QRect(2, 2, 287, 105), this);
    auto *version = new QLabel(QStringLiteral("版本:20140731.1.0.0版"), this);
    version->setGeometry(24, 128, 250, 24);
    auto *maker = new QLabel(settings.value(QStringLiteral("maker/name")), this);
    maker->setObjectName(QStringLiteral("标签公司名称"));
    maker->setGeometry(24, 162, 250, 24);
    auto *addressCaption = new QLabel(QStringLiteral("公司网址:"), this);
    addressCaption->setGeometry(24, 196, 70, 24);
    address_ = new QLabel(homeUrl_.toString(), this);
    address_->setObjectName(QStringLiteral("标签公司网址"));
    address_->setStyleSheet(QStringLiteral("color:#1f5fbf; text-decoration:underline;"));
    address_->setGeometry(94, 196, 190, 24);
    makeClickable(address_, this);

    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("按钮确定"));
    ok->setGeometry(106, 270, 80, 28);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

bool AboutWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == address_ && isLeftRelease(event) && opener_)
        opener_(homeUrl_);
    return QDialog::eventFilter(watched, event);
}

ProductWindow::ProductWindow(int product, const Settings &settings, UrlOpener opener, QWidget *parent)
    : QDialog(parent), opener_(std::move(opener))
{
    // Any product number other than 1 builds the second product's window.
    const bool first = product == 1;
    setObjectName(first ? QStringLiteral("产品窗口1") : QStringLiteral("产品窗口2"));
    setWindowTitle(
        settings.value(first ? QStringLiteral("product/first_name") : QStringLiteral("product/second_name")));
    setFixedSize(760, 480);
    // The second product's details are spread over two pages: its overview, then its course.
    pages_ = first ? QList<QUrl>{productPageUrl(settings, 1)}
                   : QList<QUrl>{productPageUrl(settings, 3), productPageUrl(settings, 2)};

    QLabel *image = picture(first ? QStringLiteral(":/shell/product1.png") : QStringLiteral(":/shell/product2.png"),
                            QRect(12, 16, 320, 439), this);
    image->setObjectName(QStringLiteral("图片框产品"));
    makeClickable(image, this);

    auto *text = new QLabel(
        settings.value(first ? QStringLiteral("product/first_text") : QStringLiteral("product/second_text")), this);
    text->setObjectName(QStringLiteral("标签产品介绍"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setGeometry(356, 48, 380, 340);

    for (int i = 0; i < 2; ++i) {
        auto *details = new QLabel(QStringLiteral("查看详情"), this);
        details->setObjectName(QStringLiteral("标签查看详情%1").arg(i + 1));
        details->setStyleSheet(QStringLiteral("color:#1f5fbf; text-decoration:underline; font-weight:bold;"));
        // The first details label sits above the text at (356, 16), the second at the bottom right
        // at (640, 420).
        details->setGeometry(i == 0 ? 356 : 640, i == 0 ? 16 : 420, 96, 24);
        makeClickable(details, this);
    }
}

bool ProductWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Every label this dialog filters (the picture and both details labels) opens the same pages.
    // For the second product that is the classid 3 page, then the classid 2 page.
    if (isLeftRelease(event) && qobject_cast<QLabel *>(watched) && opener_) {
        for (const QUrl &page : pages_)
            opener_(page);
    }
    return QDialog::eventFilter(watched, event);
}
