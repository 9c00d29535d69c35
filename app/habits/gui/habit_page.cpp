#include "habits/gui/habit_page.h"

#include "common/clock.h"
#include "common/gui/balloon_tip.h"
#include "common/notifier.h"
#include "habits/habit_rules.h"
#include "store/plan_ids.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

const QColor kCaptionColour(219, 235, 190);
const QColor kDoneColour(0, 255, 0);
const QColor kCalendarColour(253, 253, 253);
const QColor kWhite(255, 255, 255);
constexpr int kFirstYear = 2010;
constexpr int kYears = 100;
constexpr int kTipMs = 3000;
constexpr int kNoteOffset = 514;
constexpr int kNoteWidth = 972;
constexpr int kYearBoxWidth = 106;
constexpr int kGridBottomMargin = 30;

// The name row of block k (the row below the block's top); the calendar and the statistics lines
// follow it.
int blockRow(int block)
{
    return 6 * block + 1;
}

int blockOfRow(int row)
{
    if (row <= 6)
        return 0;
    if (row <= 12)
        return 1;
    return 2;
}

QPoint dayCell(int block, int day)
{
    return QPoint((day - 1) % 7, 6 * block + 2 + (day - 1) / 7);
}

// Where the four reward and the four penalty texts of a block live: (row offset, column).
const QPoint kRewardCells[4] = {{10, 2}, {19, 2}, {10, 3}, {19, 3}};
const QPoint kPenaltyCells[4] = {{10, 4}, {19, 4}, {10, 5}, {19, 5}};

} // namespace

HabitPage::HabitPage(Database &database, const Clock &clock, Notifier &notifier, QWidget *parent)
    : QWidget(parent), store_(database, clock), clock_(clock), notifier_(notifier)
{
    yearBox_ = new QComboBox(this);
    yearBox_->setObjectName(QStringLiteral("组合框习惯"));
    grid_ = new QTableWidget(kRows, kColumns, this);
    grid_->setObjectName(QStringLiteral("高表习惯"));
    note_ = new QLabel(QStringLiteral("\r\n 这里是习惯培养计划制定界面和习惯培养执行统计界面。\r\n\r\n "
                                      "习惯的具体执行请每天在晨间日记中选择，这里会自动统计出习惯执行的情况。"),
                       this);
    note_->setObjectName(QStringLiteral("标签习惯养成提示"));
    note_->setWordWrap(true);

    tip_ = new BalloonTip(QStringLiteral("气球提示框习惯"), this);
    tip_->setDisplayTime(kTipMs);

    reportButton_ = new QPushButton(QStringLiteral("成长报告"), this);
    reportButton_->setObjectName(QStringLiteral("按钮成长报告"));
    reportButton_->setToolTip(QStringLiteral("习惯的连续天数、习惯强度和全年热力图"));
    connect(reportButton_, &QPushButton::clicked, this, [this] {
        const QDate shown = HabitRules::monthFirstDay(displayedMonth());
        emit reportRequested(shown.isValid() ? shown
                                             : HabitRules::monthFirstDay(HabitRules::monthText(clock_.today())));
    });

    connect(yearBox_, &QComboBox::activated, this, &HabitPage::chooseYear);
    // A header cell counts when it is clicked, or reached with the arrow keys.
    connect(grid_, &QTableWidget::cellClicked, this, &HabitPage::clickCell);
    connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        if (!filling_ && !pressing_)
            clickCell(row, column);
    });
    grid_->viewport()->installEventFilter(this);
    // An edit ends when its editor is confirmed, changed or not: the text is stored by the time
    // the editor closes.
    connect(grid_->itemDelegate(), &QAbstractItemDelegate::commitData, this,
            [this] { confirmedCell_ = grid_->currentIndex(); });
    // A reload that waited for the cell editor runs once the editor has closed (and its text has
    // been stored).
    connect(grid_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
        if (const QPersistentModelIndex confirmed = std::exchange(confirmedCell_, {}); confirmed.isValid())
            editEnded(cell(confirmed.row(), confirmed.column()));
        if (reloadPending_)
            QMetaObject::invokeMethod(this, &HabitPage::reloadMonth, Qt::QueuedConnection);
    });
}

QString HabitPage::staleText()
{
    return QStringLiteral("这个习惯已在别处删除或改了编号，没有保存，页面已重新读取");
}

QTableWidgetItem *HabitPage::cell(int row, int column) const
{
    return grid_->item(row, column);
}

