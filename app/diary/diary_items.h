#pragma once

#include <QString>
#include <QVector>

// The items of the diary page. Items 1 to 22 have a box and are stored under their number as
// `dataid` in tb_cjrj; 23, 24 and 25 are captions only.
namespace DiaryItems {

constexpr int kFirstStored = 1;
constexpr int kLastStored = 22;
// The control tables are indexed by item number; entry 0 stays empty.
constexpr int kTableSize = 50;
constexpr int kTodayPlan = 5;
constexpr int kDayHeader = 25;
constexpr int kCentreLineHeight = 25;

// One entry of the shared description the page is built from.
struct Description {
    int item;
    QString labelCaption; // empty: no label
    QString boxTag;       // empty: no box
    bool post;            // has a post check box, tagged with the item number
    int fixedHeight;      // 0: sized by the layout
};

// In build order: for every item the label, the box, then the post check box.
const QVector<Description> &buildOrder();
const Description *describe(int item);

// The order in which save day writes the items.
const QVector<int> &saveOrder();

// The word by which save day's failure messages name an item.
QString itemWord(int item);

// The guidance tip of a box tag; empty for a tag without a tip (income and expense).
QString tipOfTag(const QString &tag);
// The guidance tip of a stored item, through its box tag.
QString tipOfItem(int item);

// The habit slots: name and status items of slot 1, 2 and 3.
constexpr int kHabitNameItems[3] = {11, 19, 21};
constexpr int kHabitStatusItems[3] = {12, 20, 22};
// 0, 1 or 2 for a habit name item, -1 otherwise.
int habitSlotOfNameItem(int item);
bool isHabitItem(int item);

QString habitDoneText();   // "已执行"
QString cancelEntryText(); // "--取消--"

} // namespace DiaryItems
