/*
 * Draws one year of days as a grid of squares, for the diary or for a single habit, with month
 * names, weekday names and a legend, and maps mouse positions back to days. setDays installs a
 * HeatmapGrid, today's date and one value per cell. Every drawing step, hit test and tip goes
 * through metrics(), which sizes everything from the font, and through cellRect(), which returns
 * an empty rectangle for a day outside the grid or after today. Mouse moves keep hovered_ current
 * and repaint its frame, tool-tip events ask dayAt and tipText, and a left release on a day emits
 * dayClicked.
 */
#include "insight/gui/calendar_heatmap.h"

#include <QHelpEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

using InsightRules::HeatmapGrid;

namespace {

// Indexed from Monday at 0 to Sunday at 6, which matches QDate::dayOfWeek() minus one and the
// grid's row order.
const QString kWeekDayNames[7] = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                                  QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六"),
                                  QStringLiteral("日")};

QString dayTitle(const QDate &day)
{
    // For example, a Sunday is dayOfWeek 7, which picks index 6.
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 星期") + kWeekDayNames[day.dayOfWeek() - 1];
}

} // namespace

// today_ is left invalid. An invalid date orders before any valid one, so cellRect treats every
// day as after today and nothing is drawn before setDays.
CalendarHeatmap::CalendarHeatmap(Kind kind, QWidget *parent)
    : ChartWidget(parent), kind_(kind), grid_(QDate(2000, 1, 2)), values_(HeatmapGrid::kCells, 0)
{
    // Mouse tracking is needed so that move events, and with them the hover frame, arrive without
    // a button held down.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CalendarHeatmap::setDays(const QDate &endDay, const QDate &today, QVector<int> values, const QString &title,
                              const QString &habitName)
{
    // values must hold exactly one entry per cell, because painting and tips index it by the
    // cell's position in the grid.
    Q_ASSERT(values.size() == HeatmapGrid::kCells);
    grid_ = HeatmapGrid(endDay);
    today_ = today;
    values_ = std::move(values);
    title_ = title;
    habitName_ = habitName;
    // The old hovered date belongs to the previous grid, so it is dropped rather than framed in
    // the new one.
    hovered_ = QDate();
    updateGeometry();
    update();
}

CalendarHeatmap::Metrics CalendarHeatmap::metrics() const
{
    // Everything follows the font, so the grid stays readable at any text size and scale.
    const QFontMetrics fm = fontMetrics();
    Metrics m{};
    // A worked example with a font 16 pixels high: cell = max(9, 12) = 12, step = 12 + 2 = 14,
    // titleHeight = 22, top = 22 + 16 + 4 = 42, legendTop = 42 + 7·14 + 6 = 146, height = 146 + 16
    // + 8 = 170.
    m.cell = std::max(9, fm.height() * 3 / 4);
    m.step = m.cell + std::max(2, m.cell / 6);
    m.left = 8 + fm.horizontalAdvance(kWeekDayNames[0]) + 6;
    m.titleHeight = fm.height() + 6;
    m.top = m.titleHeight + fm.height() + 4;
    m.legendTop = m.top + HeatmapGrid::kWeekDays * m.step + 6;
    m.height = m.legendTop + fm.height() + 8;
    m.width = m.left + HeatmapGrid::kWeeks * m.step + 8;
    return m;
}

QSize CalendarHeatmap::sizeHint() const
{
    const Metrics m = metrics();
    return QSize(m.width, m.height);
}

QRect CalendarHeatmap::cellRect(const QDate &day) const
{
    const QPoint cell = grid_.cellOf(day);
    // A negative column means the day lies outside the grid. Days after today are left empty too.
    if (cell.x() < 0 || day > today_)
        return QRect();
    const Metrics m = metrics();
    return QRect(m.left + cell.x() * m.step, m.top + cell.y() * m.step, m.cell, m.cell);
}

