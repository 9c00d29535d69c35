/*
 * Shows one diary day as labels, text boxes and post check boxes built from the DiaryItems tables,
 * and reads and writes its texts through DiaryStore. Every item keeps two remembered texts:
 * loaded_ holds what the store held, and shown_ holds how the box rendered it. An item counts as
 * edited only when its box differs from shown_, so a save sends just those items, and a change
 * from the feed replaces only untyped items. Habit name boxes are read-only and filled from a pick
 * list of the shown month's habits. build() must run first: until then loading, saving, merging
 * and placement all return early, and DiaryLayout positions everything from the sizes measured on
 * the widgets.
 */
#include "diary/gui/diary_page.h"

#include "common/clock.h"
#include "common/gui/balloon_tip.h"
#include "common/notifier.h"
#include "common/text_util.h"
#include "diary/diary_items.h"
#include "habits/habit_rules.h"
#include "store/database.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>

namespace {

const QColor kLabelColour(219, 234, 191);
const QColor kBoxColour(253, 253, 253);
const QColor kTextColour(57, 88, 31);
const char kTagProperty[] = "tag";
constexpr int kLabelHeight = 20;
constexpr int kButtonWidth = 28;
constexpr int kDateBoxWidth = 100;
constexpr int kSaveButtonWidth = 60;

QString tagOf(const QObject *object)
{
    return object->property(kTagProperty).toString();
}

void paintBackground(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

// The three tables are indexed by item number and start as nulls, so an item without a label, box
// or check box stays null and every loop checks before use.
DiaryPage::DiaryPage(Database &database, const Clock &clock, Notifier &notifier, QWidget *parent)
    : QWidget(parent), store_(database, clock), clock_(clock), notifier_(notifier),
      labels_(DiaryItems::kTableSize, nullptr), boxes_(DiaryItems::kTableSize, nullptr),
      posts_(DiaryItems::kTableSize, nullptr)
{
    // The template widgets are never shown (hideTemplates hides them); build reuses their object
    // names as prefixes for the per-item object names, and the label template's font.
    templateLabel_ = new QLabel(QStringLiteral("成功三事"), this);
    templateLabel_->setObjectName(QStringLiteral("标签测试"));
    templateBox_ = new QTextEdit(this);
    templateBox_->setObjectName(QStringLiteral("超编测试"));
    templateCheckBox_ = new QCheckBox(this);
    templateCheckBox_->setObjectName(QStringLiteral("选择框模板"));

    dateBox_ = new QDateEdit(clock.today(), this);
    dateBox_->setObjectName(QStringLiteral("日期框晨记"));
    dateBox_->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    dateBox_->setCalendarPopup(true);
    // The popup calendar is limited to this range of dates.
    dateBox_->setDateRange(QDate(100, 1, 1), QDate(9999, 12, 31));
    // Any date change, typed or picked in the calendar, reloads the page; showDay blocks this
    // signal and loads by itself.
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

    habitList_ = new QListWidget(this);
    habitList_->setObjectName(QStringLiteral("选择列表框习惯"));
    habitList_->hide();
    // A click chooses an entry; so does Return on the highlighted one (from the list itself or,
    // below, from the habit name box the list belongs to).
    connect(habitList_, &QListWidget::itemClicked, this, &DiaryPage::chooseHabitEntry);
    connect(habitList_, &QListWidget::itemActivated, this, &DiaryPage::chooseHabitEntry);

    // Store changes from any source arrive here; dataChanged reacts only to the day on show.
    connect(&database.feed(), &ChangeFeed::changed, this, &DiaryPage::dataChanged);
}

void DiaryPage::build()
{
    // Runs once; a second call would create a second set of widgets over the first.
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
            if (item.item == DiaryItems::kDayHeader)
                label->setText(DiaryRules::dayHeaderCaption(clock_.today(), reported(store_.dayCount(), 0)));
            labels_[item.item] = label;
        }
        if (!item.boxTag.isEmpty()) {
            auto *box = new QTextEdit(this);
            box->setObjectName(templateBox_->objectName() + QString::number(item.item));
            // Plain text only, so the text read back for the store carries no formatting.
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
            // Habit boxes cannot be typed in; they change only through chooseHabitEntry.
            box->setReadOnly(DiaryItems::isHabitItem(item.item));
            // Tab walks the boxes in item order; a tab character is typed with Ctrl+Tab.
            box->setTabChangesFocus(true);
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
            connect(check, &QCheckBox::clicked, this, [this, check] {
                if (microblog_.postCheckBoxClicked)
                    microblog_.postCheckBoxClicked(check);
            });
            posts_[item.item] = check;
        }
    }
    // The box of item 10 gets the height that item 9's box has at this point.
    boxes_[10]->setFixedHeight(boxes_[9]->height());
    built_ = true;
    // Called after built_ is set, because loadPostCheckBoxes does nothing while built_ is false.
    loadPostCheckBoxes();
    giveStartingSizes();
    // The pick list opens over the boxes it belongs to.
    habitList_->raise();
    placeControls();
}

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
    const QTextEdit *box = itemBox(item);
    if (!box)
        return {};
    // The raw text keeps every character (toPlainText would turn no-break spaces into blanks);
    // its paragraph and line separators become CR LF on the way to the store.
    return DiaryRules::toStoredText(box->document()->toRawText());
}

