// The layout of the main window: nothing is anchored, every size change places the tab control,
// the diary page's three-by-three cells, the goal and habit pages and the top strip by hand.
#include "shell/main_window.h"

#include "shell/diary_layout.h"
#include "diary/diary_items.h"
#include "diary/diary_page.h"
#include "goals/goal_pages.h"
#include "habits/habit_page.h"
#include "microblog/microblog_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>

namespace {

constexpr int kMinimumWidth = 1024;
constexpr int kMinimumHeight = 768;
constexpr int kHabitNoteOffset = 514;
constexpr int kHabitNoteWidth = 972;
constexpr int kHabitYearBoxWidth = 106;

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
    if (goalLayoutTimer_->isActive()) {
        goalLayoutTimer_->stop();
        placeGoalPages();
    }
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
    const QSize client = tabClientSize();
    state_.units = computeLayoutUnits(client);
    placeDiaryPage(client);
    goalClient_ = client;
    goalLayoutTimer_->start();
    placeHabitPage(client);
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

void MainWindow::placeGoalPages()
{
    if (goalClient_.isValid() && !shutDown_)
        goalPages_->layoutPages(goalClient_);
}

void MainWindow::placeDiaryPage(const QSize &client)
{
    if (!diaryPage_)
        return;
    DiaryLayout::Metrics metrics;
    metrics.units = computeLayoutUnits(client);
    metrics.pageTop = 0;
    for (int item = 1; item < DiaryLayout::kItems; ++item) {
        if (const QLabel *label = diaryPage_->itemLabel(item))
            metrics.labelHeight[item] = label->height();
        if (const QTextEdit *box = diaryPage_->itemBox(item))
            metrics.boxHeight[item] = box->height();
        if (const QCheckBox *check = diaryPage_->postCheckBox(item))
            metrics.checkWidth[item] = check->width();
    }
    const auto child = [this](const char16_t *name) { return diaryPage_->findChild<QWidget *>(QString::fromUtf16(name)); };
    QWidget *dateBox = child(u"日期框晨记");
    QWidget *previousDay = child(u"超级按钮晨记昨天");
    QWidget *previousMonth = child(u"超级按钮晨记上月");
    QWidget *nextDay = child(u"超级按钮晨记明天");
    QWidget *nextMonth = child(u"超级按钮晨记下月");
    QWidget *save = child(u"超级按钮晨记保存");
    if (!dateBox || !previousDay || !previousMonth || !nextDay || !nextMonth || !save)
        return;
    metrics.dateBox = dateBox->size();
    metrics.previousDay = previousDay->size();
    metrics.previousMonth = previousMonth->size();
    metrics.nextDay = nextDay->size();
    metrics.nextMonth = nextMonth->size();

    const DiaryLayout::Placement placement = DiaryLayout::place(metrics);
    for (int item = 1; item < DiaryLayout::kItems; ++item) {
        if (QLabel *label = diaryPage_->itemLabel(item))
            label->setGeometry(placement.label[item]);
        if (QTextEdit *box = diaryPage_->itemBox(item)) {
            box->setGeometry(placement.box[item]);
            // The habit slots are filled from the pick list only.
            if (DiaryItems::isHabitItem(item))
                box->setReadOnly(true);
        }
    }
    // The check boxes after their boxes, so that they stay on top of them.
    for (int item = 1; item < DiaryLayout::kItems; ++item) {
        if (QCheckBox *check = diaryPage_->postCheckBox(item)) {
            check->move(placement.check[item]);
            check->raise();
        }
    }
    dateBox->move(placement.dateBox);
    previousDay->move(placement.previousDay);
    previousMonth->move(placement.previousMonth);
    nextDay->move(placement.nextDay);
    nextMonth->move(placement.nextMonth);
    save->move(placement.saveButton);
    for (QWidget *widget : {dateBox, previousDay, previousMonth, nextDay, nextMonth, save})
        widget->raise();
}

void MainWindow::placeHabitPage(const QSize &client)
{
    if (!habitPage_)
        return;
    QTableWidget *grid = habitPage_->grid();
    grid->setGeometry(0, 0, client.width(), client.height() - (tabs_->height() - client.height()) - 30);
    if (auto *note = habitPage_->findChild<QLabel *>(QStringLiteral("标签习惯养成提示"))) {
        // As tall as its text needs at its width, so that the instruction in its last line shows.
        const int textHeight = note->hasHeightForWidth() ? note->heightForWidth(kHabitNoteWidth) : -1;
        note->setGeometry(grid->x(), grid->y() + kHabitNoteOffset, kHabitNoteWidth,
                          std::max(textHeight, note->sizeHint().height()));
        note->raise();
    }
    if (auto *years = habitPage_->findChild<QComboBox *>(QStringLiteral("组合框习惯"))) {
        years->setGeometry(0, grid->y(), kHabitYearBoxWidth, years->height());
        years->raise();
    }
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
    const int bannerLeft = ww - support.x() - support.width() - bannerWidth > 0 ? ww - bannerWidth
                                                                               : support.x() + support.width();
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
        if (const QTextEdit *money = diaryPage_->itemBox(4)) {
            const QPoint bottom = money->mapTo(client_, QPoint(0, money->height()));
            hypertextBox_->setGeometry(0, bottom.y() + statusBar_->height() - 2, statusBar_->width(),
                                       statusBar_->height());
        }
    }
}
