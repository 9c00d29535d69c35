/*
 * A group box for choosing a plan's parent and editing its properties, opened over a goal page for
 * one grid cell. open() remembers the level and plan, moves the box onto the page and calls
 * fill(), which reads the parent list and the plan's details from the PlanStore, sizes everything
 * in layoutEditor() and shows the controls the level needs in showFor(). The type box and the
 * show-all button refill the parent list for the level that open() stored. OK checks the chosen
 * parent and then emits accepted() with values(); Cancel and Escape emit cancelled(). Both hide
 * the box first.
 */
#include "goals/gui/property_editor.h"

#include "common/clock.h"
#include "common/notifier.h"
#include "common/textcodec.h"
#include "goals/goal_model.h"
#include "goals/gui/goal_grids.h"
#include "goals/plan_store.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QStyle>
#include <QTableWidget>

namespace {

template <typename W> W *named(QWidget *parent, const QString &name)
{
    // The parent owns the new widget, so Qt deletes it with the editor.
    auto *widget = new W(parent);
    widget->setObjectName(name);
    return widget;
}

QLabel *label(QWidget *parent, const QString &name, const QString &caption)
{
    auto *widget = named<QLabel>(parent, name);
    widget->setText(caption);
    // Without auto-fill a QLabel does not paint its Window colour, and paintLabel() would have no
    // visible effect.
    widget->setAutoFillBackground(true);
    return widget;
}

void paintLabel(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    // Only the Window role changes, so the label's text colour stays as it was.
    palette.setColor(QPalette::Window, colour);
    label->setPalette(palette);
}

// The width a column needs for a text: the first two bytes measured, scaled by the byte length.
int estimateWidth(const QFontMetrics &metrics, const QString &text)
{
    // An empty text needs only the fixed 12-pixel margin.
    if (text.isEmpty())
        return 12;
    // A first character outside ASCII is measured alone, otherwise the first two are measured, so
    // w/2 is taken as the width of one byte. For example, w = 14 and a byte length of 6 give int(7
    // × 0.85) = 5, then 5 × 6 + 12 = 42.
    const QString head = text.at(0).unicode() >= 128 ? text.left(1) : text.left(2);
    const int w = metrics.horizontalAdvance(head);
    return static_cast<int>(static_cast<int>(w / 2.0 * 0.85) * gbkLength(text) + 12);
}

// The parent list selects whole rows. A click on a name wider than the list would scroll the
// list sideways to that cell, leaving both columns looking empty: rows are scrolled to by their
// id column instead.
class ParentList : public QTableWidget
{
public:
    using QTableWidget::QTableWidget;

    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override
    {
        // An invalid index is passed on unchanged; any valid one is moved to column 0, so the
        // horizontal scroll stays at the left edge.
        QTableWidget::scrollTo(index.isValid() ? index.siblingAtColumn(0) : index, hint);
    }
};

// The width a cell's text needs to be shown whole, in the cell's own font (the header is bold).
int neededWidth(const QTableWidget *list, const QTableWidgetItem *item)
{
    // A null or empty item adds nothing, which leaves the column width to estimateWidth().
    if (!item || item->text().isEmpty())
        return 0;
    const QFontMetrics metrics(item->font());
    // The focus-frame margin plus one pixel on each side, and 4 more pixels, keep the measured
    // text from being elided.
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    return metrics.horizontalAdvance(item->text()) + 2 * margin + 4;
}

} // namespace

QString PropertyEditor::chooseParentText()
{
    // The balloon text that confirm() shows when the list offers parents but none is selected.
    return QStringLiteral("请选择父计划");
}