QString HabitPage::cellText(int row, int column) const
{
    const QTableWidgetItem *item = cell(row, column);
    return item ? item->text() : QString();
}

void HabitPage::setCellText(int row, int column, const QString &text)
{
    if (QTableWidgetItem *item = cell(row, column))
        item->setText(text);
}

void HabitPage::buildGrid(const QDate &day)
{
    filling_ = true;
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setMinimumSectionSize(1);
    grid_->verticalHeader()->setMinimumSectionSize(1);
    for (int column = 0; column < kColumns; ++column)
        grid_->setColumnWidth(column, kCellSize);
    for (int row = 0; row < kRows; ++row) {
        grid_->setRowHeight(row, kCellSize);
        for (int column = 0; column < kColumns; ++column) {
            auto *item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            // Only the names, targets, rewards and penalties are the user's; they are opened
            // up below.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            grid_->setItem(row, column, item);
        }
    }
    const auto editable = [this](int row, int column) {
        cell(row, column)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    };

    // Month header.
    for (int column = 0; column < kColumns; ++column)
        cell(0, column)->setBackground(kCaptionColour);
    for (int month = 1; month <= 12; ++month) {
        const int column = 2 * month + 2;
        grid_->setSpan(0, column, 1, 2);
        setCellText(0, column, QString::number(month) + QStringLiteral("月"));
    }
    grid_->setSpan(0, 28, 1, 8);

    for (int block = 0; block < 3; ++block) {
        const int nameRow = blockRow(block);
        grid_->setSpan(nameRow, 0, 1, 3);
        setCellText(nameRow, 0, QStringLiteral("新习惯"));
        cell(nameRow, 0)->setBackground(kCaptionColour);
        grid_->setSpan(nameRow, 3, 1, 16);
        editable(nameRow, 3);
        grid_->setSpan(nameRow, 19, 1, 3);
        setCellText(nameRow, 19, QStringLiteral("旧习惯"));
        cell(nameRow, 19)->setBackground(kCaptionColour);
        grid_->setSpan(nameRow, 22, 1, 14);
        editable(nameRow, 22);

        for (int day = 1; day <= 31; ++day) {
            const QPoint at = dayCell(block, day);
            setCellText(at.y(), at.x(), QString::number(day));
        }

        // The statistics lines.
        const QString captions[4] = {QStringLiteral("连续完成"), QStringLiteral("累计完成"), QStringLiteral("连续中断"),
                                     QStringLiteral("累计中断")};
        for (int line = 0; line < 4; ++line) {
            const int row = nameRow + 1 + line;
            grid_->setSpan(row, 7, 1, 3);
            grid_->setSpan(row, 10, 1, 2);
            grid_->setSpan(row, 12, 1, 7);
            grid_->setSpan(row, 19, 1, 17);
            setCellText(row, 7, captions[line]);
            setCellText(row, 12, line < 2 ? HabitRules::initialRewardText() : HabitRules::initialPenaltyText());
            cell(row, 7)->setBackground(kCaptionColour);
            cell(row, 12)->setBackground(kCaptionColour);
            editable(row, 10);
            editable(row, 19);
        }

        // The hidden id of the block's habit, drawn white on white.
        grid_->setSpan(nameRow + 5, 7, 1, 29);
        cell(nameRow + 5, 7)->setForeground(kWhite);
    }

    yearBox_->clear();
    for (int i = 0; i < kYears; ++i)
        yearBox_->addItem(QString::number(kFirstYear + i) + QStringLiteral("年"));
    const int year = day.isValid() ? day.year() : clock_.today().year();
    yearBox_->setCurrentIndex(qBound(0, year - kFirstYear, kYears - 1));
    clearBlocks();
    filling_ = false;
}

void HabitPage::clearBlocks()
{
    const bool wasFilling = filling_;
    filling_ = true;
    for (int block = 0; block < 3; ++block) {
        const int nameRow = blockRow(block);
        const int blockTop = nameRow - 1;
        setCellText(nameRow, 3, QString());
        setCellText(nameRow, 22, QString());
        for (int i = 0; i < 4; ++i) {
            setCellText(blockTop + kRewardCells[i].y(), kRewardCells[i].x(), QString());
            setCellText(blockTop + kPenaltyCells[i].y(), kPenaltyCells[i].x(), QString());
        }
        // An empty block shows no counts of the habit it held before.
        for (int line = 0; line < 4; ++line)
            setCellText(nameRow + 1 + line, 12,
                        line < 2 ? HabitRules::initialRewardText() : HabitRules::initialPenaltyText());
        setCellText(nameRow + 5, 7, QString());
        cell(nameRow + 5, 7)->setData(Qt::UserRole, QVariant());
        for (int day = 1; day <= 31; ++day) {
            const QPoint at = dayCell(block, day);
            cell(at.y(), at.x())->setBackground(kCalendarColour);
        }
    }
    filling_ = wasFilling;
}

