#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

class Notifier;
class QPainter;

// The colours of the report, from the program's green look.
namespace InsightColours {
const QColor kPanel(250, 252, 244);
const QColor kFrame(182, 207, 125);
const QColor kText(50, 60, 40);
const QColor kGridLine(219, 235, 190);
// Heatmap shades 0 (nothing) to 4 (the most).
const QColor kShades[5] = {QColor(232, 238, 222), QColor(198, 228, 139), QColor(123, 201, 111), QColor(35, 154, 59),
                           QColor(20, 96, 34)};
// A habit's day: done, missed, and a day of a month without the habit (an outline on white).
const QColor kHabitDone(35, 154, 59);
const QColor kHabitMissed(239, 138, 98);
const QColor kHabitUntracked(255, 255, 255);
const QColor kHabitUntrackedOutline(168, 168, 168);
const QColor kHover(254, 198, 50);
const QColor kFinished(24, 149, 21);
const QColor kOpen(254, 198, 50);
const QColor kCancelled(175, 175, 175);
const QColor kWeekLine(24, 149, 21);
const QColor kMonthLine(214, 120, 24);
} // namespace InsightColours

// A chart of the report. Right click offers "保存为图片…", which saves the chart as drawn to a
// PNG file of the user's choice (readable by the owner alone, written whole or not at all).
class ChartWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ChartWidget(QWidget *parent = nullptr);

    void setNotifier(Notifier *notifier) { notifier_ = notifier; }
    // The file name the save dialog suggests, without its folder ("晨间日记.png").
    void setImageName(const QString &name) { imageName_ = name; }
    QString imageName() const { return imageName_; }

    // The chart as drawn now, at twice its size on the screen.
    QImage image() const;
    // Writes image() to `path` as PNG and says so in a balloon. A failure is shown; false then.
    bool saveImage(const QString &path);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    // The frame and background every chart is drawn on.
    void paintPanel(QPainter &painter) const;

private:
    void askAndSave();

    Notifier *notifier_ = nullptr;
    QString imageName_;
};