PropertyEditor::PropertyEditor(PlanStore &store, Notifier &notifier, const Clock &clock, QWidget *parent)
    : QGroupBox(QStringLiteral("设置上级目标/计划、设置目标/计划属性"), parent), store_(store), notifier_(notifier),
      clock_(clock)
{
    // Every control gets an object name and a parent here; the box is hidden at the end and first
    // appears through open().
    setObjectName(QStringLiteral("目标属性分组框"));
    setAutoFillBackground(true);
    parentList_ = new ParentList(this);
    parentList_->setObjectName(QStringLiteral("目标属性高表"));
    parentList_->horizontalHeader()->hide();
    parentList_->verticalHeader()->hide();
    // layoutEditor() reads this row height back as r, so list heights are measured in 22-pixel
    // rows.
    parentList_->verticalHeader()->setDefaultSectionSize(22);
    // One whole row at a time, and never edited, so selectedParentId() has a single row to read.
    parentList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    parentList_->setSelectionMode(QAbstractItemView::SingleSelection);
    parentList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    okButton_ = named<QPushButton>(this, QStringLiteral("目标属性确定按钮"));
    okButton_->setText(QStringLiteral("确定"));
    cancelButton_ = named<QPushButton>(this, QStringLiteral("目标属性取消按钮"));
    cancelButton_->setText(QStringLiteral("取消"));
    showAllButton_ = named<QPushButton>(this, QStringLiteral("显示所有按钮"));
    showAllButton_->setText(QStringLiteral("显示所有"));
    spanLabel_ = label(this, QStringLiteral("标签时间跨度"), QStringLiteral("时间跨度"));
    spanBox_ = named<QLineEdit>(this, QStringLiteral("编辑框时间跨度"));
    typeLabel_ = label(this, QStringLiteral("标签目标类型"), QStringLiteral("计划类型"));
    typeBox_ = named<QComboBox>(this, QStringLiteral("组合框目标类型"));
    contentLabel_ = label(this, QStringLiteral("标签目标内容"), QStringLiteral("计划内容"));
    contentBox_ = named<QLineEdit>(this, QStringLiteral("编辑框目标内容"));
    progressLabel_ = label(this, QStringLiteral("标签目标进度"), QStringLiteral("目标进度"));
    progressSlider_ = named<QSlider>(this, QStringLiteral("滑块条目标进度"));
    progressSlider_->setOrientation(Qt::Horizontal);
    // Progress is a percentage from 0 to 100.
    progressSlider_->setRange(0, 100);
    methodLabel_ = label(this, QStringLiteral("标签方法和措施"), QStringLiteral("方法和措施"));
    methodBox_ = named<QLineEdit>(this, QStringLiteral("编辑框方法和措施"));
    startLabel_ = label(this, QStringLiteral("标签开始日期"), QStringLiteral("开始时间"));
    startBox_ = named<QDateEdit>(this, QStringLiteral("日期框开始时间"));
    endLabel_ = label(this, QStringLiteral("标签结束日期"), QStringLiteral("结束时间"));
    endBox_ = named<QDateEdit>(this, QStringLiteral("日期框结束时间"));
    gainsLabel_ = label(this, QStringLiteral("标签创新和收获"), QStringLiteral("创新和收获"));
    gainsBox_ = named<QLineEdit>(this, QStringLiteral("编辑框创新和收获"));
    reasonsLabel_ = label(this, QStringLiteral("标签未完成的原因"), QStringLiteral("未完成的原因"));
    reasonsBox_ = named<QLineEdit>(this, QStringLiteral("编辑框未完成的原因"));
    measuresLabel_ = label(this, QStringLiteral("标签克服障碍的对策"), QStringLiteral("克服障碍的对策"));
    measuresBox_ = named<QLineEdit>(this, QStringLiteral("编辑框克服障碍的对策"));
    // The method and gains rows are green; the reasons and measures rows are red.
    paintLabel(methodLabel_, QColor(190, 250, 160));
    paintLabel(gainsLabel_, QColor(190, 250, 160));
    paintLabel(reasonsLabel_, QColor(254, 182, 182));
    paintLabel(measuresLabel_, QColor(254, 182, 182));
    // The editor never shows the date boxes; only the start date's value travels.
    startLabel_->hide();
    startBox_->hide();
    endLabel_->hide();
    endBox_->hide();

    // Escape leaves the editor as Cancel does; Tab walks the visible controls down to the buttons.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape fires only while focus is inside the editor, so Escape elsewhere in the window does
    // not cancel an edit.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &PropertyEditor::cancel);
    QWidget *order[] = {parentList_, showAllButton_, spanBox_,    typeBox_,     contentBox_, progressSlider_,
                        methodBox_,  gainsBox_,      reasonsBox_, measuresBox_, okButton_,   cancelButton_};
    // Each control is chained to the one before it, starting from the second entry.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(okButton_, &QPushButton::clicked, this, &PropertyEditor::confirm);
    connect(cancelButton_, &QPushButton::clicked, this, &PropertyEditor::cancel);
    connect(showAllButton_, &QPushButton::clicked, this, &PropertyEditor::showAll);
    // activated fires only on a user's choice, so the setCurrentIndex() call in fillTypes() does
    // not trigger a parent-list refill during fill().
    connect(typeBox_, &QComboBox::activated, this, &PropertyEditor::chooseType);
    // The caption follows the slider, for example "目标进度40%".
    connect(progressSlider_, &QSlider::valueChanged, this, [this](int value) {
        progressLabel_->setText(QStringLiteral("目标进度") + QString::number(value) + QLatin1Char('%'));
    });
    connect(contentBox_, &QLineEdit::textChanged, this, &PropertyEditor::contentEdited);
    // The editor stays hidden until open() runs showFor().
    hide();
}

