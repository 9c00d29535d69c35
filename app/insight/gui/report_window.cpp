/*
 * Builds and fills the growth report window: a scrolled page with a year and month choice, a habit
 * table with a habit choice, a habit heatmap and per-month rates, a diary heatmap with a summary
 * line, and two goal charts with a level choice. showMonth is the entry point: it reloads
 * InsightData from the store, refills the choice boxes while filling_ is set, then draws every
 * section. Later box changes redraw only the sections that depend on them. All show methods share
 * data_, series_ and month_, and both heatmaps end on heatmapEndDay(), which follows month_ and
 * the clock's today.
 */
#include "insight/gui/report_window.h"

#include "common/clock.h"
#include "common/notifier.h"
#include "goals/goal_model.h"
#include "insight/gui/calendar_heatmap.h"
#include "insight/gui/goal_charts.h"
#include "insight/habit_insight_model.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>

using namespace InsightRules;

namespace {

// Background for both the window and the scrolled content widget; it is set through the palette so
// that autofill paints it.
const QColor kWindowColour(219, 234, 191);

QLabel *caption(const QString &text, QWidget *parent)
{
    return new QLabel(text, parent);
}

} // namespace

// The store is built over the database here, while the clock and the notifier are held by
// reference, so both must outlive the window; Qt::Window makes it a top-level window even when it
// has a parent.
ReportWindow::ReportWindow(Database &database, const Clock &clock, Notifier &notifier, QWidget *parent)
    : QWidget(parent, Qt::Window), store_(database), clock_(clock), notifier_(notifier)
{
    setObjectName(QStringLiteral("成长报告"));
    setWindowTitle(QStringLiteral("成长报告"));
    buildControls();
}