QDate CalendarHeatmap::dayAt(const QPoint &point) const
{
    const Metrics m = metrics();
    if (point.x() < m.left || point.y() < m.top)
        return QDate();
    // Integer division picks the column and row whose step contains the point. The check on
    // cellRect below then rejects the gap between squares, so with the example metrics an x offset
    // of 12 or 13 matches nothing.
    const int column = (point.x() - m.left) / m.step;
    const int row = (point.y() - m.top) / m.step;
    if (column >= HeatmapGrid::kWeeks || row >= HeatmapGrid::kWeekDays)
        return QDate();
    const QDate day = grid_.dateAt(column, row);
    return cellRect(day).contains(point) ? day : QDate();
}

QString CalendarHeatmap::tipText(const QDate &day) const
{
    const int index = grid_.indexOf(day);
    // Both a day outside the grid and a day after today give an empty tip.
    if (index < 0 || day > today_)
        return QString();
    const int value = values_.at(index);
    if (kind_ == Kind::Diary) {
        return dayTitle(day) + QLatin1Char('\n') +
               (value > 0 ? QStringLiteral("晨间日记写了%1项").arg(value) : QStringLiteral("没有写晨间日记"));
    }
    QString state;
    // For a habit, a positive value means done, zero means missed, and a negative value means the
    // habit did not exist that month.
    if (value > 0)
        state = QStringLiteral("完成");
    else if (value == 0)
        state = QStringLiteral("未完成");
    else
        state = QStringLiteral("当月没有这个习惯");
    return dayTitle(day) + QLatin1Char('\n') + habitName_ + QStringLiteral("：") + state;
}

QColor CalendarHeatmap::colourOf(int value) const
{
    if (kind_ == Kind::Habit)
        return value > 0 ? InsightColours::kHabitDone : InsightColours::kHabitMissed;
    // Diary values are shaded against kDiaryItems, through the level that shadeLevel picks from
    // kShades.
    return InsightColours::kShades[InsightRules::shadeLevel(value, InsightRules::kDiaryItems)];
}