EditorValues PropertyEditor::values() const
{
    EditorValues v;
    // confirm() hides the box before it calls values(), so the values sent with accepted() have
    // open set to false.
    v.open = !isHidden();
    v.selectedParentId = selectedParentId();
    v.timeSpan = spanBox_->text();
    v.content = contentBox_->text();
    v.startDate = startBox_->date();
    v.progress = progressSlider_->value();
    v.method = methodBox_->text();
    v.profit = gainsBox_->text();
    v.problem = reasonsBox_->text();
    v.solution = measuresBox_->text();
    // An empty type box gives type 0.
    v.targetType = typeBox_->count() > 0 ? typeBox_->currentData().toInt() : 0;
    return v;
}

int PropertyEditor::selectedParentId(bool *selected) const
{
    // The return value cannot tell "no row selected" from the root row, whose id is 0; only the
    // selected flag tells them apart.
    const QModelIndexList rows = parentList_->selectionModel()->selectedRows();
    if (selected)
        *selected = !rows.isEmpty();
    if (rows.isEmpty())
        return 0;
    const QTableWidgetItem *item = parentList_->item(rows.first().row(), 0);
    // A missing cell also gives 0.
    return item ? item->data(goals::PlanIdRole).toInt() : 0;
}

void PropertyEditor::open(const EditorOpening &opening)
{
    // Reopening on the same cell keeps the user's earlier parent choice; any other cell starts
    // with no selection.
    if (!opening.sameCell)
        parentList_->clearSelection();
    level_ = opening.level;
    planId_ = opening.planId;
    // Reparenting hides the widget in Qt, so the box stays hidden until showFor() shows it again.
    // Height is kept for now; layoutEditor() sets the real geometry.
    setParent(opening.page);
    setGeometry(opening.gridGeometry.x(), 0, opening.gridGeometry.width(), height());
    parentList_->move(4, 25);
    fill(opening);
}

void PropertyEditor::fill(const EditorOpening &opening)
{
    const int level = opening.level;
    // A parent list that cannot be read keeps its previous rows, without a message.
    if (const StoreResult<QueryTable> table = store_.parentList(level - 1, opening.type, level >= 5))
        fillParentList(*table);

    PlanDetails details;
    // Plan id -1 is a new plan: the details stay at their defaults, no parent is preselected and
    // the content box stays empty.
    if (opening.planId != -1) {
        const QString context = level <= 4 ? QStringLiteral("_启动窗口.记录集2.打开失败。标属性初始化.查父计划。[")
                                           : QStringLiteral("_启动窗口.记录集2.打开失败。目标属性初始化.查父计划。[");
        const StoreResult<PlanDetails> read = store_.readDetails(level, opening.planId, context);
        // On a read failure the message is shown and the box stays hidden, because showFor() is
        // never reached.
        if (!read) {
            notifier_.message(read.failure().text());
            return;
        }
        details = *read;
        // Row 0 is the header row that fillParentList() writes. If no row matches the stored
        // parent, the selection stays as open() left it.
        for (int r = 1; r < parentList_->rowCount(); ++r) {
            const QTableWidgetItem *item = parentList_->item(r, 0);
            if (item && item->data(goals::PlanIdRole).toInt() == details.parentId) {
                parentList_->selectRow(r);
                break;
            }
        }
    }
    // The layout needs the list's new row count, so it runs after the list is filled and before
    // the fields are.
    layoutEditor(opening);

    spanLabel_->setText(goals::levelWord(level));
    // The span text comes from the plan's start date and today's date.
    spanBox_->setText(goals::timeSpanText(details.startDate, level, clock_.today()));
    // A goal's type is its block's; a period plan's type is stored with it.
    fillTypes(level <= 4 ? opening.type : details.typeId);
    contentBox_->setText(opening.planId == -1 ? QString() : goals::planLabel(opening.planId, details.name));
    methodBox_->setText(details.method);
    const QDate start = dayFromText(details.startDate.left(10));
    // Only the date part (the first ten characters) is parsed. An empty or bad date falls back to
    // today.
    startBox_->setDate(start.isValid() ? start : clock_.today());
    progressSlider_->setValue(details.percent);
    // Set directly because setValue() emits valueChanged only when the value changes, and the
    // caption would then keep its bare text without a percentage.
    progressLabel_->setText(QStringLiteral("目标进度") + QString::number(details.percent) + QLatin1Char('%'));
    gainsBox_->setText(details.profit);
    reasonsBox_->setText(details.problem);
    measuresBox_->setText(details.solution);
    showFor(level);
    // The button sits inside the list's top-right corner, so it must be placed after
    // layoutEditor() has sized the list.
    showAllButton_->move(parentList_->x() + parentList_->width() - showAllButton_->width() - 2, parentList_->y() + 2);
}