void ReportWindow::buildControls()
{
    // The same palette is given to the content widget below, which fills its own background.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kWindowColour);
    setPalette(palette);
    setAutoFillBackground(true);

    // All sections sit in one scroll area so that a short screen can still reach them;
    // setWidgetResizable lets the content follow the viewport's width.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(true);
    content->setPalette(palette);
    scroll->setWidget(content);
    // The window's own layout holds only the scroll area, with zero margins so that it reaches the
    // edges.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto *page = new QVBoxLayout(content);

    // Shown while nothing is recorded yet: the report is made from the pages' records.
    emptyHint_ =
        new QLabel(QStringLiteral("还没有可以报告的记录。先在“晨间日记”页写下今天的日记，在“习惯培养”页定下"
                                  "本月要培养的习惯，在各目标页写下目标和计划；成长报告就从这些记录里画出来。"),
                   content);
    emptyHint_->setObjectName(QStringLiteral("标签报告提示"));
    emptyHint_->setWordWrap(true);
    emptyHint_->setStyleSheet(
        QStringLiteral("QLabel { background: #fffbe6; border: 1px solid #b6cf7d; padding: 8px; }"));
    // Stays hidden until showMonth finds no habits, no diary days and no plans.
    emptyHint_->hide();
    page->addWidget(emptyHint_);

    // The month and year the report is about.
    auto *top = new QHBoxLayout;
    yearBox_ = new QComboBox(content);
    yearBox_->setObjectName(QStringLiteral("组合框报告年份"));
    monthBox_ = new QComboBox(content);
    monthBox_->setObjectName(QStringLiteral("组合框报告月份"));
    // Each item carries its month number 1 to 12 as data, which chooseMonth reads back; the item
    // index is month − 1, which showMonth relies on when it selects a month.
    for (int month = 1; month <= 12; ++month)
        monthBox_->addItem(QString::number(month) + QStringLiteral("月"), month);
    top->addWidget(caption(QStringLiteral("年份："), content));
    top->addWidget(yearBox_);
    top->addSpacing(12);
    top->addWidget(caption(QStringLiteral("月份："), content));
    top->addWidget(monthBox_);
    top->addStretch();
    page->addLayout(top);

    // Habits: the month's habits with their figures, a year of one habit.
    auto *habits = new QGroupBox(QStringLiteral("习惯培养"), content);
    auto *habitLayout = new QVBoxLayout(habits);
    // The model is owned by the window, and showHabits replaces its rows on every month change.
    habitModel_ = new HabitInsightModel(this);
    habitTable_ = new QTableView(habits);
    habitTable_->setObjectName(QStringLiteral("表格习惯洞察"));
    habitTable_->setModel(habitModel_);
    habitTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    habitTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    habitTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    habitTable_->verticalHeader()->hide();
    habitTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Every column sizes to its contents except the name column, which takes the spare width.
    habitTable_->horizontalHeader()->setSectionResizeMode(HabitInsightModel::NameColumn, QHeaderView::Stretch);
    habitTable_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    habitLayout->addWidget(habitTable_);
    auto *strengthNote =
        caption(QStringLiteral("习惯强度：每天完成与否的加权平均，越近的日子分量越重，连续中断14天强度减半；"
                               "今天还没打卡时按到昨天为止计算。"),
                habits);
    strengthNote->setWordWrap(true);
    habitLayout->addWidget(strengthNote);
    auto *habitChoice = new QHBoxLayout;
    habitBox_ = new QComboBox(habits);
    habitBox_->setObjectName(QStringLiteral("组合框报告习惯"));
    habitBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    habitChoice->addWidget(caption(QStringLiteral("习惯全年情况："), habits));
    habitChoice->addWidget(habitBox_);
    habitChoice->addStretch();
    habitLayout->addLayout(habitChoice);
    habitHeatmap_ = new CalendarHeatmap(CalendarHeatmap::Kind::Habit, habits);
    habitHeatmap_->setObjectName(QStringLiteral("热力图习惯"));
    habitHeatmap_->setNotifier(&notifier_);
    habitLayout->addWidget(habitHeatmap_);
    monthRates_ = new QLabel(habits);
    monthRates_->setObjectName(QStringLiteral("标签各月完成率"));
    monthRates_->setWordWrap(true);
    habitLayout->addWidget(monthRates_);
    page->addWidget(habits);

    // The diary: a year of days written.
    auto *diary = new QGroupBox(QStringLiteral("晨间日记"), content);
    auto *diaryLayout = new QVBoxLayout(diary);
    diaryHeatmap_ = new CalendarHeatmap(CalendarHeatmap::Kind::Diary, diary);
    diaryHeatmap_->setObjectName(QStringLiteral("热力图晨间日记"));
    diaryHeatmap_->setNotifier(&notifier_);
    diaryHeatmap_->setImageName(QStringLiteral("晨间日记.png"));
    diaryLayout->addWidget(diaryHeatmap_);
    diarySummary_ = new QLabel(diary);
    diarySummary_->setObjectName(QStringLiteral("标签日记统计"));
    diaryLayout->addWidget(diarySummary_);
    page->addWidget(diary);

    // Goals by level and area, and the plans finished over the last year.
    auto *goals = new QGroupBox(QStringLiteral("目标和计划"), content);
    auto *goalLayout = new QVBoxLayout(goals);
    auto *levelChoice = new QHBoxLayout;
    levelBox_ = new QComboBox(goals);
    levelBox_->setObjectName(QStringLiteral("组合框目标层级"));
    // Data 0 stands for all levels and indexes table[0] in showGoals; levels 1 to kLevels follow,
    // each carrying its own number as data.
    levelBox_->addItem(QStringLiteral("全部层级"), 0);
    for (int level = 1; level <= kLevels; ++level)
        levelBox_->addItem(goals::levelName(level), level);
    levelChoice->addWidget(caption(QStringLiteral("层级："), goals));
    levelChoice->addWidget(levelBox_);
    levelChoice->addStretch();
    goalLayout->addLayout(levelChoice);
    auto *charts = new QHBoxLayout;
    goalChart_ = new GoalBarChart(goals);
    goalChart_->setObjectName(QStringLiteral("图表目标领域"));
    goalChart_->setNotifier(&notifier_);
    goalChart_->setImageName(QStringLiteral("目标领域.png"));
    finishedChart_ = new FinishedLineChart(goals);
    finishedChart_->setObjectName(QStringLiteral("图表完成计划"));
    finishedChart_->setNotifier(&notifier_);
    finishedChart_->setImageName(QStringLiteral("完成计划.png"));
    charts->addWidget(goalChart_);
    charts->addWidget(finishedChart_);
    goalLayout->addLayout(charts);
    page->addWidget(goals);
    page->addStretch();

    // Year and month changes both go through chooseMonth, which ignores them while showMonth is
    // filling the boxes.
    connect(yearBox_, &QComboBox::currentIndexChanged, this, [this] { chooseMonth(); });
    connect(monthBox_, &QComboBox::currentIndexChanged, this, [this] { chooseMonth(); });
    connect(habitBox_, &QComboBox::currentIndexChanged, this, &ReportWindow::chooseHabit);
    // Clicking any cell of a row picks that row's habit in habitBox_ by its exact name, and the
    // box's change signal then redraws the heatmap; a name the box lacks leaves the current choice
    // unchanged.
    connect(habitTable_, &QTableView::clicked, this, [this](const QModelIndex &index) {
        const int found = habitBox_->findText(habitModel_->habits().at(index.row()).series.name);
        if (found >= 0)
            habitBox_->setCurrentIndex(found);
    });
    // Only a level change redraws the goal charts; month changes leave them alone because both
    // charts are anchored to today.
    connect(levelBox_, &QComboBox::currentIndexChanged, this, [this] { showGoals(); });
    // Passes heatmap day clicks on as this window's own signal.
    connect(diaryHeatmap_, &CalendarHeatmap::dayClicked, this, &ReportWindow::diaryDayRequested);

    // Wide enough for a heatmap without scrolling, as tall as the screen allows.
    const QSize wanted(content->sizeHint().width() + 40, content->sizeHint().height() + 20);
    // The size is capped to the available screen less 40 by 80 pixels, and 1280×1000 is assumed
    // when the window has no screen. For example, a content hint of 900×1400 on a 1920×1040 area
    // gives 940 wide and min(1420, 960) = 960 tall.
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1280, 1000);
    resize(std::min(wanted.width(), screen.width() - 40), std::min(wanted.height(), screen.height() - 80));
}