void CalendarHeatmap::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintPanel(painter);
    const Metrics m = metrics();
    const QFontMetrics fm = fontMetrics();

    painter.setPen(InsightColours::kText);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.drawText(QRect(8, 3, width() - 16, m.titleHeight), Qt::AlignLeft | Qt::AlignVCenter, title_);
    painter.setFont(font());

    // Month names over the week that holds their 1st (a name that would run into the one before
    // it, at the grid's left edge, is left out).
    const int labelBaseline = m.titleHeight + fm.ascent() + 1;
    int lastLabelEnd = 0;
    for (const HeatmapGrid::MonthLabel &label : grid_.monthLabels()) {
        const int x = m.left + label.column * m.step;
        const QString text = QString::number(label.month) + QStringLiteral("月");
        // A label that would start before the previous one's end plus 4 pixels is skipped.
        if (x < lastLabelEnd)
            continue;
        painter.drawText(x, labelBaseline, text);
        lastLabelEnd = x + fm.horizontalAdvance(text) + 4;
    }
    // Monday, Wednesday, Friday and Sunday name their rows.
    for (const int row : {0, 2, 4, 6}) {
        const QRect band(8, m.top + row * m.step, m.left - 12, m.cell);
        painter.drawText(band, Qt::AlignRight | Qt::AlignVCenter, kWeekDayNames[row]);
    }

    // Antialiasing is turned off so that the squares keep sharp, pixel-aligned edges.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int index = 0; index < HeatmapGrid::kCells; ++index) {
        const QDate day = grid_.firstDay().addDays(index);
        const QRect cell = cellRect(day);
        if (cell.isEmpty())
            continue;
        const int value = values_.at(index);
        if (kind_ == Kind::Habit && value < 0) {
            // A month without the habit: an outline only.
            painter.setPen(InsightColours::kHabitUntrackedOutline);
            painter.setBrush(InsightColours::kHabitUntracked);
            // Shrinking by one pixel keeps the one-pixel outline inside the cell's own size, since
            // drawRect draws one pixel past the rectangle's width and height.
            painter.drawRect(cell.adjusted(0, 0, -1, -1));
            continue;
        }
        painter.fillRect(cell, colourOf(value));
    }
    if (hovered_.isValid()) {
        // hovered_ is only set from dayAt, so it always names a drawn cell. The adjusted rectangle
        // puts a one-pixel frame just around that square.
        const QRect cell = cellRect(hovered_);
        painter.setPen(QPen(InsightColours::kText, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(cell.adjusted(-1, -1, 0, 0));
    }

    // The legend under the grid, at its right.
    const int y = m.legendTop;
    // The legend is laid out from the grid's right edge toward the left. Each helper first moves x
    // left by its own width and then draws, so calls run in reverse reading order: the diary's
    // legend reads 少, five shades, 多.
    int x = m.left + HeatmapGrid::kWeeks * m.step;
    const auto legendText = [&](const QString &text) {
        x -= fm.horizontalAdvance(text);
        painter.setPen(InsightColours::kText);
        painter.drawText(QRect(x, y, fm.horizontalAdvance(text), fm.height()), Qt::AlignVCenter, text);
        x -= 6;
    };
    const auto legendSquare = [&](const QColor &colour, bool outline) {
        x -= m.cell;
        const QRect square(x, y + (fm.height() - m.cell) / 2, m.cell, m.cell);
        if (outline) {
            painter.setPen(InsightColours::kHabitUntrackedOutline);
            painter.setBrush(InsightColours::kHabitUntracked);
            painter.drawRect(square.adjusted(0, 0, -1, -1));
        } else {
            painter.fillRect(square, colour);
        }
        x -= 3;
    };
    if (kind_ == Kind::Diary) {
        legendText(QStringLiteral("多"));
        for (int level = 4; level >= 0; --level)
            legendSquare(InsightColours::kShades[level], false);
        legendText(QStringLiteral("少"));
    } else {
        legendText(QStringLiteral("当月没有"));
        legendSquare(QColor(), true);
        // The extra 8 pixels separate the three label-and-square pairs. Each square ends up to the
        // left of its own label.
        x -= 8;
        legendText(QStringLiteral("未完成"));
        legendSquare(InsightColours::kHabitMissed, false);
        x -= 8;
        legendText(QStringLiteral("完成"));
        legendSquare(InsightColours::kHabitDone, false);
    }
}

bool CalendarHeatmap::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // The tip's rectangle is the day's cell, so Qt hides the tip once the pointer leaves that
        // square. The event counts as handled either way.
        const auto *help = static_cast<QHelpEvent *>(event);
        const QDate day = dayAt(help->pos());
        if (day.isValid())
            QToolTip::showText(help->globalPos(), tipText(day), this, cellRect(day));
        else
            QToolTip::hideText();
        return true;
    }
    return ChartWidget::event(event);
}

void CalendarHeatmap::setHovered(const QDate &day)
{
    if (day == hovered_)
        return;
    hovered_ = day;
    // The pointing hand appears only over a diary day. A habit day keeps the arrow, although a
    // click on it still emits dayClicked.
    setCursor(day.isValid() && kind_ == Kind::Diary ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void CalendarHeatmap::mouseMoveEvent(QMouseEvent *event)
{
    // setHovered returns early for the same day, so moving within one square causes no repaint.
    setHovered(dayAt(event->position().toPoint()));
    ChartWidget::mouseMoveEvent(event);
}

void CalendarHeatmap::leaveEvent(QEvent *event)
{
    setHovered(QDate());
    ChartWidget::leaveEvent(event);
}

void CalendarHeatmap::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const QDate day = dayAt(event->position().toPoint());
        if (day.isValid()) {
            // A left release on a day is consumed here. Any other release goes on to the base
            // class.
            emit dayClicked(day);
            return;
        }
    }
    ChartWidget::mouseReleaseEvent(event);
}
