#pragma once

#include <QTextBrowser>
#include <QWidget>

#include <functional>

// An HTML view that never fetches anything: the notice comes from the web, so its images,
// style sheets and links to other files are not loaded, and nothing in it runs.
class NoticeBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    explicit NoticeBrowser(QWidget *parent = nullptr);
    QVariant loadResource(int type, const QUrl &name) override;
};

// The notice window: the view fills it but for a one-pixel margin.
class NoticeWindow : public QWidget
{
    Q_OBJECT

public:
    explicit NoticeWindow(QWidget *parent = nullptr);

    // Shows the notice cached in file (GBK text).
    void showCachedNotice(const QString &file);
    NoticeBrowser *view() const { return view_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    NoticeBrowser *view_;
};

// Runs the notice viewer in the current folder: single-instance test, then the page is fetched in
// the background (it may take up to its time-outs; the GUI thread stays free) and compared with
// the cache. done runs on context's thread with the window to show (the caller owns it), or with
// nullptr when the program ends now. False when another copy runs: nothing is fetched and done
// never runs.
bool prepareNotice(const QString &noticeUrl, QObject *context, std::function<void(NoticeWindow *)> done);
