#pragma once

#include <QDate>
#include <QString>

// The rules of the goal hierarchy that the grids, the editing handlers and the property editor
// share. Plain functions over texts and numbers, no I/O.
namespace goals {

// Levels: 1 ultimate, 2 ten-year, 3 five-year, 4 three-year, 5 year, 6 quarter, 7 month, 8 week.
constexpr int kFirstLevel = 1;
constexpr int kLastLevel = 8;
constexpr bool isLevel(int level)
{
    return level >= kFirstLevel && level <= kLastLevel;
}
constexpr int kHabitType = 100;

// A plan's path segment: the id zero-padded to two digits. Ids from 100 on keep all their
// digits, so two plans never share a path.
QString pathSegment(int planId);
// "0-" and the segment under the root (parentPath empty or "0"), else parent path, "-", segment.
QString newPlanPath(const QString &parentPath, int planId);
// Number of "-" in a path.
int pathDepth(const QString &path);

// Plan label: id, ".", name. Its id is the value of the leading digits before the first ".";
// a text without leading digits or without "." gives 0.
QString planLabel(int planId, const QString &name);
int planLabelId(const QString &label);
// The text after the first ".".
QString planLabelName(const QString &label);
// The text typed over a plan's cell made into the plan's label: unchanged when it already begins
// with the id and ".", else with them put in front.
QString relabel(int planId, const QString &typed);

// Type label: id, ":", name.
QString typeLabel(int typeId, const QString &name);

// Block heights of a target-type grid of R rows.
struct BlockHeights {
    int b1 = 0;
    int b2 = 0;
    int b3 = 0;
};
BlockHeights blockHeights(int rows);
// The target type a cell of a target-type grid belongs to.
int typeFromPosition(int row, int column, int b1, int b2);
// The header row of each block and the type whose name it holds.
int blockHeaderRow(int block, const BlockHeights &heights);
QString targetTypeName(int typeId);
// The level's name as the reports and lists show it ("终极目标" … "周计划"); empty outside 1 to 8.
QString levelName(int level);

// Levels 2 to 8 sit on pages 7 to 1 (level = 9 - page); the ultimate goals on page 8.
int levelOfPage(int page);
int pageOfLevel(int level);
// Position 1 to 7 of a level's page in the page refresh marks, 0 for the ultimate level.
int markPosition(int level);

bool isUnfinished(const QString &state, double pace);

// Whole percent of a progress fraction. The fraction is the slider's position / 100, so the
// tiny error of the binary fraction must not cost a point (0.29 is 29 %, not 28 %).
int wholePercent(double pace);
QString percentText(double pace);

// Today as year-mm-dd.
QString todayText(const QDate &today);
// The trimmed time-span text completed to eight characters with the trailing digits of today's
// yyyymmdd; eight or more characters stay as they are.
QString completePeriodText(const QString &span, const QDate &today);
// The day a completed time-span text names; invalid when it names none. Where the day comes
// from today and the month is shorter, the month's last day.
QDate periodStartDate(const QString &span, const QDate &today);
// The day as the level grids and the editor show it in long form: 2013年5月13日.
QString dateText(const QDate &day);

// Period key of a start date (ISO text) on the period grid of a level: yyyy, yyyymm or yyyymmdd.
int periodKeyLength(int level);
QString periodKey(const QString &startDate, int level);
// The time-span box text at opening: the start date's key (levels 2 to 5: the year), or today's
// when there is no start date.
QString timeSpanText(const QString &startDate, int level, const QDate &today);
// Word written into the time-span label.
QString levelWord(int level);

// Control names of the level grid and tree list of a level.
QString levelGridName(int level);
QString treeListName(int level);

} // namespace goals