void HabitPage::whitenHeader()
{
    for (int column = 0; column < kColumns; ++column)
        cell(0, column)->setBackground(kWhite);
}

void HabitPage::colourHeaderOf(int month)
{
    if (month >= 1 && month <= 12)
        cell(0, 2 * month + 2)->setBackground(kDoneColour);
}

QString HabitPage::displayedMonth() const
{
    return cellText(0, 28);
}

int HabitPage::chosenYear() const
{
    return kFirstYear + qMax(0, yearBox_->currentIndex());
}

void HabitPage::loadMonth(const QString &monthText)
{
    if (!cell(0, 0))
        return;
    QString month = monthText;
    if (month.size() != 7 || !HabitRules::monthFirstDay(month).isValid())
        month = HabitRules::monthText(clock_.today());
    const QDate first = HabitRules::monthFirstDay(month);

    const auto rows = store_.monthHabits(month);
    if (!rows) {
        notifier_.message(rows.failure().text());
        return;
    }
    // Everything the page shows is of the month shown, whichever way it was chosen: the year
    // box, the month's header, and blocks that hold nothing of the month shown before.
    filling_ = true;
    // The other months' buttons take the colour of the rest of the header row.
    for (int other = 1; other <= 12; ++other)
        cell(0, 2 * other + 2)->setBackground(cell(0, 0)->background());
    colourHeaderOf(first.month());
    yearBox_->setCurrentIndex(qBound(0, first.year() - kFirstYear, kYears - 1));
    setCellText(0, 28, month);
    clearBlocks();
    const int days = HabitRules::countedDays(first, clock_.today());
    for (int block = 0; block < rows->size() && block < HabitStore::kHabitsPerMonth; ++block) {
        const HabitRow &habit = rows->at(block);
        const int nameRow = blockRow(block);
        const int blockTop = nameRow - 1;
        setCellText(nameRow, 3, habit.newHabit);
        setCellText(nameRow, 22, habit.oldHabit);
        for (int day = 1; day <= 31; ++day) {
            if (day <= habit.record.size() && habit.record.at(day - 1) == QLatin1Char('1')) {
                const QPoint at = dayCell(block, day);
                cell(at.y(), at.x())->setBackground(kDoneColour);
            }
        }
        const QStringList reward = HabitRules::splitSettings(habit.reward);
        const QStringList penalty = HabitRules::splitSettings(habit.penalty);
        for (int i = 0; i < 4; ++i) {
            setCellText(blockTop + kRewardCells[i].y(), kRewardCells[i].x(), reward.at(i));
            setCellText(blockTop + kPenaltyCells[i].y(), kPenaltyCells[i].x(), penalty.at(i));
        }
        setCellText(nameRow + 5, 7, QString::number(habit.planId));
        cell(nameRow + 5, 7)->setData(Qt::UserRole, habit.uid);

        const HabitRules::Statistics counts = HabitRules::statistics(habit.record, days);
        setCellText(nameRow + 1, 12, HabitRules::rewardCountText(counts.longestCompletionRun));
        setCellText(nameRow + 2, 12, HabitRules::rewardCountText(counts.totalCompletions));
        setCellText(nameRow + 3, 12, HabitRules::penaltyCountText(counts.longestBreakRun));
        setCellText(nameRow + 4, 12, HabitRules::penaltyCountText(counts.totalBreaks));
    }
    filling_ = false;
}

void HabitPage::reloadIfShowing(const QDate &day)
{
    if (displayedMonth() == HabitRules::monthText(day))
        reloadMonth();
}

bool HabitPage::cellEditorOpen() const
{
    return grid_->indexWidget(grid_->currentIndex()) != nullptr;
}

void HabitPage::reloadMonth()
{
    // A reload under an open cell editor would put another habit under what the user is typing.
    if (cellEditorOpen()) {
        reloadPending_ = true;
        return;
    }
    reloadPending_ = false;
    loadMonth(displayedMonth());
}

