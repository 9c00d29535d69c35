#include "diary/diary_layout.h"

#include <algorithm>

namespace DiaryLayout {

namespace {

// Every division is done in floating point and truncated when the result is stored.
int part(int value, int numerator, int denominator)
{
    return static_cast<int>(static_cast<double>(value) * numerator / denominator);
}

} // namespace

Units unitsOf(const QSize &page)
{
    const double width = page.width();
    const double height = page.height();
    Units units;
    units.columnThird = static_cast<int>(width / 3);
    units.columnTwelfth = static_cast<int>(width / 12);
    units.rowThird = static_cast<int>(height / 3);
    return units;
}

Placement place(const Metrics &m)
{
    Placement p;
    const Units units = unitsOf(m.page);
    const int w3 = units.columnThird;
    const int w12 = units.columnTwelfth;
    const int h3 = units.rowThird;
    const auto lh = [&](int item) { return std::max(0, m.labelHeight[item]); };
    const auto bh = [&](int item) { return std::max(0, m.boxHeight[item]); };
    auto &lab = p.label;
    auto &box = p.box;
    const auto below = [](const QRect &r) { return r.y() + r.height(); };
    const auto rightOf = [](const QRect &r) { return r.x() + r.width(); };

    // Left column: success and improvement share the top cell three to two, health fills the
    // middle one, money the bottom one under its income and expense line.
    lab[1] = QRect(0, m.pageTop, w3, lh(1));
    box[1] = QRect(0, below(lab[1]), w3, part(h3 - lh(1) - lh(2), 3, 5));
    p.dateBox = QPoint(rightOf(lab[1]) - m.dateBox.width() - 2 - m.nextMonth.width() - 2 - m.nextDay.width() - 2,
                       lab[1].y() + 2);
    p.previousDay = QPoint(p.dateBox.x() - m.previousDay.width() - 2, p.dateBox.y());
    p.previousMonth = QPoint(p.previousDay.x() - m.previousMonth.width() - 2, p.dateBox.y());
    p.nextDay = QPoint(p.dateBox.x() + m.dateBox.width() + 2, p.dateBox.y());
    p.nextMonth = QPoint(p.nextDay.x() + m.nextDay.width() + 2, p.dateBox.y());
    lab[2] = QRect(0, below(box[1]), w3, lh(2));
    box[2] = QRect(0, below(lab[2]), w3, part(h3 - lh(1) - lh(2), 2, 5));
    lab[3] = QRect(0, lab[1].y() + h3, w3, lh(3));
    box[3] = QRect(0, below(lab[3]), w3, h3 - lh(3));
    lab[4] = QRect(0, lab[3].y() + h3, w3, lh(4));
    lab[17] = QRect(0, below(lab[4]), w12, lh(17));
    box[17] = QRect(lab[17].width(), lab[17].y(), w12, lab[17].height());
    lab[18] = QRect(lab[17].width() + box[17].width(), lab[17].y(), w12, lh(18));
    box[18] = QRect(lab[17].width() + box[17].width() + lab[18].width(), lab[17].y(), w12, lab[18].height());
    box[4] = QRect(0, below(lab[17]), w3, h3 - 20 - lh(4) - lh(17));

    // Middle column: today's plan on top, the day's small items in the centre, work below.
    lab[5] = QRect(lab[1].width(), m.pageTop, w3, lh(5));
    box[5] = QRect(lab[1].width(), below(lab[5]), w3, h3 - lh(5));
    p.saveButton = QPoint(lab[5].x() + 220, lab[5].y() + 2);
    lab[25] = QRect(lab[3].width(), lab[5].y() + h3, w3, lh(25));
    int line = below(lab[25]);
    for (const int item : {6, 7, 8, 23, 24}) {
        lab[item] = QRect(lab[3].width(), line, w12, lh(item));
        line = below(lab[item]);
    }
    for (const int item : {6, 7, 8})
        box[item] = QRect(lab[item].x() + w12, lab[item].y(), w3 - w12, bh(item));
    const int sleepWidth = part(w3 - lab[23].width(), 1, 2);
    box[9] = QRect(rightOf(lab[23]), lab[23].y(), sleepWidth, bh(9));
    box[10] = QRect(rightOf(box[9]), lab[23].y(), sleepWidth, bh(10));
    const int nameWidth = part(w3 - lab[24].width(), 2, 3);
    const int statusWidth = part(w3 - lab[24].width(), 1, 3);
    box[11] = QRect(rightOf(lab[24]), lab[24].y(), nameWidth, bh(11));
    box[12] = QRect(rightOf(box[11]), box[11].y(), statusWidth, bh(12));
    box[19] = QRect(box[11].x(), below(box[11]), nameWidth, bh(19));
    box[20] = QRect(box[12].x(), below(box[11]), statusWidth, bh(20));
    box[21] = QRect(box[11].x(), below(box[19]), nameWidth, bh(21));
    box[22] = QRect(box[12].x(), below(box[19]), statusWidth, bh(22));
    lab[13] = QRect(lab[4].width(), lab[25].y() + h3, w3, lh(13));
    box[13] = QRect(lab[4].width(), below(lab[13]), w3, h3 - 20 - lh(13));

    // Right column: dreams, growth, people.
    lab[14] = QRect(rightOf(lab[5]), m.pageTop, w3, lh(14));
    box[14] = QRect(rightOf(lab[5]), below(lab[14]), w3, h3 - lh(14));
    lab[15] = QRect(rightOf(lab[25]), lab[14].y() + h3, w3, lh(15));
    box[15] = QRect(lab[15].x(), below(lab[15]), w3, h3 - lh(15));
    lab[16] = QRect(rightOf(lab[13]), lab[15].y() + h3, w3, lh(16));
    box[16] = QRect(lab[16].x(), below(lab[16]), w3, h3 - 20 - lh(16));

    // Controls that do not exist keep no place.
    for (int item = 0; item < kItems; ++item) {
        if (m.labelHeight[item] < 0)
            lab[item] = QRect();
        if (m.boxHeight[item] < 0)
            box[item] = QRect();
    }
    // Each post check box sits in the top right corner of its box; the first habit's sits in
    // its status box, which ends the line.
    for (int item = 0; item < kItems; ++item) {
        if (m.checkWidth[item] < 0)
            continue;
        const QRect &host = box[item == 11 ? 12 : item];
        if (host.isNull())
            continue;
        p.check[item] = QPoint(host.x() + host.width() - m.checkWidth[item] - 1, host.y() + 1);
    }
    return p;
}

} // namespace DiaryLayout