void DiaryPage::setBoxText(int item, const QString &storedText)
{
    Q_ASSERT(item >= DiaryItems::kFirstStored && item <= DiaryItems::kLastStored);
    if (QTextEdit *box = itemBox(item)) {
        // Drops the highlights left by markFound, which would otherwise point into the replaced
        // text.
        box->setExtraSelections({});
        box->setPlainText(DiaryRules::toBoxText(storedText));
        box->setTextColor(kTextColour);
    }
}

void DiaryPage::takeStoredText(int item, const QString &storedText)
{
    // Order matters: shown_ must be read from the box after the new text is in it, because
    // isItemModified compares against that rendering.
    setBoxText(item, storedText);
    loaded_[item] = storedText;
    shown_[item] = boxText(item);
}

void DiaryPage::fillBoxes(const DiaryStore::DayTexts &texts)
{
    // texts.value(item) gives an empty string for any index the vector lacks, so a short vector
    // empties the remaining boxes.
    for (int item = DiaryItems::kFirstStored; item <= DiaryItems::kLastStored; ++item)
        takeStoredText(item, texts.value(item));
}

bool DiaryPage::isItemModified(int item) const
{
    // Compared with the box's own rendering of what it was given, so that a text the box shows
    // differently (line breaks) never counts as typed.
    return itemBox(item) && boxText(item) != shown_.value(item);
}

void DiaryPage::dataChanged(const DataChanges &changes)
{
    // A change to any other day leaves the page alone.
    if (built_ && changes.hasDiaryDay(shownDay()))
        mergeStoredDay();
}

void DiaryPage::mergeStoredDay()
{
    if (!built_)
        return;
    // On a failed load the boxes keep what they show.
    const auto texts = store_.loadDay(shownDay());
    if (!texts) {
        report(texts.failure());
        return;
    }
    for (int item = DiaryItems::kFirstStored; item <= DiaryItems::kLastStored; ++item) {
        // A typed item keeps the user's text and the text it was typed over: the save finds the
        // store's newer one and keeps it in the conflict list.
        if (isItemModified(item) || texts->value(item) == loaded_.value(item))
            continue;
        takeStoredText(item, texts->value(item));
    }
}

void DiaryPage::loadDay()
{
    if (!built_)
        return;
    // A pick list left open must offer the habits of the day now shown: an entry of the month
    // left behind would mark that month's habit for a day of another month. (Open also while
    // another page is in front: it shows again with the diary.)
    if (!habitList_->isHidden())
        refillOpenHabitList();
    // The pick list is refilled before the texts load, so a failing load still leaves no entry of
    // the old month to choose.
    const auto texts = store_.loadDay(shownDay());
    if (texts)
        fillBoxes(*texts);
    else
        report(texts.failure());
}

