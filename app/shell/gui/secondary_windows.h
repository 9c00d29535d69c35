#pragma once

#include <QDialog>
#include <QList>
#include <QUrl>
#include <functional>

class QLabel;
class Settings;

// Opens an address in the default handler; tests put a recorder in its place.
using UrlOpener = std::function<void(const QUrl &)>;

// The maker's product page for a class id: the configured product address with "classid" set.
QUrl productPageUrl(const Settings &settings, int classId);

// The About window: the picture, the version, the maker and the maker's address (a left-button
// release on it opens it), and "确定".
class AboutWindow : public QDialog
{
    Q_OBJECT

public:
    AboutWindow(const Settings &settings, UrlOpener opener, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    UrlOpener opener_;
    QUrl homeUrl_;
    QLabel *address_ = nullptr;
};

// One of the two product windows: the product's picture, its description and two "查看详情"
// labels. A click on the picture or on either label opens the product's pages in order.
class ProductWindow : public QDialog
{
    Q_OBJECT

public:
    // product is 1 or 2.
    ProductWindow(int product, const Settings &settings, UrlOpener opener, QWidget *parent = nullptr);

    // The pages a click opens, in order.
    const QList<QUrl> &pages() const { return pages_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    UrlOpener opener_;
    QList<QUrl> pages_;
};
