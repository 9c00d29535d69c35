#pragma once

#include <QRect>
#include <QSize>
#include <array>

// Where the diary page puts its controls: three columns of W3 and three rows of H3 inside the
// page, the small items of the centre cell on lines of their own height. Pure arithmetic on the
// sizes the controls already have, so the formulas can be checked without a window.
namespace DiaryLayout {

constexpr int kItems = 50;

// The units the cells are measured in, taken from the page size in floating point and truncated
// toward zero.
struct Units {
    int columnThird = 0;
    int columnTwelfth = 0;
    int rowThird = 0;
};
Units unitsOf(const QSize &page);

// The sizes the placement starts from. Heights the layout does not set are kept; an item
// without a label, box or post check box has height (or width) -1 there.
struct Metrics {
    QSize page;
    int pageTop = 0;
    std::array<int, kItems> labelHeight;
    std::array<int, kItems> boxHeight;
    std::array<int, kItems> checkWidth;
    QSize dateBox;
    QSize previousDay;
    QSize previousMonth;
    QSize nextDay;
    QSize nextMonth;

    Metrics()
    {
        labelHeight.fill(-1);
        boxHeight.fill(-1);
        checkWidth.fill(-1);
    }
};

// The places. Controls that do not exist keep a null rectangle; the post check boxes and the
// buttons keep their sizes, so only their top-left corners are meaningful.
struct Placement {
    std::array<QRect, kItems> label;
    std::array<QRect, kItems> box;
    std::array<QPoint, kItems> check;
    QPoint dateBox;
    QPoint previousDay;
    QPoint previousMonth;
    QPoint nextDay;
    QPoint nextMonth;
    QPoint saveButton;
};

Placement place(const Metrics &metrics);

} // namespace DiaryLayout