void DiaryPage::loadToday()
{
    if (!built_)
        return;
    const auto texts = store_.loadDay(clock_.today());
    if (texts)
        fillBoxes(*texts);
    else
        report(texts.failure());
}

void DiaryPage::saveDay()
{
    if (!built_)
        return;
    const QDate day = shownDay();
    QVector<DiaryStore::ItemEdit> edits;
    for (int item = DiaryItems::kFirstStored; item <= DiaryItems::kLastStored; ++item) {
        if (isItemModified(item))
            edits.append({item, boxText(item), loaded_.value(item)});
    }
    const DiaryStore::SaveResult result = store_.saveEdits(day, edits);
    // What was written is what the store holds now: the page's own save never counts as a
    // change made elsewhere.
    for (auto it = result.written.cbegin(); it != result.written.cend(); ++it) {
        // loaded_ takes the text as stored, while shown_ takes the box's current text, so a plan
        // written without its blank lines still counts as unmodified.
        loaded_[it.key()] = it.value();
        shown_[it.key()] = boxText(it.key());
    }
    if (!result.conflictItems.isEmpty()) {
        QStringList names;
        for (const int item : result.conflictItems)
            names.append(DiaryItems::itemWord(item));
        emit statusMessage(QStringLiteral("%1 已在别处改过：保存了您输入的内容，另一份已放入同步冲突列表")
                               .arg(names.join(QStringLiteral("、"))));
    }
    // The save's transaction has ended, so no message box waits while the write lock is held.
    for (const StoreFailure &failure : result.failures)
        report(failure);
    // The grid is told only when a habit name was inserted or deleted and a handler has been set.
    if (result.habitSlotWritten && habitSlotWritten_)
        habitSlotWritten_(day);
    // After a partial failure the page stays modified and nothing is handed on for posting.
    if (!result.ok)
        return;
    setModified(false);
    // Posting follows only a save of today's page.
    if (day == clock_.today())
        handOverToPosting();
}

void DiaryPage::carryOverCheck()
{
    // The store reads and updates lastCarryOverCheck_, which is what limits the check to one run
    // per calendar day.
    const auto carryOver = store_.carryOverCheck(lastCarryOverCheck_);
    if (!carryOver) {
        report(carryOver.failure());
    } else if (*carryOver == DiaryStore::CarryOver::ShowToday) {
        // Today shown already: the carried plan joins what the user may be typing.
        if (shownDay() == clock_.today())
            mergeStoredDay();
        else
            showDay(clock_.today());
    }
}

void DiaryPage::report(const StoreFailure &failure)
{
    notifier_.message(failure.text());
}

void DiaryPage::setModified(bool modified)
{
    // The signal fires only on a real change, so repeated setModified(true) calls from focus
    // changes emit once.
    if (modified_ == modified)
        return;
    modified_ = modified;
    emit modifiedChanged(modified);
}

void DiaryPage::showDay(const QDate &day)
{
    // One load per change, whether or not the date box moved.
    {
        // Blocking the signal avoids a double load when the date does move; the explicit load
        // below also covers the case where the date stays the same and setDate emits nothing.
        const QSignalBlocker blocker(dateBox_);
        dateBox_->setDate(day);
    }
    loadDay();
}

void DiaryPage::openDay(const QDate &day)
{
    if (built_ && day.isValid())
        showDay(day);
}

void DiaryPage::markFound(int item, const QStringList &words)
{
    QTextEdit *box = itemBox(item);
    if (!box)
        return;
    QList<QTextEdit::ExtraSelection> marks;
    for (const QString &word : words) {
        // Each search starts from the previous match, so every occurrence of each word is marked;
        // marks of different words may overlap.
        for (QTextCursor found = box->document()->find(word); !found.isNull();
             found = box->document()->find(word, found)) {
            QTextEdit::ExtraSelection mark;
            mark.cursor = found;
            mark.format.setBackground(QColor(0xff, 0xe6, 0x80));
            mark.format.setForeground(Qt::black);
            marks.append(mark);
        }
    }
    // Sorted by start, so the first mark is the earliest match in the box whatever word found it.
    std::sort(marks.begin(), marks.end(),
              [](const auto &a, const auto &b) { return a.cursor.selectionStart() < b.cursor.selectionStart(); });
    box->setExtraSelections(marks);
    if (!marks.isEmpty()) {
        QTextCursor first = marks.first().cursor;
        // The cursor collapses to the end of the earliest match and the box scrolls to it.
        first.clearSelection();
        box->setTextCursor(first);
        box->ensureCursorVisible();
    }
}