void ReportWindow::fillYearBox()
{
    // From the oldest year that holds anything to the newest (this year at least).
    const int thisYear = clock_.today().year();
    int first = thisYear;
    int last = thisYear;
    if (!data_.diaryDays.isEmpty())
        first = std::min(first, data_.diaryDays.first().day.year());
    for (const HabitMonth &habit : data_.habits) {
        first = std::min(first, habit.monthFirst.year());
        last = std::max(last, habit.monthFirst.year());
    }
    first = std::min(first, month_.year());
    last = std::max(last, month_.year());
    // Clearing and adding items fire currentIndexChanged; the caller sets filling_ so that
    // chooseMonth ignores these signals.
    yearBox_->clear();
    for (int year = first; year <= last; ++year)
        yearBox_->addItem(QString::number(year) + QStringLiteral("年"), year);
}

void ReportWindow::showMonth(const QDate &month)
{
    // Any day is normalised to the first of its month, which the comparisons with
    // HabitMonth::monthFirst need.
    month_ = QDate(month.year(), month.month(), 1);
    const StoreResult<InsightData> loaded = store_.load();
    // A failed load is reported and then treated as empty data, so the report still draws and the
    // empty hint shows.
    if (!loaded) {
        notifier_.message(loaded.failure().text());
        data_ = InsightData();
    } else {
        data_ = *loaded;
    }
    // habitBox_ is filled from series_ in the same order below, so a box index is also a series_
    // index; showHabitYear relies on this.
    series_ = habitSeries(data_.habits);
    emptyHint_->setVisible(data_.habits.isEmpty() && data_.diaryDays.isEmpty() && data_.plans.isEmpty());

    // While filling_ is set, the signals fired by clear and setCurrentIndex cause no redraw with
    // half-filled boxes; each section is drawn once after the flag is reset.
    filling_ = true;
    fillYearBox();
    // fillYearBox always includes month_'s year, so findData finds an item here.
    yearBox_->setCurrentIndex(yearBox_->findData(month_.year()));
    monthBox_->setCurrentIndex(month_.month() - 1);
    habitBox_->clear();
    for (const HabitSeries &series : series_)
        habitBox_->addItem(series.name);
    filling_ = false;

    // Goals are redrawn here and on level changes only.
    showHabits();
    showDiaryYear();
    showGoals();
}

void ReportWindow::chooseMonth()
{
    if (filling_)
        return;
    // Rebuilds the month from both boxes' item data; month data is always 1 to 12, so the date is
    // valid.
    month_ = QDate(yearBox_->currentData().toInt(), monthBox_->currentData().toInt(), 1);
    showHabits();
    showDiaryYear();
}

void ReportWindow::showHabits()
{
    habitModel_->setHabits(data_.habits, month_, clock_.today());
    // The heatmap follows the month's first habit; a month without habits keeps the habit shown.
    if (!habitModel_->habits().isEmpty()) {
        const int found = habitBox_->findText(habitModel_->habits().first().series.name);
        // Selecting the index that is already current fires no signal, so that case falls through
        // to draw directly; a different index fires chooseHabit, which draws, and returning avoids
        // drawing twice.
        if (found >= 0 && found != habitBox_->currentIndex()) {
            habitBox_->setCurrentIndex(found);
            return; // the choice shows the heatmap
        }
    }
    showHabitYear();
}

