// The layout of the main window: nothing is anchored, every size change places the tab control
// and the top strip by hand. The pages lay themselves out in the size the tab control gives them,
// the goal pages shortly after the border has stopped moving.
#include "shell/gui/main_window.h"

#include "diary/gui/diary_page.h"
#include "goals/gui/goal_pages.h"
#include "microblog/gui/microblog_controller.h"

#include <QAbstractButton>
#include <QLabel>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

namespace {

constexpr int kMinimumWidth = 1024;
constexpr int kMinimumHeight = 768;

} // namespace

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (isMinimized())
        return;
    if (height() < kMinimumHeight || width() < kMinimumWidth) {
        // The resize comes back here at once when the window is in sight; a hidden window
        // is laid out when it is shown.
        if (!isVisible())
            layoutPending_ = true;
        resize(std::max(width(), kMinimumWidth), std::max(height(), kMinimumHeight));
        return;
    }
    // The size change that brings the window back after a minimise only lines up the top
    // strip: the pages still have the size they were laid out for.
    if (restoredAfterMinimise_)
        placeTopStrip();
    else
        layoutWindow();
    restoredAfterMinimise_ = false;
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (isMinimized()) {
        restoredAfterMinimise_ = true;
        // Only the tray can bring a hidden window back: without one it stays minimised.
        if (tray_ && tray_->isVisible())
            QTimer::singleShot(0, this, &QWidget::hide);
        return;
    }
    // Brought back without a size change: nothing else will clear the flag.
    if (restoredAfterMinimise_) {
        QTimer::singleShot(0, this, [this] {
            if (restoredAfterMinimise_ && !isMinimized()) {
                restoredAfterMinimise_ = false;
                placeTopStrip();
            }
        });
    }
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (layoutPending_ && !restoredAfterMinimise_) {
        layoutWindow();
    } else if (restoredAfterMinimise_) {
        QTimer::singleShot(0, this, [this] {
            if (restoredAfterMinimise_ && !isMinimized()) {
                restoredAfterMinimise_ = false;
                placeTopStrip();
            }
        });
    }
}

void MainWindow::flushLayout()
{
    if (layoutPending_ && isVisible())
        layoutWindow();
    goalPages_->flushLayout();
}

QSize MainWindow::tabClientSize() const
{
    Q_ASSERT(tabPageArea_);
    return tabPageArea_->size();
}

void MainWindow::layoutWindow()
{
    // A hidden tab control does not lay out its pages, so their sizes would be stale: the
    // layout waits for the window to be shown.
    if (!isVisible()) {
        layoutPending_ = true;
        return;
    }
    layoutPending_ = false;
    placeTabControl();
    placeTopStrip();
}

void MainWindow::placeTabControl()
{
    const int ww = client_->width();
    const int wh = client_->height();
    const int toolBarHeight = toolBar_->height();
    const int statusBarHeight = statusBar_->height();
    toolBar_->setGeometry(0, 0, ww, toolBarHeight);
    statusBar_->setGeometry(0, wh - statusBarHeight, ww, statusBarHeight);
    tabs_->setGeometry(0, toolBarHeight - 4, ww - 4, wh - toolBarHeight - statusBarHeight + 6);
}
void MainWindow::placeInClient(QWidget *widget, const QPoint &clientPoint)
{
    // Picture buttons of other parts may live anywhere in the window; the strip is measured
    // in the client area.
    QPoint at = client_->mapTo(this, clientPoint);
    if (QWidget *parent = widget->parentWidget(); parent && parent != this)
        at = parent->mapFrom(this, at);
    widget->move(at);
    widget->raise();
}

void MainWindow::placeTopStrip()
{
    int tabsWidth = 0;
    for (int i = 0; i < tabs_->count(); ++i)
        tabsWidth += tabs_->tabBar()->tabRect(i).width();
    const int tabRowHeight = tabs_->tabBar()->height();
    const int ww = client_->width();
    const int toolBarTop = toolBar_->y();

    supportButton_->move(tabsWidth + 10, toolBarTop + 20);
    supportButton_->raise();
    const QRect support = supportButton_->geometry();

    const int bannerWidth = banner_->width();
    const int bannerLeft =
        ww - support.x() - support.width() - bannerWidth > 0 ? ww - bannerWidth : support.x() + support.width();
    banner_->setGeometry(bannerLeft, toolBarTop + 2, bannerWidth, toolBar_->height() + tabRowHeight - 7);
    const QPixmap picture(QStringLiteral(":/shell/banner.png"));
    banner_->setPixmap(picture.scaled(banner_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    banner_->raise();
    supportButton_->raise();

    // The microblog buttons line up after the support button, bottoms aligned.
    QWidget *sina = microblog_ ? microblog_->button(Service::Sina) : nullptr;
    QWidget *tencent = microblog_ ? microblog_->button(Service::Tencent) : nullptr;
    if (sina) {
        const QPoint sinaAt(support.x() + support.width() + 10, support.y() - (sina->height() - support.height()));
        placeInClient(sina, sinaAt);
        if (tencent)
            placeInClient(tencent, QPoint(sinaAt.x() + sina->width() + 4, sinaAt.y()));
    }

    if (diaryPage_) {
        // Placed for the tab control's size even while another page is in front and the diary
        // page has not taken that size yet.
        const QRect money = diaryPage_->moneyBoxPlace(tabClientSize());
        if (!money.isNull()) {
            const QPoint bottom =
                diaryPage_->mapTo(client_, QPoint(money.x(), money.y() + std::max(0, money.height())));
            hypertextBox_->setGeometry(0, bottom.y() + statusBar_->height() - 2, statusBar_->width(),
                                       statusBar_->height());
        }
    }
    // The hypertext box may reach into the status bar's rows: the status line (the sync's state
    // among it) stays on top, in sight at every window size.
    statusBar_->raise();
}
