/*
 * Holds the fixed tables behind the diary page: one description of every item in build order, the
 * order in which save day writes the stored items, the short words its failure messages use, and
 * the guidance tip for each box. Each table is a function-local static, built on first call and
 * then returned by reference or looked up by value. Tips reach items through their box tags, so
 * tipOfItem depends on describe finding the item and on that tag matching a key of the tip table
 * exactly. The habit helpers read only the slot arrays declared in the header.
 */
#include "diary/diary_items.h"

#include <QHash>

namespace DiaryItems {

// Entries follow page build order, not numeric order: income 17 and expense 18 follow money 4, and
// the caption-only items 23, 24 and 25 sit just before the small items they head. The table has 25
// entries.
const QVector<Description> &buildOrder()
{
    static const QVector<Description> table = {
        {1, QStringLiteral("成功三事"), QStringLiteral("成功三事"), true, 0},
        {2, QStringLiteral("值得改善"), QStringLiteral("值得改善"), true, 0},
        {3, QStringLiteral("健康·饮食·锻炼"), QStringLiteral("健康·饮食·锻炼"), true, 0},
        {4, QStringLiteral("投资·理财·金钱"), QStringLiteral("投资·理财·金钱"), true, 0},
        {17, QStringLiteral("收入"), QStringLiteral("收入"), false, 0},
        {18, QStringLiteral("支出"), QStringLiteral("支出"), false, 0},
        {5, QStringLiteral("今日计划（6点优先工作制）"), QStringLiteral("今日计划（6点优先工作制）"), true, 0},
        // The header's caption is computed when the page is built; this is its tag.
        {25, QStringLiteral("YYYY年MM月DD日第NNN天使用"), QString(), false, 0},
        {6, QStringLiteral("天气"), QStringLiteral("天气"), false, kCentreLineHeight},
        {7, QStringLiteral("心情"), QStringLiteral("心情"), false, kCentreLineHeight},
        {8, QStringLiteral("纪念日"), QStringLiteral("纪念日"), false, kCentreLineHeight},
        {23, QStringLiteral("睡眠时间"), QString(), false, kCentreLineHeight},
        {9, QString(), QStringLiteral("起床时间"), false, kCentreLineHeight},
        {10, QString(), QStringLiteral("睡觉时间"), true, kCentreLineHeight},
        {24, QStringLiteral("习惯执行"), QString(), false, kCentreLineHeight},
        {11, QString(), QStringLiteral("习惯名称1"), true, kCentreLineHeight},
        {12, QString(), QStringLiteral("执行情况1"), false, kCentreLineHeight},
        {19, QString(), QStringLiteral("习惯名称2"), false, kCentreLineHeight},
        {20, QString(), QStringLiteral("执行情况2"), false, kCentreLineHeight},
        {21, QString(), QStringLiteral("习惯名称3"), false, kCentreLineHeight},
        {22, QString(), QStringLiteral("执行情况3"), false, kCentreLineHeight},
        {13, QStringLiteral("工作·事业（生命的价值）"), QStringLiteral("工作·事业（生命的价值）"), true, 0},
        {14, QStringLiteral("梦想·人生（前行的方向）"), QStringLiteral("梦想·人生（前行的方向）"), true, 0},
        {15, QStringLiteral("成长·资讯·阅读（每天阅读2小时）"), QStringLiteral("成长·资讯·阅读（每天阅读2小时）"), true,
         0},
        {16, QStringLiteral("人际（家人·友人·同事）-5件小事"), QStringLiteral("人际（家人·友人·同事）-5件小事"), true,
         0},
    };
    return table;
}

// Linear search over the 25 entries. The returned pointer points into the static table, so it
// stays valid for the rest of the run. Any number not in the table, such as 0 or 26, gives null.
const Description *describe(int item)
{
    for (const Description &d : buildOrder())
        if (d.item == item)
            return &d;
    return nullptr;
}

const QVector<int> &saveOrder()
{
    // Each of the 22 stored items 1 to 22 appears exactly once. Items 17 and 18 come between
    // health 3 and money 4, as on the page, and the caption-only items 23, 24 and 25 are left out.
    static const QVector<int> order = {1, 2, 3, 17, 18, 4, 5, 6, 7, 8, 9, 10, 11, 12, 19, 20, 21, 22, 13, 14, 15, 16};
    return order;
}

QString itemWord(int item)
{
    static const QHash<int, QString> words = {
        {1, QStringLiteral("成功三事")},   {2, QStringLiteral("值得改善")},   {3, QStringLiteral("健康")},
        {17, QStringLiteral("收入")},      {18, QStringLiteral("支出")},      {4, QStringLiteral("投资")},
        {5, QStringLiteral("今日计划")},   {6, QStringLiteral("天气")},       {7, QStringLiteral("心情")},
        {8, QStringLiteral("纪念日")},     {9, QStringLiteral("起床时间")},   {10, QStringLiteral("睡觉时间")},
        {11, QStringLiteral("习惯名称1")}, {12, QStringLiteral("执行情况1")}, {19, QStringLiteral("习惯名称2")},
        {20, QStringLiteral("执行情况2")}, {21, QStringLiteral("习惯名称3")}, {22, QStringLiteral("执行情况3")},
        {13, QStringLiteral("工作事业")},  {14, QStringLiteral("梦想")},      {15, QStringLiteral("成长")},
        {16, QStringLiteral("人际")},
    };
    // QHash::value yields a default-constructed QString for a number with no word, for example 23,
    // 24 or 25.
    return words.value(item);
}

QString tipOfTag(const QString &tag)
{
    // Shared by the three habit name tags, so every slot shows the same text; habitStatus plays
    // the same part for the three status tags.
    static const QString habitName =
        QStringLiteral("选择本月培养的习惯名称。在习惯培养中设置习惯后，才能在此处进行选择。");
    static const QString habitStatus = QStringLiteral("填写执行情况。在习惯培养中可以查看习惯的执行情况。");
    // Keyed by box tag text, which must equal buildOrder's boxTag character for character or the
    // lookup misses. The tags 收入 and 支出 have no key, so items 17 and 18 get no tip. Some values
    // carry HTML markup for the tip display.
    static const QHash<QString, QString> tips = {
        {QStringLiteral("成功三事"),
         QStringLiteral(
             "<p>这里描述昨天最成功的三件事情是</br>什么，大小都可。如果觉得没有成</br>功的事，要尽量挖掘亮点，尽量写</br>满三件。这里的重点在于：积累自</br>信，增强乐观体验，心态。坚持填</br>写就行～</p>")},
        {QStringLiteral("值得改善"),
         QStringLiteral(
             "这里描述昨天值得改善的事情是什</br>么，大小都可。以便进步。这里的</br>重点在于：每天进步一点点。")},
        {QStringLiteral("健康·饮食·锻炼"),
         QStringLiteral("填不舒服的感受(如有的话)、做了</br>什么运动、吃的怎么样，这里可以</br>填与健康相关的一切。")},
        {QStringLiteral("投资·理财·金钱"),
         QStringLiteral(
             "这里主要填写与财富管理相关的系</br>列。可以理财的行动，理财的知识，</br>理财的体会，这天发生了什么与理</br>财相关的事……甚至也可以简单的记</br>账。这个栏的重点在于：培养理财</br>习惯，掌握财富技巧，为多多的米</br>米提供帮助：）")},
        {QStringLiteral("今日计划（6点优先工作制）"),
         QStringLiteral(
             "这里填写今天按事情的重要顺序，</br>分别从“1”到“6”标出六件最重要的</br>事情，这里的目的是应用六点优先</br>工作制方法做好今天的时间管理。</br><b color:blue>每行代表一件事情，事情完成后在</b></br><b color:blue>该行后加OK标记，没有OK标记的事</b></br><b color:blue>情将自动复制到下一天。</b>")},
        {QStringLiteral("天气"), QStringLiteral("这里填写昨天的天气")},
        {QStringLiteral("心情"), QStringLiteral("这里填写昨天的心情")},
        {QStringLiteral("纪念日"), QStringLiteral("这里填写昨天是什么纪念日")},
        {QStringLiteral("起床时间"), QStringLiteral("这里填写起床时间")},
        {QStringLiteral("睡觉时间"), QStringLiteral("这里填写睡觉时间")},
        {QStringLiteral("习惯名称1"), habitName},
        {QStringLiteral("习惯名称2"), habitName},
        {QStringLiteral("习惯名称3"), habitName},
        {QStringLiteral("执行情况1"), habitStatus},
        {QStringLiteral("执行情况2"), habitStatus},
        {QStringLiteral("执行情况3"), habitStatus},
        {QStringLiteral("工作·事业（生命的价值）"),
         QStringLiteral(
             "这里可以写关于工作和事业上收获</br>了什么？做了什么？想了什么？比</br>如，为了专业，参加了什么活动或</br>者请教了什么人，或者看了什么书</br>一类的重点和目的：帮助在专业上</br>获得积累。")},
        {QStringLiteral("梦想·人生（前行的方向）"),
         QStringLiteral(
             "这里填写自己在事业、家庭、财富、</br>人际、成长、健康等领域的梦想及</br>本年度目标，这里的目的是为了将</br>梦想不断的输入潜意识，应用吸引</br>力法则让Vintrel。")},
        {QStringLiteral("成长·资讯·阅读（每天阅读2小时）"),
         QStringLiteral(
             "这里为你的广泛学习和对世界的关</br>注留下空间。时事，新鲜事，兴趣</br>等，都可以。如：三鹿奶粉，弹琴，</br>Tesmar…")},
        {QStringLiteral("人际（家人·友人·同事）-5件小事"),
         QStringLiteral(
             "这里记录为家人朋友做的事或者对</br>他们付出的感谢。另外，这里是人</br>际栏，除了亲人爱人友人，也可以</br>包括工作，生意上的人。上面的小</br>栏位填写简单的名字或关键词就可</br>以，而这里则记录下发生的事件即</br>可。这个栏的重点是人际关系的储</br>存，培养，发展。")},
    };
    return tips.value(tag);
}

QString tipOfItem(int item)
{
    const Description *d = describe(item);
    // A null description gives an empty tip. Otherwise the box tag decides, so item 17, tagged 收入,
    // also yields an empty tip.
    return d ? tipOfTag(d->boxTag) : QString();
}

int habitSlotOfNameItem(int item)
{
    // Slots count from 0 here, one less than the numbers in the habit tags. For example, item 19
    // gives 1, while status item 12 gives -1 because only name items match.
    for (int slot = 0; slot < 3; ++slot)
        if (kHabitNameItems[slot] == item)
            return slot;
    return -1;
}

bool isHabitItem(int item)
{
    // True only for the six habit items 11, 12, 19, 20, 21 and 22.
    for (int slot = 0; slot < 3; ++slot)
        if (kHabitNameItems[slot] == item || kHabitStatusItems[slot] == item)
            return true;
    return false;
}

// Each call returns the same fixed text, so every caller sees one spelling of the done mark;
// cancelEntryText below works the same way for the cancel entry.
QString habitDoneText()
{
    return QStringLiteral("已执行");
}

QString cancelEntryText()
{
    return QStringLiteral("--取消--");
}

} // namespace DiaryItems