void DiaryPage::navigate(DiaryRules::Shift shift)
{
    showDay(DiaryRules::shiftDate(shownDay(), shift));
}

bool DiaryPage::eventFilter(QObject *watched, QEvent *event)
{
    // Hover calls go only to the page's own post check boxes, and only while a hover handler is
    // set.
    if (event->type() == QEvent::MouseMove && microblog_.postCheckBoxHovered) {
        if (auto *check = qobject_cast<QCheckBox *>(watched); check && posts_.contains(check))
            microblog_.postCheckBoxHovered(check);
    }
    if (event->type() == QEvent::KeyPress) {
        // Returning true consumes the key, so the box never sees an arrow or Return that the pick
        // list has handled.
        if (auto *box = qobject_cast<QTextEdit *>(watched);
            box && boxes_.contains(box) && boxKeyPressed(box, static_cast<QKeyEvent *>(event)))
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
    // Focus and hover events are never consumed; the widgets still handle them.
    return QWidget::eventFilter(watched, event);
}

bool DiaryPage::boxKeyPressed(QTextEdit *box, QKeyEvent *event)
{
    // Tab itself moves on to the next box; Ctrl+Tab is how a tab character gets typed.
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ControlModifier) {
        if (!box->isReadOnly())
            box->textCursor().insertText(QStringLiteral("\t"));
        return true;
    }
    // While a habit name box has the focus its pick list answers the keyboard: the arrows
    // move through the entries and Return chooses the highlighted one, as a click would.
    const int item = static_cast<int>(boxes_.indexOf(box));
    // The list takes keys only for a habit name box whose list is open and has entries.
    if (DiaryItems::habitSlotOfNameItem(item) < 0 || !habitList_->isVisible() || habitList_->count() == 0)
        return false;
    const int last = habitList_->count() - 1;
    const int row = habitList_->currentRow();
    switch (event->key()) {
    case Qt::Key_Down:
        // Down with no current row selects the first entry and stops at the last; for two entries,
        // row 1 stays 1.
        habitList_->setCurrentRow(row < 0 ? 0 : qMin(row + 1, last));
        return true;
    case Qt::Key_Up:
        habitList_->setCurrentRow(row < 0 ? 0 : qMax(row - 1, 0));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With no highlighted entry, Return goes on to the box.
        if (QListWidgetItem *entry = habitList_->currentItem()) {
            chooseHabitEntry(entry);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void DiaryPage::gotFocus(QTextEdit *box)
{
    const QString tag = tagOf(box);
    const QRect frame = box->geometry();
    const QString tip = DiaryItems::tipOfTag(tag);
    // The today plan's tip sits at the box's right edge, 25 pixels below its top; any other tip is
    // centred, 55 pixels below the top; a box without a tip hides any tip still showing.
    if (tag == DiaryItems::describe(DiaryItems::kTodayPlan)->boxTag)
        showTip(tip, box->parentWidget()->mapToGlobal(QPoint(frame.x() + frame.width(), frame.y() + 25)));
    else if (!tip.isEmpty())
        showTip(tip, box->parentWidget()->mapToGlobal(QPoint(frame.x() + frame.width() / 2, frame.y() + 55)));
    else
        tip_->hide();

    const int item = static_cast<int>(boxes_.indexOf(box));
    const int slot = DiaryItems::habitSlotOfNameItem(item);
    if (slot >= 0) {
        // The list opens one pixel under the name box, as wide as it and four label heights (80
        // pixels) tall.
        habitList_->move(frame.x(), frame.y() + frame.height() + 1);
        habitList_->resize(frame.width(), 4 * kLabelHeight);
        const QDate day = shownDay();
        // Habits are kept per month, so the first of the shown day's month selects them.
        fillHabitPickList(QDate(day.year(), day.month(), 1), slot);
        habitList_->raise();
        habitList_->show();
    }
    // Remembered for lostFocus, which marks the page modified only if the text changed while the
    // box had the focus.
    focusText_ = boxText(item);
}

void DiaryPage::lostFocus(QTextEdit *box)
{
    const int item = static_cast<int>(boxes_.indexOf(box));
    // Edits that trimSpaces reduces to the same text do not mark the page modified.
    if (trimSpaces(boxText(item)) != trimSpaces(focusText_))
        setModified(true);
}

void DiaryPage::showTip(const QString &tip, const QPoint &at)
{
    tip_->showText(at, DiaryRules::tipMarkupToHtml(tip));
}

bool DiaryPage::fillHabitPickList(const QDate &month, int slot)
{
    // The slot indexes the month's habits and each slot's entries.
    Q_ASSERT(slot >= 0 && slot < HabitStore::kHabitsPerMonth);
    const auto habits = store_.habits().slotHabits(month);
    if (!habits) {
        report(habits.failure());
        return false;
    }
    habitList_->clear();
    // A month with fewer habits than slot + 1 offers only the cancel entry.
    if (slot < habits->size()) {
        auto *entry = new QListWidgetItem(habits->at(slot).label());
        entry->setData(Qt::UserRole, slot);
        habitList_->insertItem(0, entry);
    }
    auto *cancel = new QListWidgetItem(DiaryItems::cancelEntryText());
    cancel->setData(Qt::UserRole, slot);
    // Inserted at row 0 after the habit entry, so the cancel entry comes first; both carry the
    // slot, which refillOpenHabitList reads back from row 0.
    habitList_->insertItem(0, cancel);
    return true;
}

void DiaryPage::refillOpenHabitList()
{
    // The cancel entry at row 0 always holds the slot, and an empty list falls back to slot 0.
    const int slot = habitList_->count() > 0 ? habitList_->item(0)->data(Qt::UserRole).toInt() : 0;
    const QDate day = shownDay();
    // When the month cannot be read, nothing of the old month may stay to be chosen later.
    if (!fillHabitPickList(QDate(day.year(), day.month(), 1), slot)) {
        habitList_->clear();
        // The list closes when the month cannot be read.
        habitList_->hide();
    }
}

void DiaryPage::chooseHabitEntry(QListWidgetItem *entry)
{
    // A click may also activate the entry: the first of the two chooses, the list is closed
    // for the second.
    if (!entry || !habitList_->isVisible())
        return;
    // Hidden before anything else, so the activation that follows a click finds the list closed
    // and returns.
    habitList_->hide();
    const int value = entry->data(Qt::UserRole).toInt();
    Q_ASSERT(value >= 0 && value < HabitStore::kHabitsPerMonth);
    // Any value other than 0 or 1 maps to slot 2; 1 maps to 1.
    const int slot = value == 0 ? 0 : (value == 1 ? 1 : 2);
    const QString text = entry->text();
    const int nameItem = DiaryItems::kHabitNameItems[slot];
    const int statusItem = DiaryItems::kHabitStatusItems[slot];
    // Choosing the entry already shown in the name box leaves the modified flag unchanged.
    if (boxText(nameItem) != text)
        setModified(true);
    // A chosen habit fills the name box and marks its status box as done; the cancel entry empties
    // both.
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
    // Post check boxes are loaded only after build and only while a loader has been set.
    if (built_ && microblog_.loadPostCheckBoxes)
        microblog_.loadPostCheckBoxes(*this);
}

void DiaryPage::handOverToPosting()
{
    if (microblog_.postAfterSave)
        microblog_.postAfterSave();
}

void DiaryPage::paintSaveButton()
{
    // Hover keeps the normal colours, and only focus changes the background.
    saveButton_->setStyleSheet(
        QStringLiteral("QPushButton { background: rgb(254,198,50); color: black; border: 1px solid "
                       "rgb(99,143,32); border-radius: 3px; }"
                       "QPushButton:hover { background: rgb(254,198,50); color: black; }"
                       "QPushButton:focus { background: rgb(99,143,32); color: black; }"));
}

void DiaryPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeControls();
}

void DiaryPage::giveStartingSizes()
{
    // The placement keeps the heights of the labels and of the centre cell's small boxes (those
    // are fixed), the widths of the post check boxes and the sizes of the buttons.
    for (int item = 1; item < DiaryItems::kTableSize; ++item) {
        if (QLabel *label = labels_[item])
            label->resize(label->width(),
                          item == DiaryItems::kDayHeader ? DiaryItems::kCentreLineHeight : kLabelHeight);
        if (QCheckBox *check = posts_[item])
            check->adjustSize();
    }
    // Each button is 28 by 18 pixels, two pixels lower than a label.
    for (QPushButton *button : {previousMonth_, previousDay_, nextDay_, nextMonth_})
        button->resize(kButtonWidth, kLabelHeight - 2);
    dateBox_->resize(kDateBoxWidth, kLabelHeight - 2);
    saveButton_->resize(kSaveButtonWidth, kLabelHeight - 2);
}

DiaryLayout::Metrics DiaryPage::metricsFor(const QSize &pageSize) const
{
    // The layout has one place for each table entry, so every item number is valid in both.
    static_assert(DiaryLayout::kItems == DiaryItems::kTableSize, "one place per item of the tables");
    DiaryLayout::Metrics metrics;
    metrics.page = pageSize;
    // Placement is computed from the page's top edge.
    metrics.pageTop = 0;
    for (int item = 1; item < DiaryLayout::kItems; ++item) {
        if (const QLabel *label = labels_[item])
            metrics.labelHeight[item] = label->height();
        if (const QTextEdit *box = boxes_[item])
            metrics.boxHeight[item] = box->height();
        if (const QCheckBox *check = posts_[item])
            metrics.checkWidth[item] = check->width();
    }
    metrics.dateBox = dateBox_->size();
    metrics.previousDay = previousDay_->size();
    metrics.previousMonth = previousMonth_->size();
    metrics.nextDay = nextDay_->size();
    metrics.nextMonth = nextMonth_->size();
    return metrics;
}

QRect DiaryPage::moneyBoxPlace(const QSize &pageSize) const
{
    // Before build there are no measured sizes, so the place is an empty rectangle.
    if (!built_)
        return {};
    // The place computed for the box of item 4 at the given page size, without moving anything.
    return DiaryLayout::place(metricsFor(pageSize)).box[4];
}

void DiaryPage::placeControls()
{
    if (!built_)
        return;
    // Computed from the widgets' current sizes, so the sizes given in giveStartingSizes carry over
    // into every resize.
    const DiaryLayout::Placement placement = DiaryLayout::place(metricsFor(size()));
    for (int item = 1; item < DiaryLayout::kItems; ++item) {
        if (QLabel *label = labels_[item])
            label->setGeometry(placement.label[item]);
        if (QTextEdit *box = boxes_[item])
            box->setGeometry(placement.box[item]);
    }
    // The check boxes after their boxes, so that they stay on top of them.
    for (int item = 1; item < DiaryLayout::kItems; ++item) {
        if (QCheckBox *check = posts_[item]) {
            check->move(placement.check[item]);
            check->raise();
        }
    }
    dateBox_->move(placement.dateBox);
    previousDay_->move(placement.previousDay);
    previousMonth_->move(placement.previousMonth);
    nextDay_->move(placement.nextDay);
    nextMonth_->move(placement.nextMonth);
    saveButton_->move(placement.saveButton);
    // Raised last, so the date box and buttons stay above any label or box that the placement
    // overlaps with them.
    for (QWidget *widget :
         std::initializer_list<QWidget *>{dateBox_, previousDay_, previousMonth_, nextDay_, nextMonth_, saveButton_})
        widget->raise();
}