void ReportWindow::chooseHabit(int)
{
    if (!filling_)
        showHabitYear();
}

QDate ReportWindow::heatmapEndDay() const
{
    const QDate today = clock_.today();
    // In the current year the heatmap ends today; in any other year it ends on 31 December of that
    // year.
    return month_.year() == today.year() ? today : QDate(month_.year(), 12, 31);
}

void ReportWindow::showHabitYear()
{
    const QDate today = clock_.today();
    const int index = habitBox_->currentIndex();
    // An index out of range, such as −1 on an empty box, gives an empty series, which is titled
    // without a name and saved as "习惯-未选.png".
    const HabitSeries series = index >= 0 && index < series_.size() ? series_.at(index) : HabitSeries();
    const HeatmapGrid grid(heatmapEndDay());
    const QString span = month_.year() == today.year() ? QStringLiteral("最近一年")
                                                       : QString(QString::number(month_.year()) + QStringLiteral("年"));
    const QString title =
        series.name.isEmpty()
            ? QString(QStringLiteral("习惯（") + span + QStringLiteral("）"))
            : QString(QStringLiteral("习惯“") + series.name + QStringLiteral("”（") + span + QStringLiteral("）"));
    habitHeatmap_->setDays(heatmapEndDay(), today, habitValues(grid, series), title, series.name);
    habitHeatmap_->setImageName(QStringLiteral("习惯-") +
                                (series.name.isEmpty() ? QStringLiteral("未选") : series.name) +
                                QStringLiteral(".png"));

    QStringList rates;
    // Covers all twelve months of month_'s year whatever month is shown; only months whose rate is
    // known are listed, and with none the label says there is no record.
    for (int month = 1; month <= 12; ++month) {
        const MonthRate rate = monthRate(series, QDate(month_.year(), month, 1), today);
        if (rate.known())
            rates << QString::number(month) + QStringLiteral("月 ") + percentText(rate.rate());
    }
    monthRates_->setText(QString::number(month_.year()) + QStringLiteral("年各月完成率：") +
                         (rates.isEmpty() ? QStringLiteral("没有记录") : rates.join(QStringLiteral("，"))));
}

void ReportWindow::showDiaryYear()
{
    const QDate today = clock_.today();
    const HeatmapGrid grid(heatmapEndDay());
    const QString span = month_.year() == today.year() ? QStringLiteral("最近一年")
                                                       : QString(QString::number(month_.year()) + QStringLiteral("年"));
    diaryHeatmap_->setDays(heatmapEndDay(), today, diaryValues(grid, data_.diaryDays),
                           QStringLiteral("晨间日记（") + span + QStringLiteral("，颜色越深写的项目越多）"));

    // The figures count the days the heatmap shows, and say which they are.
    const QDate first = grid.firstDay();
    const QDate last = std::min(heatmapEndDay(), today);
    int days = 0;
    int items = 0;
    // Each DayCount is one written day, and its items are added to the total.
    for (const DayCount &day : data_.diaryDays) {
        if (day.day < first || day.day > last)
            continue;
        ++days;
        items += day.items;
    }
    diarySummary_->setText(
        QStringLiteral("%1至%2写了%3天晨间日记，共%4项。点击某一天可在晨间日记里打开那一天。")
            .arg(first.toString(QStringLiteral("yyyy-MM-dd")), last.toString(QStringLiteral("yyyy-MM-dd")))
            .arg(days)
            .arg(items));
}

void ReportWindow::showGoals()
{
    const int level = levelBox_->currentData().toInt();
    // The table is indexed by level, where 0 is the all-levels row that the level box's first item
    // selects.
    const GoalTable table = goalCounts(data_.plans);
    const QString scope = level == 0 ? QStringLiteral("全部层级") : goals::levelName(level);
    goalChart_->setCounts(QStringLiteral("各领域的目标和计划（") + scope + QStringLiteral("）"), scope, table[level]);
    const QDate today = clock_.today();
    // Both series are anchored to today, not to month_, so they do not follow the month choice.
    finishedChart_->setSeries(finishedPerWeek(data_.plans, today), finishedPerMonth(data_.plans, today));
}
