/*
 * Implements the goal hierarchy's text and number rules: plan paths built from zero-padded id
 * segments joined by "-", plan labels "id.name" and their parsing, the three-block layout of the
 * target-type grids, the mapping between levels and pages, progress percentages, and period texts
 * and keys derived from dates. Each function depends only on its arguments and the fixed tables
 * here. Today's date is always passed in, so every result can be reproduced.
 */
#include "goals/goal_model.h"

#include <algorithm>

namespace goals {

QString pathSegment(int planId)
{
    // Field width 2 only pads: 7 gives "07", while 123 stays "123".
    return QStringLiteral("%1").arg(planId, 2, 10, QLatin1Char('0'));
}

QString newPlanPath(const QString &parentPath, int planId)
{
    // An empty parent gives "0-05" for id 5. A parent "0" reaches the same "0-05" through the
    // second branch, and "0-05" with id 12 gives "0-05-12".
    if (parentPath.isEmpty())
        return QStringLiteral("0-") + pathSegment(planId);
    return parentPath + QLatin1Char('-') + pathSegment(planId);
}

int pathDepth(const QString &path)
{
    // Depth counts the separators, so "0-05" is 1 and "0-05-12" is 2; the root "0" and empty text
    // are 0.
    return static_cast<int>(path.count(QLatin1Char('-')));
}

QString planLabel(int planId, const QString &name)
{
    return QString::number(planId) + QLatin1Char('.') + name;
}

int planLabelId(const QString &label)
{
    // Only an unbroken run of ASCII digits at the very start counts: "12.Run" gives 12, "12ab.x"
    // gives 12, and "a1.x" and "12" (no dot) give 0. Full-width digits end the run, and a run too
    // long for an int fails toInt and gives 0.
    const qsizetype dot = label.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return 0;
    qsizetype digits = 0;
    while (digits < dot && label.at(digits).isDigit() && label.at(digits).unicode() < 128)
        ++digits;
    if (digits == 0)
        return 0;
    bool ok = false;
    const int id = label.left(digits).toInt(&ok);
    return ok ? id : 0;
}

QString planLabelName(const QString &label)
{
    const qsizetype dot = label.indexOf(QLatin1Char('.'));
    // "12.a.b" gives "a.b"; a text without a dot gives an empty name.
    return dot < 0 ? QString() : label.mid(dot + 1);
}

QString relabel(int planId, const QString &typed)
{
    const QString prefix = QString::number(planId) + QLatin1Char('.');
    // "7.Run" stays as it is and "Run" becomes "7.Run". "70.x" does not start with "7.", so it
    // becomes "7.70.x".
    return typed.startsWith(prefix) ? typed : prefix + typed;
}

QString typeLabel(int typeId, const QString &name)
{
    return QString::number(typeId) + QLatin1Char(':') + name;
}

BlockHeights blockHeights(int rows)
{
    BlockHeights h;
    // Integer division splits the rows about 5:4:3 and the third block takes the remainder: 24
    // rows give 10, 8 and 6, and 10 rows give 4, 3 and 3.
    h.b1 = rows * 5 / 12;
    h.b2 = rows * 4 / 12;
    h.b3 = rows - h.b1 - h.b2;
    return h;
}

int typeFromPosition(int row, int column, int b1, int b2)
{
    // Column 0 holds types 1 to 3 and column 1 holds types 4 to 6, one per block from top to
    // bottom. With b1 10 and b2 8, row 12 of column 1 is type 5.
    if (row < b1)
        return column == 0 ? 1 : 4;
    if (row >= b1 + b2)
        return column == 0 ? 3 : 6;
    return column == 0 ? 2 : 5;
}

int blockHeaderRow(int block, const BlockHeights &heights)
{
    switch (block) {
    case 0:
        return 0;
    case 1:
        return heights.b1;
    // Any block number other than 0 and 1 is treated as the third block.
    default:
        return heights.b1 + heights.b2;
    }
}

QString levelName(int level)
{
    static const QString names[] = {
        QStringLiteral("终极目标"), QStringLiteral("10年目标"), QStringLiteral("5年目标"), QStringLiteral("3年目标"),
        QStringLiteral("年计划"),   QStringLiteral("季度计划"), QStringLiteral("月计划"),  QStringLiteral("周计划"),
    };
    // Levels 1 to 8 index the table from 0; anything else gives an empty name.
    return isLevel(level) ? names[level - 1] : QString();
}

QString targetTypeName(int typeId)
{
    switch (typeId) {
    case 1:
        return QStringLiteral("事业");
    case 2:
        return QStringLiteral("财富");
    case 3:
        return QStringLiteral("家庭生活");
    case 4:
        return QStringLiteral("学习成长");
    case 5:
        return QStringLiteral("人际关系");
    case 6:
        return QStringLiteral("健康休闲");
    case kHabitType:
        return QStringLiteral("习惯培养");
    default:
        return QString();
    }
}

int levelOfPage(int page)
{
    // Page 1 is level 8 and page 7 is level 2. Page 8 is the ultimate level 1, and any other page
    // gives 0; pageOfLevel inverts this and gives -1 outside 1 to 8.
    if (page >= 1 && page <= 7)
        return 9 - page;
    return page == 8 ? 1 : 0;
}

int pageOfLevel(int level)
{
    if (level >= 2 && level <= 8)
        return 9 - level;
    return level == 1 ? 8 : -1;
}

int markPosition(int level)
{
    return level >= 2 && level <= 8 ? 9 - level : 0;
}

bool isUnfinished(const QString &state, double pace)
{
    // A plan at full progress counts as finished whatever its state text.
    return state != QStringLiteral("完成") && state != QStringLiteral("取消") && pace < 1;
}

int wholePercent(double pace)
{
    // Truncates after the nudge, so 0.995 still gives 99 rather than rounding up to 100.
    return static_cast<int>(pace * 100 + 1e-9);
}

QString percentText(double pace)
{
    return QString::number(wholePercent(pace)) + QLatin1Char('%');
}

QString todayText(const QDate &today)
{
    return today.toString(QStringLiteral("yyyy-MM-dd"));
}

QString completePeriodText(const QString &span, const QDate &today)
{
    const QString text = span.trimmed();
    // A span "yyyy" takes today's "MMdd", a span "yyyyMM" takes today's "dd", and an empty span
    // becomes today's whole yyyyMMdd.
    if (text.size() >= 8)
        return text;
    const QString day = today.toString(QStringLiteral("yyyyMMdd"));
    return text + day.right(8 - text.size());
}

QDate periodStartDate(const QString &span, const QDate &today)
{
    const QString text = completePeriodText(span, today);
    // Anything other than eight ASCII digits names no day, for example a span longer than eight
    // characters or one with letters.
    if (text.size() != 8)
        return {};
    for (const QChar c : text) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return {};
    }
    const QDate exact = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
    // A fully typed day that does not exist stays invalid; only a day borrowed from today is
    // clamped below.
    if (exact.isValid() || span.trimmed().size() >= 8)
        return exact;
    // The day came from today, not from the user: on the 29th to the 31st it may not exist in
    // the plan's month, which is then still a good month. Its last day stands in.
    const int year = text.left(4).toInt();
    const int month = text.mid(4, 2).toInt();
    const int day = text.mid(6, 2).toInt();
    const QDate first(year, month, 1);
    // A month outside 1 to 12, or a day "00", still gives an invalid date.
    if (!first.isValid() || day < 1)
        return {};
    // For example, a span "yyyy02" entered on the 30th gives the last day of February of that
    // year.
    return QDate(year, month, std::min(day, first.daysInMonth()));
}

