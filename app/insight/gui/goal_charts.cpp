/*
 * Draws the report's goal charts on ChartWidget's panel. GoalBarChart stacks each area's finished,
 * open and cancelled counts into one bar, and FinishedLineChart plots the numbers of weekly and
 * monthly plans finished over time as two lines. Both use the shared helpers here: a bold title, a
 * legend row, and a count axis whose top and step come from niceAxisMaximum and niceAxisStep,
 * which round to 1, 2 or 5 times a power of ten. Each chart keeps the data given to setCounts or
 * setSeries. Its paint, tool-tip and geometry methods recompute the plot rectangle and scale from
 * the current font and widget size on every call, so a resize needs no extra bookkeeping.
 */
#include "insight/gui/goal_charts.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

using namespace InsightRules;

namespace {

// Returns the smallest value of 1, 2, 5 or 10 times a power of ten that is at least raw. For raw =
// 13 the magnitude stops at 10 (since 100 > 13); 10 is too small, so the result is 20. A raw of 0
// or 1 gives 1.
int niceStepAtLeast(int raw)
{
    int magnitude = 1;
    // The loop leaves magnitude as the largest power of ten that is no greater than raw, so
    // 10·magnitude is always above raw.
    while (magnitude * 10 <= raw)
        magnitude *= 10;
    for (const int factor : {1, 2, 5, 10}) {
        if (factor * magnitude >= raw)
            return factor * magnitude;
    }
    return 10 * magnitude;
}

void drawTitle(QPainter &painter, const QWidget &widget, const QString &title)
{
    QFont bold = widget.font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(InsightColours::kText);
    painter.drawText(QRect(8, 3, widget.width() - 16, widget.fontMetrics().height() + 6),
                     Qt::AlignLeft | Qt::AlignVCenter, title);
    // The widget's normal font is put back so later text is not bold.
    painter.setFont(widget.font());
}

// A row of legend entries from the left at height y: a coloured mark and its text each.
void drawLegend(QPainter &painter, const QFontMetrics &fm, int x, int y,
                const QVector<std::pair<QColor, QString>> &entries, bool lines, bool dashed = false)
{
    // Each mark is two thirds of a line high. In line mode it is twice as wide and drawn as a
    // stroke through its middle, dashed when asked.
    const int mark = fm.height() * 2 / 3;
    for (const auto &[colour, text] : entries) {
        const QRect square(x, y + (fm.height() - mark) / 2, lines ? 2 * mark : mark, mark);
        if (lines) {
            painter.setPen(QPen(colour, 2, dashed ? Qt::DashLine : Qt::SolidLine));
            painter.drawLine(square.left(), square.center().y(), square.right(), square.center().y());
        } else {
            painter.fillRect(square, colour);
        }
        // x advances past the mark, a 4-pixel gap, the text and a 12-pixel gap before the next
        // entry.
        x = square.right() + 4;
        painter.setPen(InsightColours::kText);
        painter.drawText(QRect(x, y, fm.horizontalAdvance(text), fm.height()), Qt::AlignVCenter, text);
        x += fm.horizontalAdvance(text) + 12;
    }
}

// Horizontal grid lines with their counts at the left of the plot.
void drawCountAxis(QPainter &painter, const QFontMetrics &fm, const QRect &plot, int maximum)
{
    // maximum must be positive, since it divides below. The callers here pass niceAxisMaximum,
    // which is at least 4.
    const int step = niceAxisStep(maximum);
    for (int value = 0; value <= maximum; value += step) {
        // Each value maps linearly onto the plot: value 0 sits on its bottom and maximum on its
        // top. The label is right-aligned in the margin left of the plot.
        const int y = plot.bottom() - static_cast<int>(std::lround(double(value) / maximum * plot.height()));
        // The zero line gets the frame colour, so it reads as the axis. The other lines are the
        // lighter grid colour.
        painter.setPen(value == 0 ? InsightColours::kFrame : InsightColours::kGridLine);
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(InsightColours::kText);
        const QString text = QString::number(value);
        painter.drawText(QRect(0, y - fm.height() / 2, plot.left() - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                         text);
    }
}

} // namespace

int niceAxisMaximum(int value)
{
    // Small counts still get an axis from 0 to 4, so a chart of zeros has a scale and the
    // divisions elsewhere never see zero.
    if (value <= 4)
        return 4;
    // (value + 3) / 4 is a quarter of value rounded up, so the axis gets about four steps. For 13
    // that is 4, which gives a step of 5 and a maximum of 15. For 23 it is 6, which gives a step
    // of 10 and a maximum of 30.
    const int step = niceStepAtLeast((value + 3) / 4);
    return (value + step - 1) / step * step;
}

int niceAxisStep(int maximum)
{
    // Up to 5 every whole number gets a line. Above that the step is found the same way as in
    // niceAxisMaximum, so for a maximum of 15 the lines fall at 0, 5, 10 and 15.
    if (maximum <= 5)
        return 1;
    return niceStepAtLeast((maximum + 3) / 4);
}

// ---- Goals by area ----------------------------------------------------------------------------

GoalBarChart::GoalBarChart(QWidget *parent) : ChartWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void GoalBarChart::setCounts(const QString &title, const QString &scope, const std::array<AreaCounts, kAreas> &counts)
{
    title_ = title;
    scope_ = scope;
    counts_ = counts;
    update();
}

QSize GoalBarChart::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // The width leaves room in each area for a four-character name plus 16 pixels, and for a
    // four-digit axis label. The height is 16 text lines.
    return QSize(kAreas * (fm.horizontalAdvance(QStringLiteral("家庭生活")) + 16) +
                     fm.horizontalAdvance(QStringLiteral("0000")) + 30,
                 fm.height() * 16);
}

