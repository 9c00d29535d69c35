/*
 * Tests DiaryLayout's pure geometry. unitsOf splits a page into thirds and twelfths, and place
 * turns a Metrics of measured label, box, check and button sizes into the rectangles and points of
 * every control. builtPage fills Metrics the way the diary page is built, and expectPlaces
 * compares each expected rectangle with the label or box array of the placement. The expected
 * values are worked out by hand from the units, so the cases also record the layout formulas.
 */
#include "diary/diary_layout.h"

#include <gtest/gtest.h>

namespace {

// The diary page as built: 20-pixel labels, the centre cell's small items 25 pixels high,
// 16-pixel post check boxes on the items that have one, a 100 x 22 date box with 28 x 22 buttons.
DiaryLayout::Metrics builtPage(const QSize &client)
{
    // Items 9 to 12 and 19 to 22 get box heights but no label heights, and items 23 to 25 get
    // label heights but no box heights. These items are the ones that later have no label or no
    // box place.
    DiaryLayout::Metrics m;
    m.page = client;
    for (const int item : {1, 2, 3, 4, 5, 13, 14, 15, 16, 17, 18, 25})
        m.labelHeight[item] = 20;
    for (const int item : {6, 7, 8, 23, 24})
        m.labelHeight[item] = 25;
    for (const int item : {1, 2, 3, 4, 5, 13, 14, 15, 16, 17, 18})
        m.boxHeight[item] = 50;
    for (const int item : {6, 7, 8, 9, 10, 11, 12, 19, 20, 21, 22})
        m.boxHeight[item] = 25;
    for (const int item : {1, 2, 3, 4, 5, 10, 11, 13, 14, 15, 16})
        m.checkWidth[item] = 16;
    m.dateBox = QSize(100, 22);
    m.previousDay = m.previousMonth = m.nextDay = m.nextMonth = QSize(28, 22);
    return m;
}

TEST(DiaryLayout, UnitsOfAThousandPixelPage)
{
    const DiaryLayout::Units units = DiaryLayout::unitsOf(QSize(1000, 900));
    // Integer division: 1000 / 3 = 333, 1000 / 12 = 83, 900 / 3 = 300.
    EXPECT_EQ(units.columnThird, 333);
    EXPECT_EQ(units.columnTwelfth, 83);
    EXPECT_EQ(units.rowThird, 300);
    // 1018 / 12 = 84.83 and 700 / 3 = 233.3, truncated.
    const DiaryLayout::Units odd = DiaryLayout::unitsOf(QSize(1018, 700));
    // 1018 / 3 = 339.3, truncated to 339.
    EXPECT_EQ(odd.columnThird, 339);
    EXPECT_EQ(odd.columnTwelfth, 84);
    EXPECT_EQ(odd.rowThird, 233);
}

struct Expected {
    enum Kind { Label, Box } kind;
    int item;
    QRect rect;
};

void expectPlaces(const DiaryLayout::Placement &p, const std::vector<Expected> &cases, const char *client)
{
    for (const Expected &e : cases) {
        // The Kind picks which of the two arrays of the placement is checked.
        const QRect actual = e.kind == Expected::Label ? p.label[e.item] : p.box[e.item];
        EXPECT_EQ(actual, e.rect) << client << (e.kind == Expected::Label ? " label " : " box ") << e.item;
    }
}

TEST(DiaryLayout, ThreeByThreeCellsOfAThousandPixelClient)
{
    // W3 333, W12 83, H3 300.
    const DiaryLayout::Placement p = DiaryLayout::place(builtPage(QSize(1000, 900)));
    using E = Expected;
    // Worked from the units: the top left cell is 300 high, and its two 20-pixel labels leave 260.
    // Of that, 3 / 5 = 156 goes to box 1 and 2 / 5 = 104 to box 2, so label 2 starts at 20 + 156 =
    // 176. In the centre cell the labels are one twelfth (83) wide and the boxes take the other
    // 250, split in halves (125) or in 2 / 3 and 1 / 3 (166 and 83). Labels and boxes 17 and 18
    // sit on the four twelfths 0, 83, 166 and 249.
    expectPlaces(p,
                 {
                     // Left column: success and improvement share the top cell 3 : 2.
                     {E::Label, 1, QRect(0, 0, 333, 20)},
                     {E::Box, 1, QRect(0, 20, 333, 156)},
                     {E::Label, 2, QRect(0, 176, 333, 20)},
                     {E::Box, 2, QRect(0, 196, 333, 104)},
                     {E::Label, 3, QRect(0, 300, 333, 20)},
                     {E::Box, 3, QRect(0, 320, 333, 280)},
                     {E::Label, 4, QRect(0, 600, 333, 20)},
                     {E::Label, 17, QRect(0, 620, 83, 20)},
                     {E::Box, 17, QRect(83, 620, 83, 20)},
                     {E::Label, 18, QRect(166, 620, 83, 20)},
                     {E::Box, 18, QRect(249, 620, 83, 20)},
                     {E::Box, 4, QRect(0, 640, 333, 240)},
                     // Middle column.
                     {E::Label, 5, QRect(333, 0, 333, 20)},
                     {E::Box, 5, QRect(333, 20, 333, 280)},
                     {E::Label, 25, QRect(333, 300, 333, 20)},
                     {E::Label, 6, QRect(333, 320, 83, 25)},
                     {E::Box, 6, QRect(416, 320, 250, 25)},
                     {E::Label, 8, QRect(333, 370, 83, 25)},
                     {E::Box, 8, QRect(416, 370, 250, 25)},
                     {E::Label, 23, QRect(333, 395, 83, 25)},
                     {E::Box, 9, QRect(416, 395, 125, 25)},
                     {E::Box, 10, QRect(541, 395, 125, 25)},
                     {E::Label, 24, QRect(333, 420, 83, 25)},
                     {E::Box, 11, QRect(416, 420, 166, 25)},
                     {E::Box, 12, QRect(582, 420, 83, 25)},
                     {E::Box, 19, QRect(416, 445, 166, 25)},
                     {E::Box, 20, QRect(582, 445, 83, 25)},
                     {E::Box, 21, QRect(416, 470, 166, 25)},
                     {E::Box, 22, QRect(582, 470, 83, 25)},
                     {E::Label, 13, QRect(333, 600, 333, 20)},
                     {E::Box, 13, QRect(333, 620, 333, 260)},
                     // Right column.
                     {E::Label, 14, QRect(666, 0, 333, 20)},
                     {E::Box, 14, QRect(666, 20, 333, 280)},
                     {E::Label, 15, QRect(666, 300, 333, 20)},
                     {E::Box, 15, QRect(666, 320, 333, 280)},
                     {E::Label, 16, QRect(666, 600, 333, 20)},
                     {E::Box, 16, QRect(666, 620, 333, 260)},
                 },
                 "1000x900");

    // The date box ends before the two forward buttons at the right end of the first label.
    EXPECT_EQ(p.dateBox, QPoint(171, 2));
    // The next-month button ends 2 pixels short of label 1's width: 333 - 2 - 28 = 303. Each
    // button is 28 wide with a 2-pixel gap, so the buttons step by 30: 303 - 30 = 273, and the
    // date box follows at 273 - 2 - 100 = 171. The buttons on the left of the date box step back
    // in the same way: 171 - 30 = 141 and 141 - 30 = 111.
    EXPECT_EQ(p.previousDay, QPoint(141, 2));
    EXPECT_EQ(p.previousMonth, QPoint(111, 2));
    EXPECT_EQ(p.nextDay, QPoint(273, 2));
    EXPECT_EQ(p.nextMonth, QPoint(303, 2));
    EXPECT_EQ(p.saveButton, QPoint(553, 2));

    // Post check boxes in the top right corner of their box; the first habit's in its status box.
    EXPECT_EQ(p.check[1], QPoint(316, 21));
    // Each check box sits 1 pixel inside its box's top right corner. For item 10: 541 + 125 - 16 -
    // 1 = 649, and 395 + 1 = 396. Check 11 is measured against box 12: 582 + 83 - 17 = 648.
    EXPECT_EQ(p.check[10], QPoint(649, 396));
    EXPECT_EQ(p.check[11], QPoint(648, 421));
    EXPECT_EQ(p.check[16], QPoint(982, 621));
    // Items without a control get no place.
    EXPECT_TRUE(p.label[9].isNull());
    EXPECT_TRUE(p.box[23].isNull());
    EXPECT_EQ(p.check[12], QPoint());
}

TEST(DiaryLayout, FractionsAreTruncatedWhenStored)
{
    // W3 339, W12 84, H3 233: (233 - 40) x 3 / 5 = 115.8, x 2 / 5 = 77.2; (339 - 84) / 2 = 127.5,
    // x 2 / 3 = 170, / 3 = 85.
    const DiaryLayout::Placement p = DiaryLayout::place(builtPage(QSize(1018, 700)));
    using E = Expected;
    // Each stored value is truncated before the next position is derived from it. Label 2
    // therefore starts at 20 + 115 = 135, and box 9 at 339 + 84 = 423, with box 11 at 423 + 170 =
    // 593.
    expectPlaces(p,
                 {
                     {E::Box, 1, QRect(0, 20, 339, 115)},
                     {E::Label, 2, QRect(0, 135, 339, 20)},
                     {E::Box, 2, QRect(0, 155, 339, 77)},
                     {E::Box, 9, QRect(423, 328, 127, 25)},
                     {E::Box, 10, QRect(550, 328, 127, 25)},
                     {E::Box, 11, QRect(423, 353, 170, 25)},
                     {E::Box, 12, QRect(593, 353, 85, 25)},
                     {E::Box, 4, QRect(0, 506, 339, 173)},
                     {E::Box, 16, QRect(678, 486, 339, 193)},
                 },
                 "1018x700");
}

} // namespace
