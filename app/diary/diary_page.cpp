/*
 * Builds and runs the diary page: labelled text boxes for the diary items, a date box with
 * navigation and save buttons, a balloon tip and a habit pick list. The constructor creates only
 * the fixed controls; build() must run once afterwards to create the item controls from the item
 * table, and the loading, saving and placing methods return early until it has. Texts pass between
 * the boxes and DiaryStore through boxText and setBoxText, which convert line breaks with
 * DiaryRules. One event filter on every box and post check box drives the tips, the habit pick
 * list, the modified flag and the optional microblog callbacks.
 */
#include "diary/diary_page.h"

#include "common/balloon_tip.h"
#include "common/clock.h"
#include "diary/diary_items.h"
#include "habits/habit_rules.h"
#include "common/text_util.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QTextEdit>

namespace {

const QColor kLabelColour(219, 234, 191);
const QColor kBoxColour(253, 253, 253);
const QColor kTextColour(57, 88, 31);
// Dynamic property holding each control's tag: the caption of a label, the box tag of a box, or
// the item number of a post check box; gotFocus looks the tip up by a box's tag.
const char kTagProperty[] = "tag";
// Height of a label line in the provisional placement and of the date and button row; the habit
// pick list is four of these tall.
constexpr int kLabelHeight = 20;

QString tagOf(const QObject *object)
{
    return object->property(kTagProperty).toString();
}

// A widget paints its Window colour only with auto-fill on, so both steps are needed for the label
// colour to show.
void paintBackground(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

// The three item vectors are sized to the item table and hold null until build() fills the entries
// of the items that have such a control. The template controls lend their object names and font to
// the item controls and are hidden later by hideTemplates.
DiaryPage::DiaryPage(Database &database, const Clock &clock, Notifier &notifier, QWidget *parent)
    : QWidget(parent), store_(database, clock, notifier), clock_(clock),
      labels_(DiaryItems::kTableSize, nullptr), boxes_(DiaryItems::kTableSize, nullptr),
      posts_(DiaryItems::kTableSize, nullptr)
{
    templateLabel_ = new QLabel(QStringLiteral("成功三事"), this);
    templateLabel_->setObjectName(QStringLiteral("标签测试"));
    templateBox_ = new QTextEdit(this);
    templateBox_->setObjectName(QStringLiteral("超编测试"));
    templateCheckBox_ = new QCheckBox(this);
    templateCheckBox_->setObjectName(QStringLiteral("选择框模板"));

    // Starts on the clock's day. Any date change, typed or picked, reloads the boxes through
    // loadDay, which does nothing before build().
    dateBox_ = new QDateEdit(clock.today(), this);
    dateBox_->setObjectName(QStringLiteral("日期框晨记"));
    dateBox_->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    dateBox_->setCalendarPopup(true);
    // The same range that DiaryRules::shiftDate clamps to, so navigation can never leave the box's
    // range.
    dateBox_->setDateRange(QDate(100, 1, 1), QDate(9999, 12, 31));
    connect(dateBox_, &QDateEdit::dateChanged, this, [this] { loadDay(); });

    const auto makeButton = [this](const char16_t *name, const QString &caption, const QString &hint) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(QString::fromUtf16(name));
        button->setToolTip(hint);
        return button;
    };
    previousMonth_ = makeButton(u"超级按钮晨记上月", QStringLiteral("＜＜"), QStringLiteral("上一月"));
    previousDay_ = makeButton(u"超级按钮晨记昨天", QStringLiteral("＜"), QStringLiteral("上一日"));
    nextDay_ = makeButton(u"超级按钮晨记明天", QStringLiteral("＞"), QStringLiteral("下一日"));
    nextMonth_ = makeButton(u"超级按钮晨记下月", QStringLiteral("＞＞"), QStringLiteral("下一月"));
    saveButton_ = makeButton(u"超级按钮晨记保存", QStringLiteral("保 存"), QString());
    connect(previousMonth_, &QPushButton::clicked, this, [this] { navigate(DiaryRules::Shift::PreviousMonth); });
    connect(previousDay_, &QPushButton::clicked, this, [this] { navigate(DiaryRules::Shift::PreviousDay); });
    connect(nextDay_, &QPushButton::clicked, this, [this] { navigate(DiaryRules::Shift::NextDay); });
    connect(nextMonth_, &QPushButton::clicked, this, [this] { navigate(DiaryRules::Shift::NextMonth); });
    connect(saveButton_, &QPushButton::clicked, this, &DiaryPage::saveDay);

    tip_ = new BalloonTip(QStringLiteral("提示框晨记"), this);

    // Created hidden; gotFocus moves it under a habit name box, fills it and shows it.
    habitList_ = new QListWidget(this);
    habitList_->setObjectName(QStringLiteral("选择列表框习惯"));
    habitList_->hide();
    // A click chooses an entry; so does Return on the highlighted one (from the list itself or,
    // below, from the habit name box the list belongs to).
    connect(habitList_, &QListWidget::itemClicked, this, &DiaryPage::chooseHabitEntry);
    connect(habitList_, &QListWidget::itemActivated, this, &DiaryPage::chooseHabitEntry);
}

// A second call returns at once. For each item of buildOrder it creates a label if there is a
// caption, a box if there is a box tag and a check box if the item is posted. Each control is
// named after its template plus the item number and stored at the item's index, so the vectors can
// be indexed by item number.
void DiaryPage::build()
{
    if (built_)
        return;
    QTextEdit *previousBox = nullptr;
    for (const DiaryItems::Description &item : DiaryItems::buildOrder()) {
        if (!item.labelCaption.isEmpty()) {
            auto *label = new QLabel(item.labelCaption, this);
            label->setObjectName(templateLabel_->objectName() + QString::number(item.item));
            label->setFont(templateLabel_->font());
            label->setProperty(kTagProperty, item.labelCaption);
            if (item.fixedHeight > 0)
                label->setFixedHeight(item.fixedHeight);
            paintBackground(label, QPalette::Window, kLabelColour);
            // The day header shows today's date and the store's day count plus one, not the shown
            // day.
            if (item.item == DiaryItems::kDayHeader)
                label->setText(DiaryRules::dayHeaderCaption(clock_.today(), store_.dayCount()));
            labels_[item.item] = label;
        }
        if (!item.boxTag.isEmpty()) {
            auto *box = new QTextEdit(this);
            box->setObjectName(templateBox_->objectName() + QString::number(item.item));
            box->setAcceptRichText(false);
            box->setProperty(kTagProperty, item.boxTag);
            if (item.fixedHeight > 0)
                box->setFixedHeight(item.fixedHeight);
            QPalette palette = box->palette();
            palette.setColor(QPalette::Base, kBoxColour);
            palette.setColor(QPalette::Text, kTextColour);
            box->setPalette(palette);
            QFont font(QStringLiteral("宋体"));
            font.setPointSize(9);
            box->setFont(font);
            box->document()->setDefaultFont(font);
            box->setTextColor(kTextColour);
            // Habit boxes take no typing; their texts come only from the pick list through
            // chooseHabitEntry.
            box->setReadOnly(DiaryItems::isHabitItem(item.item));
            // Tab walks the boxes in item order; a tab character is typed with Ctrl+Tab.
            box->setTabChangesFocus(true);
            // Chains the tab order in build order, so Tab walks the boxes in the order the items
            // were built.
            if (previousBox)
                QWidget::setTabOrder(previousBox, box);
            previousBox = box;
            // Every box shares one pair of focus handlers.
            box->installEventFilter(this);
            boxes_[item.item] = box;
        }
        if (item.post) {
            auto *check = new QCheckBox(this);
            check->setObjectName(templateCheckBox_->objectName() + QString::number(item.item));
            check->setProperty(kTagProperty, QString::number(item.item));
            // Every post check box shares the same click and hover handlers.
            check->setMouseTracking(true);
            check->installEventFilter(this);
            // The callback is looked up at click time, so hooks installed after build() still take
            // effect.
            connect(check, &QCheckBox::clicked, this, [this, check] {
                if (microblog_.postCheckBoxClicked)
                    microblog_.postCheckBoxClicked(check);
            });
            posts_[item.item] = check;
        }
    }
    // Item 10 is pinned to item 9's current height; placeProvisionally puts the two side by side
    // on one centre line.
    boxes_[10]->setFixedHeight(boxes_[9]->height());
    // Set before loadPostCheckBoxes and placeProvisionally, which both return early while it is
    // false.
    built_ = true;
    loadPostCheckBoxes();
    placeProvisionally();
}

// The templates only lend their names and font to the item controls; they stay as children but are
// never shown.
void DiaryPage::hideTemplates()
{
    paintBackground(templateLabel_, QPalette::Window, kLabelColour);
    QPalette palette = templateBox_->palette();
    palette.setColor(QPalette::Base, kBoxColour);
    templateBox_->setPalette(palette);
    templateLabel_->hide();
    templateBox_->hide();
    templateCheckBox_->hide();
}

QDate DiaryPage::shownDay() const
{
    return dateBox_->date();
}

QString DiaryPage::boxText(int item) const
{
    // An item without a box yields an empty string, which the store treats as an empty item.
    const QTextEdit *box = itemBox(item);
    if (!box)
        return {};
    // The raw text keeps every character (toPlainText would turn no-break spaces into blanks);
    // its paragraph and line separators become CR LF on the way to the store.
    return DiaryRules::toStoredText(box->document()->toRawText());
}

// Stored CR LF becomes LF. The text colour is reset after the load so that text typed afterwards
// keeps kTextColour.
void DiaryPage::setBoxText(int item, const QString &storedText)
{
    if (QTextEdit *box = itemBox(item)) {
        box->setPlainText(DiaryRules::toBoxText(storedText));
        box->setTextColor(kTextColour);
    }
}

// Every stored item is set, so a box whose item has no text on the loaded day is cleared rather
// than keeping the previous day's text.
void DiaryPage::fillBoxes(const DiaryStore::DayTexts &texts)
{
    for (int item = DiaryItems::kFirstStored; item <= DiaryItems::kLastStored; ++item)
        setBoxText(item, texts.value(item));
}

// When the store cannot read the day the boxes keep what they showed before.
void DiaryPage::loadDay()
{
    if (!built_)
        return;
    // A pick list left open must offer the habits of the day now shown: an entry of the month
    // left behind would mark that month's habit for a day of another month. (Open also while
    // another page is in front: it shows again with the diary.)
    if (!habitList_->isHidden())
        refillOpenHabitList();
    if (const auto texts = store_.loadDay(shownDay()))
        fillBoxes(*texts);
}

// Unlike loadDay this does not move the date box, so the boxes can show today while shownDay() is
// another day.
void DiaryPage::loadToday()
{
    if (!built_)
        return;
    if (const auto texts = store_.loadDay(clock_.today()))
        fillBoxes(*texts);
}

// Collects every stored item from the boxes and saves them as one page. The modified flag is
// cleared only on success, and the posting hook runs only when the saved day is today.
void DiaryPage::saveDay()
{
    if (!built_)
        return;
    const QDate day = shownDay();
    DiaryStore::DayTexts texts = DiaryStore::emptyDay();
    for (int item = DiaryItems::kFirstStored; item <= DiaryItems::kLastStored; ++item)
        texts[item] = boxText(item);
    const DiaryStore::SaveResult result = store_.saveDay(day, texts);
    // Reported even when a later item failed: the habit slot was already written by then.
    if (result.habitSlotWritten && habitSlotWritten_)
        habitSlotWritten_(day);
    if (!result.ok)
        return;
    setModified(false);
    if (day == clock_.today())
        handOverToPosting();
}

// The store updates the remembered date, so the check runs once per day. Only a ShowToday answer
// moves the page to today; NothingToDo or a failure leave it where it is.
void DiaryPage::carryOverCheck()
{
    if (store_.carryOverCheck(lastCarryOverCheck_) == DiaryStore::CarryOver::ShowToday)
        showDay(clock_.today());
}

// Emits only on a real change, so repeated calls with the same value send no signal.
void DiaryPage::setModified(bool modified)
{
    if (modified_ == modified)
        return;
    modified_ = modified;
    emit modifiedChanged(modified);
}

// The blocker keeps setDate from triggering loadDay through dateChanged, and the explicit call
// then reloads even when the day equals the shown one.
void DiaryPage::showDay(const QDate &day)
{
    // One load per change, whether or not the date box moved.
    {
        const QSignalBlocker blocker(dateBox_);
        dateBox_->setDate(day);
    }
    loadDay();
}

void DiaryPage::navigate(DiaryRules::Shift shift)
{
    // shiftDate never leaves the date box's range, so setDate never rejects the result.
    showDay(DiaryRules::shiftDate(shownDay(), shift));
}

// Nothing is consumed except the keys boxKeyPressed takes; mouse-move and focus events always go
// on to the base filter after being handled.
bool DiaryPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove && microblog_.postCheckBoxHovered) {
        // Only the page's own post check boxes count; other watched objects are ignored.
        if (auto *check = qobject_cast<QCheckBox *>(watched); check && posts_.contains(check))
            microblog_.postCheckBoxHovered(check);
    }
    if (event->type() == QEvent::KeyPress) {
        if (auto *box = qobject_cast<QTextEdit *>(watched); box && boxes_.contains(box) &&
                                                            boxKeyPressed(box, static_cast<QKeyEvent *>(event)))
            return true;
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        if (auto *box = qobject_cast<QTextEdit *>(watched); box && boxes_.contains(box)) {
            if (event->type() == QEvent::FocusIn)
                gotFocus(box);
            else
                lostFocus(box);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Returns true when the key has been handled and must not reach the box.
bool DiaryPage::boxKeyPressed(QTextEdit *box, QKeyEvent *event)
{
    // Tab itself moves on to the next box; Ctrl+Tab is how a tab character gets typed.
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ControlModifier) {
        // On a read-only habit box the key is still swallowed, so Ctrl+Tab neither types nor moves
        // focus there.
        if (!box->isReadOnly())
            box->textCursor().insertText(QStringLiteral("\t"));
        return true;
    }
    // While a habit name box has the focus its pick list answers the keyboard: the arrows
    // move through the entries and Return chooses the highlighted one, as a click would.
    const int item = static_cast<int>(boxes_.indexOf(box));
    // Without an open, non-empty list the arrows and Return reach the box as usual.
    if (DiaryItems::habitSlotOfNameItem(item) < 0 || !habitList_->isVisible() || habitList_->count() == 0)
        return false;
    const int last = habitList_->count() - 1;
    const int row = habitList_->currentRow();
    switch (event->key()) {
    case Qt::Key_Down:
        // With no highlighted row both arrows highlight row 0; Down on the last row and Up on row
        // 0 stay put, e.g. with three entries Down from row 2 stays on 2.
        habitList_->setCurrentRow(row < 0 ? 0 : qMin(row + 1, last));
        return true;
    case Qt::Key_Up:
        habitList_->setCurrentRow(row < 0 ? 0 : qMax(row - 1, 0));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With nothing highlighted, Return falls through to the box and types a new line.
        if (QListWidgetItem *entry = habitList_->currentItem()) {
            chooseHabitEntry(entry);
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Shows the box's tip, opens the habit pick list under a habit name box, and records the text so
// lostFocus can tell whether it changed.
void DiaryPage::gotFocus(QTextEdit *box)
{
    const QString tag = tagOf(box);
    const QRect frame = box->geometry();
    const QString tip = DiaryItems::tipOfTag(tag);
    // The plan's tip is anchored at the box's right edge, 25 pixels down; other tips at the
    // horizontal middle, 55 pixels down. Both points are mapped from the page to screen
    // coordinates.
    if (tag == DiaryItems::describe(DiaryItems::kTodayPlan)->boxTag)
        showTip(tip, box->parentWidget()->mapToGlobal(QPoint(frame.x() + frame.width(), frame.y() + 25)));
    else if (!tip.isEmpty())
        showTip(tip, box->parentWidget()->mapToGlobal(QPoint(frame.x() + frame.width() / 2, frame.y() + 55)));
    else
        tip_->hide();

    const int item = static_cast<int>(boxes_.indexOf(box));
    const int slot = DiaryItems::habitSlotOfNameItem(item);
    if (slot >= 0) {
        // One pixel below the box, as wide as the box and 80 pixels tall.
        habitList_->move(frame.x(), frame.y() + frame.height() + 1);
        habitList_->resize(frame.width(), 4 * kLabelHeight);
        const QDate day = shownDay();
        // Habits are per month, so the list is filled for the first day of the shown day's month.
        fillHabitPickList(QDate(day.year(), day.month(), 1), slot);
        habitList_->raise();
        habitList_->show();
    }
    // Taken through boxText, so the comparison in lostFocus sees the stored form of the text.
    focusText_ = boxText(item);
}

// Trimmed texts are compared, so adding or removing only leading or trailing spaces does not mark
// the page modified. Focus loss never clears the flag.
void DiaryPage::lostFocus(QTextEdit *box)
{
    const int item = static_cast<int>(boxes_.indexOf(box));
    if (trimSpaces(boxText(item)) != trimSpaces(focusText_))
        setModified(true);
}

void DiaryPage::showTip(const QString &tip, const QPoint &at)
{
    tip_->showText(at, DiaryRules::tipMarkupToHtml(tip));
}

// Returns false and leaves the list untouched when the month's habits cannot be read. Otherwise
// the cancel entry ends up first and the slot's habit, if the month has one for that slot, second;
// both carry the slot number.
bool DiaryPage::fillHabitPickList(const QDate &month, int slot)
{
    const auto habits = store_.habits().slotHabits(month);
    if (!habits)
        return false;
    habitList_->clear();
    // A slot past the month's habits gets only the cancel entry.
    if (slot < habits->size()) {
        auto *entry = new QListWidgetItem(habits->at(slot).label());
        entry->setData(Qt::UserRole, slot);
        habitList_->insertItem(0, entry);
    }
    auto *cancel = new QListWidgetItem(DiaryItems::cancelEntryText());
    cancel->setData(Qt::UserRole, slot);
    habitList_->insertItem(0, cancel);
    return true;
}

void DiaryPage::refillOpenHabitList()
{
    // Row 0 is always the cancel entry, which carries the slot as well; an empty list falls back
    // to slot 0.
    const int slot = habitList_->count() > 0 ? habitList_->item(0)->data(Qt::UserRole).toInt() : 0;
    const QDate day = shownDay();
    // When the month cannot be read, nothing of the old month may stay to be chosen later.
    if (!fillHabitPickList(QDate(day.year(), day.month(), 1), slot)) {
        habitList_->clear();
        habitList_->hide();
    }
}

// Writes the chosen habit and its done text into the slot's name and status boxes, or clears both
// for the cancel entry.
void DiaryPage::chooseHabitEntry(QListWidgetItem *entry)
{
    // A click may also activate the entry: the first of the two chooses, the list is closed
    // for the second.
    if (!entry || !habitList_->isVisible())
        return;
    habitList_->hide();
    const int value = entry->data(Qt::UserRole).toInt();
    // Keeps the index inside the three slot arrays: 0 and 1 stay, any other value becomes 2.
    const int slot = value == 0 ? 0 : (value == 1 ? 1 : 2);
    const QString text = entry->text();
    const int nameItem = DiaryItems::kHabitNameItems[slot];
    const int statusItem = DiaryItems::kHabitStatusItems[slot];
    // The name box is compared with the entry text, so choosing the habit already shown does not
    // mark the page modified.
    if (boxText(nameItem) != text)
        setModified(true);
    if (text != DiaryItems::cancelEntryText()) {
        setBoxText(nameItem, text);
        setBoxText(statusItem, DiaryItems::habitDoneText());
    } else {
        setBoxText(nameItem, QString());
        setBoxText(statusItem, QString());
    }
}

void DiaryPage::loadPostCheckBoxes()
{
    if (built_ && microblog_.loadPostCheckBoxes)
        microblog_.loadPostCheckBoxes(*this);
}

void DiaryPage::handOverToPosting()
{
    if (microblog_.postAfterSave)
        microblog_.postAfterSave();
}

// Every resize places the controls again with the new cell sizes.
void DiaryPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeProvisionally();
}

// Example for a 900 by 600 page: cells of 300 by 200, the top-left cell split at 120 so that item
// 1 gets a 100-pixel box and item 2 a 60-pixel box below their 20-pixel labels.
void DiaryPage::placeProvisionally()
{
    // A plain three-by-three placement that keeps every control reachable until the main
    // window's layout takes over.
    if (!built_)
        return;
    const int cellWidth = width() / 3;
    const int cellHeight = height() / 3;
    const auto cellRect = [&](int column, int row) { return QRect(column * cellWidth, row * cellHeight, cellWidth, cellHeight); };
    const auto stack = [&](int item, const QRect &area) {
        labels_[item]->setGeometry(area.x(), area.y(), area.width(), kLabelHeight);
        boxes_[item]->setGeometry(area.x(), area.y() + kLabelHeight, area.width(), qMax(0, area.height() - kLabelHeight));
    };

    const QRect topLeft = cellRect(0, 0);
    const int upper = topLeft.height() * 3 / 5;
    stack(1, QRect(topLeft.x(), topLeft.y(), topLeft.width(), upper));
    stack(2, QRect(topLeft.x(), topLeft.y() + upper, topLeft.width(), topLeft.height() - upper));
    stack(3, cellRect(0, 1));
    stack(5, cellRect(1, 0));
    stack(13, cellRect(1, 2));
    stack(14, cellRect(2, 0));
    stack(15, cellRect(2, 1));
    stack(16, cellRect(2, 2));

    const QRect bottomLeft = cellRect(0, 2);
    // Items 17 and 18 share one line below item 4's label, each caption and box a twelfth of the
    // page wide (75 pixels on a 900-pixel page); item 4's box takes what remains of the cell.
    const int twelfth = width() / 12;
    labels_[4]->setGeometry(bottomLeft.x(), bottomLeft.y(), bottomLeft.width(), kLabelHeight);
    const int moneyLine = bottomLeft.y() + kLabelHeight;
    labels_[17]->setGeometry(bottomLeft.x(), moneyLine, twelfth, kLabelHeight);
    boxes_[17]->setGeometry(bottomLeft.x() + twelfth, moneyLine, twelfth, kLabelHeight);
    labels_[18]->setGeometry(bottomLeft.x() + 2 * twelfth, moneyLine, twelfth, kLabelHeight);
    boxes_[18]->setGeometry(bottomLeft.x() + 3 * twelfth, moneyLine, twelfth, kLabelHeight);
    boxes_[4]->setGeometry(bottomLeft.x(), moneyLine + kLabelHeight, bottomLeft.width(),
                           qMax(0, bottomLeft.height() - 2 * kLabelHeight));

    const QRect centre = cellRect(1, 1);
    const int line = DiaryItems::kCentreLineHeight;
    // On a 300-pixel centre cell the captions take 75 pixels and the boxes 225; items 9 and 10
    // split that into 112 and 113.
    const int captionWidth = centre.width() / 4;
    const int rest = centre.width() - captionWidth;
    int y = centre.y();
    labels_[25]->setGeometry(centre.x(), y, centre.width(), line);
    y += line;
    for (int item : {6, 7, 8}) {
        labels_[item]->setGeometry(centre.x(), y, captionWidth, line);
        boxes_[item]->setGeometry(centre.x() + captionWidth, y, rest, line);
        y += line;
    }
    labels_[23]->setGeometry(centre.x(), y, captionWidth, line);
    boxes_[9]->setGeometry(centre.x() + captionWidth, y, rest / 2, line);
    boxes_[10]->setGeometry(centre.x() + captionWidth + rest / 2, y, rest - rest / 2, line);
    y += line;
    labels_[24]->setGeometry(centre.x(), y, captionWidth, line);
    for (int slot = 0; slot < 3; ++slot) {
        // Name boxes take two thirds of the box width, e.g. 150 of 225, and the status boxes the
        // remaining 75.
        const int nameWidth = rest * 2 / 3;
        boxes_[DiaryItems::kHabitNameItems[slot]]->setGeometry(centre.x() + captionWidth, y, nameWidth, line);
        boxes_[DiaryItems::kHabitStatusItems[slot]]->setGeometry(centre.x() + captionWidth + nameWidth, y,
                                                                  rest - nameWidth, line);
        y += line;
    }

    for (int item = 1; item < DiaryItems::kTableSize; ++item) {
        QCheckBox *check = posts_[item];
        if (!check)
            continue;
        // Item 11's check box is placed on item 12's box.
        const QRect box = boxes_[item == 11 ? 12 : item]->geometry();
        check->adjustSize();
        // Sits one pixel inside the box's top-right corner; raise keeps it above the box, which
        // was placed after it was created.
        check->move(box.right() - check->width() - 1, box.top() + 1);
        check->raise();
    }

    // The date box and its buttons at the right end of the first label line; the save button
    // on the plan's label line.
    const QRect firstLabel = labels_[1]->geometry();
    // Placed right to left from two pixels inside the first label's right end, 2-pixel gaps
    // between: with the label at x 0 and 300 wide, next month starts at 269, next day at 239, the
    // date box at 137, previous day at 107 and previous month at 77.
    int x = firstLabel.right() - 2;
    for (QWidget *widget : {static_cast<QWidget *>(nextMonth_), static_cast<QWidget *>(nextDay_),
                            static_cast<QWidget *>(dateBox_), static_cast<QWidget *>(previousDay_),
                            static_cast<QWidget *>(previousMonth_)}) {
        const int w = widget == dateBox_ ? 100 : 28;
        x -= w;
        widget->setGeometry(x, firstLabel.y() + 2, w, kLabelHeight - 2);
        widget->raise();
        x -= 2;
    }
    const QRect planLabel = labels_[5]->geometry();
    // The save button sits 220 pixels into the plan's label line.
    saveButton_->setGeometry(planLabel.x() + 220, planLabel.y() + 2, 60, kLabelHeight - 2);
    saveButton_->raise();
    // Raised last so the open pick list stays above the controls placed before it.
    habitList_->raise();
}