void HabitPage::chooseYear(int index)
{
    filling_ = true;
    whitenHeader();
    filling_ = false;
    loadMonth(QString::number(kFirstYear + index) + QStringLiteral("/01"));
}

void HabitPage::clickCell(int row, int column)
{
    if (row != 0 || column < 4 || column > 26 || column % 2 != 0)
        return;
    const int month = column / 2 - 1;
    filling_ = true;
    whitenHeader();
    filling_ = false;
    loadMonth(QString::number(chosenYear()) + QLatin1Char('/') +
              QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0')));
}

void HabitPage::editEnded(QTableWidgetItem *item)
{
    if (filling_ || !item)
        return;
    const int blockTop = 6 * blockOfRow(item->row());
    const QString id = cellText(blockTop + 6, 7);
    const QString uid = cell(blockTop + 6, 7)->data(Qt::UserRole).toString();
    const QString newHabit = cellText(blockTop + 1, 3);
    const QString oldHabit = cellText(blockTop + 1, 22);
    QStringList reward;
    QStringList penalty;
    for (int i = 0; i < 4; ++i) {
        reward.append(cellText(blockTop + kRewardCells[i].y(), kRewardCells[i].x()));
        penalty.append(cellText(blockTop + kPenaltyCells[i].y(), kPenaltyCells[i].x()));
    }
    // A habit is never deleted from the grid, and a block without a name is not stored.
    if (newHabit.isEmpty())
        return;
    if (!id.isEmpty()) {
        const StoreResult<bool> updated = store_.updateHabit(
            id.toInt(), uid, newHabit, oldHabit, HabitRules::joinSettings(reward), HabitRules::joinSettings(penalty));
        if (!updated) {
            notifier_.message(updated.failure().text());
        } else if (!*updated) {
            showTip(staleText());
            // After the editor has closed: the month is read again once nothing is being typed.
            reloadPending_ = true;
        } else {
            showTip(QStringLiteral("成功更新新习惯"));
        }
        return;
    }
    // A new habit belongs to the month the grid shows.
    const QDate first = HabitRules::monthFirstDay(displayedMonth());
    if (!first.isValid())
        return;
    const QString newUid = newPlanUid();
    const StoreResult<int> newId = store_.insertHabit(first, newHabit, oldHabit, HabitRules::joinSettings(reward),
                                                      HabitRules::joinSettings(penalty), newUid);
    if (!newId) {
        notifier_.message(newId.failure().text());
        return;
    }
    filling_ = true;
    setCellText(blockTop + 6, 7, QString::number(*newId));
    cell(blockTop + 6, 7)->setData(Qt::UserRole, newUid);
    filling_ = false;
    showTip(QStringLiteral("成功增加新习惯"));
}

bool HabitPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == grid_->viewport()) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            pressing_ = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            pressing_ = false;
    }
    return QWidget::eventFilter(watched, event);
}

void HabitPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeControls();
}

int HabitPage::tabFrameHeight() const
{
    for (const QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (const auto *tabs = qobject_cast<const QTabWidget *>(ancestor))
            return tabs->height() - height();
    }
    return 0;
}

void HabitPage::placeControls()
{
    // The grid leaves free below it as much again as the tab control's bar and frame take, and
    // 30 pixels more; the note sits over its lower part, the year box over its month header.
    grid_->setGeometry(0, 0, width(), height() - tabFrameHeight() - kGridBottomMargin);
    // As tall as its text needs at its width, so that the instruction in its last line shows.
    const int textHeight = note_->hasHeightForWidth() ? note_->heightForWidth(kNoteWidth) : -1;
    note_->setGeometry(grid_->x(), grid_->y() + kNoteOffset, kNoteWidth,
                       std::max(textHeight, note_->sizeHint().height()));
    note_->raise();
    yearBox_->setGeometry(0, grid_->y(), kYearBoxWidth, yearBox_->height());
    yearBox_->raise();
    // At the right end of the note's first line, which its short text leaves empty.
    const QSize button = reportButton_->sizeHint();
    reportButton_->setGeometry(note_->x() + kNoteWidth - button.width(), note_->y() + 4, button.width(),
                               button.height());
    reportButton_->raise();
}

void HabitPage::showTip(const QString &text)
{
    // Right of the grid's last column, halfway down; the balloon may reach past the window.
    tip_->showText(mapToGlobal(grid_->pos() + QPoint(kColumns * kCellSize, grid_->height() / 2)), text);
}