QSize GoalBarChart::minimumSizeHint() const
{
    return sizeHint();
}

QRect GoalBarChart::plotRect() const
{
    const QFontMetrics fm = fontMetrics();
    // The top leaves room for the title row, the legend row and one line for the totals printed
    // over the bars.
    const int top = 2 * (fm.height() + 6) + fm.height(); // title, legend, room for the totals
    const int left = fm.horizontalAdvance(QStringLiteral("0000")) + 14;
    // Below the plot go two text lines: the area name and its progress.
    const int bottom = height() - 2 * fm.height() - 12; // area names and their progress
    return QRect(QPoint(left, top), QPoint(width() - 12, bottom));
}

int GoalBarChart::axisMaximum() const
{
    int most = 0;
    // The axis scales to the largest area total, rounded up by niceAxisMaximum.
    for (const AreaCounts &counts : counts_)
        most = std::max(most, counts.total());
    return niceAxisMaximum(most);
}

QRect GoalBarChart::barRect(int area) const
{
    // Areas are numbered from 1, and counts_ is indexed by area minus one.
    Q_ASSERT(area >= 1 && area <= kAreas);
    const QRect plot = plotRect();
    const double slot = double(plot.width()) / kAreas;
    // Each area gets an equal slot, and the bar takes 55% of it, centred. For example, a slot of
    // 100 gives a bar 55 wide starting 22 pixels in.
    const int barWidth = static_cast<int>(slot * 0.55);
    const int x = plot.left() + static_cast<int>(slot * (area - 1) + (slot - barWidth) / 2);
    const int total = counts_[area - 1].total();
    const int barHeight = static_cast<int>(std::lround(double(total) / axisMaximum() * plot.height()));
    // The height is at least one pixel, so an area with no goals still shows a line on the axis.
    return QRect(x, plot.bottom() - barHeight, barWidth, std::max(barHeight, 1));
}

QString GoalBarChart::tipText(int area) const
{
    const AreaCounts &counts = counts_[area - 1];
    // The tip names the area and its scope, the three counts and the average progress formatted by
    // percentText.
    return areaName(area) + QStringLiteral("（") + scope_ + QStringLiteral("）\n") +
           QStringLiteral("完成 %1，进行中 %2，取消 %3\n平均进度 %4")
               .arg(counts.finished)
               .arg(counts.open)
               .arg(counts.cancelled)
               .arg(percentText(counts.averagePace()));
}

void GoalBarChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintPanel(painter);
    const QFontMetrics fm = fontMetrics();
    drawTitle(painter, *this, title_);
    drawLegend(painter, fm, 8, fm.height() + 8,
               {{InsightColours::kFinished, QStringLiteral("完成")},
                {InsightColours::kOpen, QStringLiteral("进行中")},
                {InsightColours::kCancelled, QStringLiteral("取消")}},
               false);

    const QRect plot = plotRect();
    const int maximum = axisMaximum();
    drawCountAxis(painter, fm, plot, maximum);

    for (int area = 1; area <= kAreas; ++area) {
        const AreaCounts &counts = counts_[area - 1];
        const QRect bar = barRect(area);
        // Counting starts one below plot.bottom() because QRect's bottom is inclusive, so the
        // first segment reaches down to the axis line.
        int bottom = plot.bottom() + 1;
        const std::pair<int, QColor> segments[] = {{counts.finished, InsightColours::kFinished},
                                                   {counts.open, InsightColours::kOpen},
                                                   {counts.cancelled, InsightColours::kCancelled}};
        int below = 0;
        // The segments stack from the bottom as finished, open, cancelled. Empty counts are
        // skipped, so they add no zero-height rectangle.
        for (const auto &[count, colour] : segments) {
            if (count == 0)
                continue;
            // Segment edges from the running total, so the pieces add up to the bar exactly.
            const int top =
                plot.bottom() + 1 - static_cast<int>(std::lround(double(below + count) / maximum * plot.height()));
            const QRect segment(bar.left(), top, bar.width(), bottom - top);
            painter.fillRect(segment, colour);
            // The count is written inside a segment only when the segment is at least one text
            // line tall. It is white on the dark finished colour.
            if (segment.height() >= fm.height()) {
                painter.setPen(colour == InsightColours::kFinished ? Qt::white : InsightColours::kText);
                painter.drawText(segment, Qt::AlignCenter, QString::number(count));
            }
            bottom = top;
            below += count;
        }
        painter.setPen(InsightColours::kText);
        // The total over the bar, the area's name and its average progress under it.
        painter.drawText(QRect(bar.left() - 20, bar.top() - fm.height() - 2, bar.width() + 40, fm.height()),
                         Qt::AlignCenter, QString::number(counts.total()));
        const double slot = double(plot.width()) / kAreas;
        const QRect label(plot.left() + static_cast<int>(slot * (area - 1)), plot.bottom() + 4, static_cast<int>(slot),
                          fm.height());
        painter.drawText(label, Qt::AlignCenter, areaName(area));
        // An area with no goals shows a dash in place of a progress figure.
        painter.drawText(label.translated(0, fm.height() + 2), Qt::AlignCenter,
                         counts.total() > 0 ? QString(QStringLiteral("进度") + percentText(counts.averagePace()))
                                            : QStringLiteral("—"));
    }
}

bool GoalBarChart::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QRect plot = plotRect();
        for (int area = 1; area <= kAreas; ++area) {
            const QRect bar = barRect(area);
            // The whole column of the bar answers, so an empty area has its tip too.
            const QRect column(bar.left(), plot.top(), bar.width(), plot.height() + 1);
            if (column.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), tipText(area), this, column);
                return true;
            }
        }
        // A point over no column hides any tip still open, and the event counts as handled.
        QToolTip::hideText();
        return true;
    }
    return ChartWidget::event(event);
}

// ---- Finished plans per period --------------------------------------------------------------------

FinishedLineChart::FinishedLineChart(QWidget *parent) : ChartWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FinishedLineChart::setSeries(const QVector<PeriodCount> &weeks, const QVector<PeriodCount> &months)
{
    weeks_ = weeks;
    months_ = months;
    update();
}

QSize FinishedLineChart::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // The width leaves room for twelve month labels of the form "12月" and the axis labels.
    return QSize(12 * (fm.horizontalAdvance(QStringLiteral("12月")) + 12) +
                     fm.horizontalAdvance(QStringLiteral("0000")) + 30,
                 fm.height() * 16);
}

QSize FinishedLineChart::minimumSizeHint() const
{
    return sizeHint();
}