QString dateText(const QDate &day)
{
    return QStringLiteral("%1年%2月%3日").arg(day.year()).arg(day.month()).arg(day.day());
}

int periodKeyLength(int level)
{
    switch (level) {
    case 5:
        return 4;
    case 6:
    case 7:
        return 6;
    case 8:
        return 8;
    default:
        return 4;
    }
}

QString periodKey(const QString &startDate, int level)
{
    // Takes the date part of the ISO text, drops the dashes and keeps 4, 6 or 8 digits. A start
    // "yyyy-MM-dd" on level 6 gives "yyyyMM", and levels outside 5 to 8 keep only the year.
    QString compact = startDate.left(10);
    compact.remove(QLatin1Char('-'));
    return compact.left(periodKeyLength(level));
}

QString timeSpanText(const QString &startDate, int level, const QDate &today)
{
    const QString source = startDate.isEmpty() ? todayText(today) : startDate;
    // Levels 1 to 5 all use level 5's four-digit year key; the period levels 6 to 8 keep their own
    // length.
    return periodKey(source, level <= 5 ? 5 : level);
}

QString levelWord(int level)
{
    switch (level) {
    case 2:
        return QStringLiteral("远期");
    case 3:
        return QStringLiteral("中期");
    case 4:
        return QStringLiteral("近期");
    case 5:
        return QStringLiteral("年度");
    case 6:
        return QStringLiteral("季度");
    case 7:
        return QStringLiteral("年月");
    case 8:
        return QStringLiteral("日期");
    default:
        return QString();
    }
}

QString levelGridName(int level)
{
    switch (level) {
    case 1:
        return QStringLiteral("高表目标终极");
    case 2:
        return QStringLiteral("高表目标远期");
    case 3:
        return QStringLiteral("高表目标中期");
    case 4:
        return QStringLiteral("高表目标近期");
    case 5:
        return QStringLiteral("高表目标年");
    case 6:
        return QStringLiteral("高表目标季度");
    case 7:
        return QStringLiteral("高表目标月");
    case 8:
        return QStringLiteral("高表目标周");
    default:
        return QString();
    }
}

QString treeListName(int level)
{
    const QString grid = levelGridName(level);
    // Empty for levels outside 1 to 8, since the grid name is empty there.
    return grid.isEmpty() ? grid : grid + QStringLiteral("树");
}

} // namespace goals