void PropertyEditor::fillParentList(const QueryTable &table)
{
    // clear() also drops the selection, so a refill leaves no parent chosen.
    parentList_->clear();
    parentList_->setColumnCount(static_cast<int>(table.fields.size()));
    // One extra row holds the header.
    parentList_->setRowCount(static_cast<int>(table.rows.size()) + 1);
    QFont bold = parentList_->font();
    bold.setBold(true);
    for (int c = 0; c < table.fields.size(); ++c) {
        auto *item = new QTableWidgetItem(table.fields.at(c));
        item->setBackground(goalHeaderColour());
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        item->setFont(bold);
        // The header cells are enabled but not selectable, so a click on row 0 selects nothing.
        item->setFlags(Qt::ItemIsEnabled);
        parentList_->setItem(0, c, item);
    }
    for (int r = 0; r < table.rows.size(); ++r) {
        for (int c = 0; c < table.rows.at(r).size(); ++c) {
            auto *item = new QTableWidgetItem(table.rows.at(r).at(c));
            item->setTextAlignment(c == 0 ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
            // The first field is the plan's id ("0" for the root).
            item->setData(goals::PlanIdRole, table.rows.at(r).at(0).toInt());
            parentList_->setItem(r + 1, c, item);
        }
    }
    // Fit the columns to their widest text. The estimate from the first two characters falls
    // short where the font's digits are narrow and the text long ("3712" shows as "37…"), so
    // no column is narrower than its widest text measured whole.
    const QFontMetrics metrics(parentList_->font());
    for (int c = 0; c < parentList_->columnCount(); ++c) {
        int width = 0;
        for (int r = 0; r < parentList_->rowCount(); ++r) {
            const QTableWidgetItem *item = parentList_->item(r, c);
            // Each column gets the larger of the estimate and the whole-text measure, across all
            // rows including the header.
            width = std::max(
                {width, estimateWidth(metrics, item ? item->text() : QString()), neededWidth(parentList_, item)});
        }
        parentList_->setColumnWidth(c, width);
    }
}

void PropertyEditor::fillTypes(int type)
{
    // If the labels cannot be read, the loop runs over nothing and the box stays empty.
    const QStringList labels = shownOrEmpty(store_.targetTypeLabels(), notifier_);
    typeBox_->clear();
    // The six areas of life; a habit is never made here.
    for (const QString &text : labels) {
        const int id = goals::typeLabelId(text);
        // Labels whose id is below 1 are skipped, and so is the habit type.
        if (id < 1 || id == goals::kHabitType)
            continue;
        // A type of 0 or less offers every remaining type; a positive type offers only its own
        // label.
        if (type <= 0 || type == id)
            typeBox_->addItem(text, id);
    }
    // The first offered type is chosen. If nothing matched, the box stays empty and values()
    // reports type 0.
    if (typeBox_->count() > 0)
        typeBox_->setCurrentIndex(0);
}

void PropertyEditor::layoutEditor(const EditorOpening &opening)
{
    const int level = opening.level;
    const QRect &grid = opening.gridGeometry;
    const int pageHeight = parentWidget() ? parentWidget()->height() : grid.height();
    const int g = opening.gridRowHeight;
    const int k = okButton_->sizeHint().height();
    const int r = parentList_->verticalHeader()->defaultSectionSize();
    const int n = parentList_->rowCount();
    const int y = opening.referenceHeight;
    // A cell in the lower half of the page puts the box above it. For example, with pageHeight
    // 600, y 400, g 20, k 30 and r 22, the list gets 400 - 60 - 60 + 22 = 302, which is capped at
    // (10 + 2) × 22 = 264 when the list has 10 rows.
    const bool above = y >= pageHeight / 2;
    int listHeight = above ? y - 3 * g - 2 * k + r : pageHeight - y - 2 * k + r;
    // The list is at least one row tall and at most two rows taller than its content.
    listHeight = std::max(r, std::min(listHeight, (n + 2) * r));
    const int boxWidth = grid.width();
    const int listWidth = boxWidth / 3;

    // The labels start 5 pixels right of the list. Each box starts after the 85-pixel label and a
    // 2-pixel gap.
    const int labelLeft = 4 + listWidth + 5;
    const int boxLeft = labelLeft + 85 + 2;
    // Every full-width box is at least 110 pixels wide.
    const int boxRight = std::max(boxLeft + 110, boxWidth - listWidth - 100 + labelLeft);
    const int rowHeight = spanBox_->sizeHint().height();
    const auto place = [&](QLabel *label, QWidget *box, int rowTop, int boxWidthOverride = 0) {
        label->setGeometry(labelLeft, rowTop, 85, rowHeight);
        box->setGeometry(boxLeft, rowTop, boxWidthOverride > 0 ? boxWidthOverride : boxRight - boxLeft, rowHeight);
    };
    // The span and type controls share the top row, at the same y (25) as the list's top.
    place(spanLabel_, spanBox_, 25, 110);
    typeLabel_->setGeometry(spanBox_->x() + spanBox_->width() + 10, 25, 50, rowHeight);
    typeBox_->setGeometry(typeLabel_->x() + 52, 25, 110, rowHeight);
    place(contentLabel_, contentBox_, spanLabel_->y() + spanLabel_->height() + 2);
    place(progressLabel_, progressSlider_, contentLabel_->y() + contentLabel_->height() + 4);
    place(methodLabel_, methodBox_, progressLabel_->y() + progressLabel_->height() + 4);
    // The hidden date row is placed from the method row, as the gains row is; nothing below it is
    // placed from it.
    place(startLabel_, startBox_, methodLabel_->y() + methodLabel_->height() + 2, 110);
    endLabel_->setGeometry(startBox_->x() + startBox_->width() + 10, startLabel_->y(), 50, rowHeight);
    endBox_->setGeometry(endLabel_->x() + 52, startLabel_->y(), 110, rowHeight);
    place(gainsLabel_, gainsBox_, methodLabel_->y() + methodLabel_->height() + 4);
    place(reasonsLabel_, reasonsBox_, gainsLabel_->y() + gainsLabel_->height() + 2);
    place(measuresLabel_, measuresBox_, reasonsLabel_->y() + reasonsLabel_->height() + 2);

    // The lowest property row this level shows; the buttons go below it whatever the list's
    // length, and below the list where they would stand under it.
    const QWidget *lastRow = level >= 5 ? measuresLabel_ : progressLabel_;
    const int rowsBottom = lastRow->y() + lastRow->height();
    const int okWidth = okButton_->sizeHint().width();
    const int okLeft = (boxWidth - okWidth) / 2 - 50;
    // An OK button starting left of the list's right edge would stand under the list.
    const bool underList = okLeft < 4 + listWidth;
    const auto okTopFor = [&](int list) {
        // The first guess is list + 3k - 5. It is pulled back to measures + 2k when it lies past
        // measures + 3k, then kept 6 pixels below the last shown row, and also 6 pixels below the
        // list when the buttons would stand under it.
        int top = list + 4 * k - k - 5;
        if (top > measuresLabel_->y() + 3 * k)
            top = measuresLabel_->y() + 2 * k;
        top = std::max(top, rowsBottom + 6);
        if (underList)
            top = std::max(top, 25 + list + 6);
        return top;
    };
    // The box is at least list + 4k tall, and tall enough to hold the buttons plus 8 pixels.
    const auto boxHeightFor = [&](int list) { return std::max(list + 4 * k, okTopFor(list) + k + 8); };
    // A box taller than the page would put its lower part, the buttons with it, out of sight:
    // the list gives up rows first.
    int boxHeight = boxHeightFor(listHeight);
    // The list shrinks once, by the overflow, but not below two rows. For example, a 460-pixel box
    // on a 400-pixel page takes a 264-pixel list down to 204. A box that is still too tall is then
    // held at the page top.
    if (boxHeight > pageHeight && listHeight > 2 * r) {
        listHeight = std::max(2 * r, listHeight - (boxHeight - pageHeight));
        boxHeight = boxHeightFor(listHeight);
    }
    parentList_->setGeometry(4, 25, listWidth, listHeight);
    // A box above the cell ends one and a half list rows above y; a box below it starts at y.
    int top = above ? static_cast<int>(y - boxHeight - 1.5 * r) : y;
    top = std::max(0, std::min(top, pageHeight - boxHeight));
    setGeometry(grid.x(), top, boxWidth, boxHeight);

    const int okTop = okTopFor(listHeight);
    okButton_->setGeometry(okLeft, okTop, okWidth, k);
    // Cancel stands 100 pixels right of OK and has the same width.
    cancelButton_->setGeometry(okButton_->x() + 100, okTop, okWidth, k);
}

void PropertyEditor::showFor(int level)
{
    // Period levels (5 and up) show the span, type, method, gains, reasons and measures rows. Goal
    // levels hide them, though the hidden type box still supplies values() with the type.
    const bool period = level >= 5;
    for (QWidget *widget :
         std::initializer_list<QWidget *>{parentList_, okButton_, cancelButton_, showAllButton_, contentLabel_,
                                          contentBox_, progressLabel_, progressSlider_})
        widget->show();
    for (QWidget *widget : std::initializer_list<QWidget *>{spanLabel_, spanBox_, typeLabel_, typeBox_, methodLabel_,
                                                            methodBox_, gainsLabel_, gainsBox_, reasonsLabel_,
                                                            reasonsBox_, measuresLabel_, measuresBox_})
        widget->setVisible(period);
    show();
    // raise() keeps the box above the grid it was opened over.
    raise();
    // The keys go to the editor that just opened (Escape, Tab), not to the grid behind it.
    contentBox_->setFocus(Qt::OtherFocusReason);
}

void PropertyEditor::refillParentList(bool allLevels)
{
    // Uses the level stored by the last open() and the type currently chosen. If the read fails,
    // the list keeps its rows.
    const int level = level_;
    const int type = typeBox_->currentData().toInt();
    if (const StoreResult<QueryTable> table = store_.parentListRefill(level, allLevels, type))
        fillParentList(*table);
}

void PropertyEditor::showAll()
{
    refillParentList(true);
}

// The parent list offers the plans of the type just chosen.
void PropertyEditor::chooseType()
{
    // Refills the list limited to the current type's level, not all levels.
    refillParentList(false);
}

void PropertyEditor::confirm()
{
    bool selected = false;
    const int parentId = selectedParentId(&selected);
    // Both hints point at the parent list's right edge, halfway down.
    QWidget *balloon = balloon_ ? balloon_ : parentList_;
    const QPoint listEdge = parentList_->mapToGlobal(QPoint(parentList_->width(), parentList_->height() / 2));
    // A list with only its header row, or with no rows at all, has nothing to choose, so OK goes
    // through without a parent.
    if (!selected && parentList_->rowCount() > 1) {
        notifier_.balloon(QString(), chooseParentText(), balloon, listEdge);
        return;
    }
    // A plan under itself would become its own ancestor.
    if (selected && planId_ >= 1) {
        for (const PlanEntry &plan : shownOrEmpty(store_.subtree(planId_), notifier_)) {
            if (plan.id == parentId) {
                notifier_.balloon(QString(), GoalEditing::ownSubtreeText(), balloon, listEdge);
                return;
            }
        }
    }
    // The box is hidden before the signal, so handlers see the editor closed.
    hide();
    emit accepted(values());
}

void PropertyEditor::cancel()
{
    // Escape comes here as well, through the shortcut set in the constructor.
    hide();
    emit cancelled();
}