QRect FinishedLineChart::plotRect() const
{
    const QFontMetrics fm = fontMetrics();
    // The top leaves room for the title and the legend plus half a line of space.
    const int top = 2 * (fm.height() + 6) + fm.height() / 2;
    const int left = fm.horizontalAdvance(QStringLiteral("0000")) + 14;
    const int bottom = height() - fm.height() - 10;
    return QRect(QPoint(left, top), QPoint(width() - 14, bottom));
}

QDate FinishedLineChart::firstDay() const
{
    // first() of each series is taken as its earliest period. The plot begins at the earlier of
    // the first week's and the first month's start.
    QDate first;
    if (!weeks_.isEmpty())
        first = weeks_.first().start;
    if (!months_.isEmpty() && (!first.isValid() || months_.first().start < first))
        first = months_.first().start;
    return first;
}

QDate FinishedLineChart::endDay() const
{
    QDate end;
    // The end is the later of the day after the last week and the first day after the last month.
    // With both series empty it stays invalid.
    if (!weeks_.isEmpty())
        end = weeks_.last().start.addDays(7);
    if (!months_.isEmpty() && (!end.isValid() || months_.last().start.addMonths(1) > end))
        end = months_.last().start.addMonths(1);
    return end;
}

int FinishedLineChart::xOf(const QDate &day) const
{
    const QRect plot = plotRect();
    // The span is at least 1 day, so the division cannot be by zero when both series are empty or
    // start and end on the same day.
    const qint64 span = std::max<qint64>(1, firstDay().daysTo(endDay()));
    // Dates map linearly onto the plot's width. For example, with a span of 365 days a date 73
    // days after the first day sits one fifth of the way across.
    return plot.left() + static_cast<int>(double(firstDay().daysTo(day)) / span * plot.width());
}

int FinishedLineChart::axisMaximum() const
{
    int most = 0;
    for (const PeriodCount &week : weeks_)
        most = std::max(most, week.finished);
    for (const PeriodCount &month : months_)
        most = std::max(most, month.finished);
    return niceAxisMaximum(most);
}

int FinishedLineChart::yOf(int count) const
{
    const QRect plot = plotRect();
    return plot.bottom() - static_cast<int>(std::lround(double(count) / axisMaximum() * plot.height()));
}

QPoint FinishedLineChart::weekPoint(int i) const
{
    // In the middle of its week.
    const PeriodCount &week = weeks_.at(i);
    // Both ends go through xOf and are then averaged, so the point lines up with the month marks
    // drawn from the same mapping.
    return QPoint((xOf(week.start) + xOf(week.start.addDays(7))) / 2, yOf(week.finished));
}

QPoint FinishedLineChart::monthPoint(int i) const
{
    const PeriodCount &month = months_.at(i);
    return QPoint((xOf(month.start) + xOf(month.start.addMonths(1))) / 2, yOf(month.finished));
}

QString FinishedLineChart::tipAt(const QPoint &point) const
{
    // Only points within reach pixels count, at least 6 or half a line. With a 16-pixel font the
    // reach is 8, so best starts at 65, and a point 5 across and 6 down (61) is accepted.
    const int reach = std::max(6, fontMetrics().height() / 2);
    QString tip;
    int best = reach * reach + 1;
    const auto consider = [&](const QPoint &at, const QString &text) {
        const QPoint d = at - point;
        const int distance = d.x() * d.x() + d.y() * d.y();
        // Strictly less keeps the earlier candidate on a tie, and weeks are considered before
        // months.
        if (distance < best) {
            best = distance;
            tip = text;
        }
    };
    for (int i = 0; i < weeks_.size(); ++i) {
        const PeriodCount &week = weeks_.at(i);
        // The last week and the last month are marked as still running.
        consider(weekPoint(i), week.start.toString(QStringLiteral("yyyy-MM-dd")) +
                                   QStringLiteral("起的一周：完成周计划%1个").arg(week.finished) +
                                   (i + 1 == weeks_.size() ? QStringLiteral("（本周还没过完）") : QString()));
    }
    for (int i = 0; i < months_.size(); ++i) {
        const PeriodCount &month = months_.at(i);
        consider(monthPoint(i), month.start.toString(QStringLiteral("yyyy年M月")) +
                                    QStringLiteral("：完成月计划%1个").arg(month.finished) +
                                    (i + 1 == months_.size() ? QStringLiteral("（本月还没过完）") : QString()));
    }
    return tip;
}

void FinishedLineChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintPanel(painter);
    const QFontMetrics fm = fontMetrics();
    drawTitle(painter, *this, QStringLiteral("最近一年完成的周计划和月计划"));
    const QVector<std::pair<QColor, QString>> legend{{InsightColours::kWeekLine, QStringLiteral("每周完成的周计划")},
                                                     {InsightColours::kMonthLine, QStringLiteral("每月完成的月计划")}};
    drawLegend(painter, fm, 8, fm.height() + 8, legend, true);
    // This predicts where the first legend row ends: line mark, 4-pixel gap, text and 12-pixel gap
    // per entry, with height·4/3 standing in for the two-mark line width.
    int legendEnd = 8;
    for (const auto &entry : legend)
        legendEnd += fm.height() * 4 / 3 + 4 + fm.horizontalAdvance(entry.second) + 12;
    drawLegend(painter, fm, legendEnd, fm.height() + 8,
               {{InsightColours::kText, QStringLiteral("还没过完的本周、本月")}}, true, true);
    const QRect plot = plotRect();
    drawCountAxis(painter, fm, plot, axisMaximum());
    // The axis is drawn even with no data, but nothing after it is.
    if (weeks_.isEmpty() && months_.isEmpty())
        return;

    // A mark and a name at every month's start.
    for (const PeriodCount &month : months_) {
        const int x = xOf(month.start);
        painter.setPen(InsightColours::kGridLine);
        painter.drawLine(x, plot.top(), x, plot.bottom());
        painter.setPen(InsightColours::kText);
        // The month name is centred in the span up to the next month's start.
        const int next = xOf(month.start.addMonths(1));
        painter.drawText(QRect(x, plot.bottom() + 4, next - x, fm.height()), Qt::AlignCenter,
                         QString::number(month.start.month()) + QStringLiteral("月"));
    }

    painter.setRenderHint(QPainter::Antialiasing, true);
    // The last point is the period still going on: its count is not final, so it is set apart
    // (a dashed stretch to a hollow point) instead of reading as a drop.
    const auto drawLine = [&painter](const QVector<QPoint> &points, const QColor &colour, int dot) {
        painter.setPen(QPen(colour, 2));
        painter.setBrush(Qt::NoBrush);
        // closed is the number of finished periods. For 5 points, the first 4 form a solid
        // polyline, a dash joins point 4 to point 5, and point 5 is hollow. A single point gets
        // only the hollow dot, and an empty series draws nothing.
        const int closed = static_cast<int>(points.size()) - 1;
        // drawPolyline needs at least two points to draw a segment.
        if (closed > 1)
            painter.drawPolyline(points.constData(), closed);
        if (closed >= 1) {
            painter.setPen(QPen(colour, 2, Qt::DashLine));
            painter.drawLine(points.at(closed - 1), points.at(closed));
        }
        painter.setPen(QPen(colour, 2));
        painter.setBrush(colour);
        for (int i = 0; i < closed; ++i)
            painter.drawEllipse(points.at(i), dot, dot);
        if (closed >= 0) {
            painter.setBrush(InsightColours::kPanel);
            // The hollow dot is one pixel larger and filled with the panel colour, so the line
            // under it does not show through.
            painter.drawEllipse(points.at(closed), dot + 1, dot + 1);
        }
    };
    QVector<QPoint> weekPoints;
    for (int i = 0; i < weeks_.size(); ++i)
        weekPoints.append(weekPoint(i));
    QVector<QPoint> monthPoints;
    for (int i = 0; i < months_.size(); ++i)
        monthPoints.append(monthPoint(i));
    const int dot = std::max(2, fm.height() / 8);
    drawLine(weekPoints, InsightColours::kWeekLine, dot);
    // The month line is drawn after the week line with larger dots, so where they meet it lies on
    // top.
    drawLine(monthPoints, InsightColours::kMonthLine, dot + 1);
}

bool FinishedLineChart::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        // With no point within reach, the tip is empty and any open tip is hidden.
        const QString tip = tipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return ChartWidget::event(event);
}
