/*
 * Implements the exports declared in export.h: each reads the database through a Recordset inside
 * a ReadTransaction and writes through a PrivateSaveFile that is committed only after every write
 * succeeded. forEachDay is the shared diary reader: it queries one month at a time, groups the
 * rows by day, sorts each day's items into the page order and hands them to a sink, reporting
 * progress after each month. exportDiary writes all days into one file and exportDiaryDays writes
 * one file per day, both as sinks over forEachDay. exportHabits and exportGoalTree run their own
 * queries on tb_plan. Failures return as StoreFailure values, and cancels return with the
 * cancelled text.
 */
#include "export/export.h"

#include "export/export_log.h"
#include "goals/goal_model.h"
#include "store/connection.h"
#include "store/recordset.h"

#include <QDir>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace Export {

namespace {

// Joins the file name and the error text into the one write-failure message that all the exports
// in this file share.
StoreFailure writeFailure(const QString &file, const QString &error)
{
    return StoreFailure::plain(QStringLiteral("写文件") + file + QStringLiteral("失败：") + error);
}

QDate firstOfMonth(const QDate &day)
{
    return QDate(day.year(), day.month(), 1);
}

// Counts the calendar months the range touches, both ends included: 2024-01-31 to 2024-03-01 gives
// 0*12 + 3 - 1 + 1 = 3. An end before the start gives zero or less, which callers raise to 1.
int monthsBetween(const QDate &from, const QDate &to)
{
    return (to.year() - from.year()) * 12 + to.month() - from.month() + 1;
}

} // namespace

std::optional<Format> formatNamed(const QString &typed)
{
    // The name is lower-cased first, so "PDF" or "Md" match too; any other name yields no format.
    const QString name = typed.toLower();
    if (name == QLatin1String("md"))
        return Format::Markdown;
    if (name == QLatin1String("html"))
        return Format::Html;
    if (name == QLatin1String("pdf"))
        return Format::Pdf;
    if (name == QLatin1String("csv"))
        return Format::Csv;
    return std::nullopt;
}

QString cancelledText()
{
    return QStringLiteral("导出已取消");
}

PrivateSaveFile::PrivateSaveFile(const QString &target) : file_(target) {}

bool PrivateSaveFile::open()
{
    return file_.open();
}

bool PrivateSaveFile::write(const QString &text)
{
    // A short write counts as a failure, so callers can chain writes with && and stop at the first
    // one that fails.
    const QByteArray bytes = text.toUtf8();
    return file_.device()->write(bytes) == bytes.size();
}

bool PrivateSaveFile::commit()
{
    return file_.commit();
}

StoreStatus forEachDay(Connection &connection, const QDate &from, const QDate &to,
                       const std::function<bool(const QDate &, const ExportRules::DayItems &)> &sink,
                       const Progress &progress)
{
    Q_ASSERT(from.isValid() && to.isValid());
    ReadTransaction transaction(connection);
    // Progress is reported once per month, so the total is the month count and never less than 1.
    const int total = std::max(1, monthsBetween(from, to));
    int done = 0;
    // Maps each item number to its rank in the page order; the sort in flush uses these ranks.
    QHash<int, int> position;
    for (int i = 0; i < ExportRules::pageOrder().size(); ++i)
        position.insert(ExportRules::pageOrder().at(i), i);
    // Walks whole months from the first of the start month, and first and last clip each month to
    // the range. For example, 2024-01-20 to 2024-02-10 queries 01-20..01-31 and then 02-01..02-10.
    for (QDate month = firstOfMonth(from); month <= to; month = month.addMonths(1)) {
        const QDate first = std::max(month, from);
        const QDate last = std::min(month.addMonths(1).addDays(-1), to);
        Recordset rs(connection);
        // Only items 1 to 22 are read. The rows are ordered by date, so a day's rows arrive
        // together, but their order within the day is not fixed; that is why flush sorts them.
        if (!rs.open(QStringLiteral("select cjrjdate,dataid,data from tb_cjrj where cjrjdate>=? and cjrjdate<=? "
                                    "and dataid between 1 and 22 order by cjrjdate"),
                     {ExportRules::dayText(first), ExportRules::dayText(last)})) {
            return StoreFailure::open(QStringLiteral("导出.打开晨间日记失败。["), rs.statement(),
                                      connection.errorText());
        }
        // day and items hold the day being collected. day starts invalid, so the first row never
        // hands an empty group to the sink.
        QDate day;
        ExportRules::DayItems items;
        // A day whose texts were all empty never reaches the sink. The stable sort keeps rows of
        // equal rank in read order. An item number missing from the page order ranks as 0, beside
        // the first item.
        const auto flush = [&] {
            if (!day.isValid() || items.isEmpty())
                return true;
            std::stable_sort(items.begin(), items.end(), [&position](const auto &a, const auto &b) {
                return position.value(a.first) < position.value(b.first);
            });
            return sink(day, items);
        };
        for (; !rs.atEnd(); rs.next()) {
            QString date;
            int item = 0;
            QString text;
            rs.readText(0, date);
            rs.readInt(1, item);
            rs.readText(2, text);
            // Only the first ten characters are parsed, so any stored time part is ignored. An
            // unparsable date gives an invalid day: its rows are collected but never flushed.
            const QDate rowDay = QDate::fromString(date.left(10), Qt::ISODate);
            // A new date flushes the previous day first. A false from the sink ends the read with
            // the cancelled text; a sink that failed for its own reason keeps that reason itself.
            if (rowDay != day) {
                if (!flush())
                    return StoreFailure::plain(cancelledText());
                day = rowDay;
                items.clear();
            }
            // The day's rows as stored; an empty text has no heading to stand under.
            if (!text.isEmpty())
                items.append({item, text});
        }
        // The month's last day is flushed before the next query, so no day spans two queries.
        if (!flush())
            return StoreFailure::plain(cancelledText());
        qCDebug(lcExport) << "read" << month.toString(QStringLiteral("yyyy-MM"));
        // progress is optional. Returning false stops the export before the next month is read.
        if (progress && !progress(++done, total))
            return StoreFailure::plain(cancelledText());
    }
    return storeDone();
}

StoreStatus exportDiary(Connection &connection, Format format, const QDate &from, const QDate &to, const QString &file,
                        const Progress &progress)
{
    // PDF and CSV have their own functions; only the two text formats are built here.
    Q_ASSERT(format == Format::Markdown || format == Format::Html);
    PrivateSaveFile out(file);
    if (!out.open())
        return writeFailure(file, out.errorText());
    const bool markdown = format == Format::Markdown;
    // written turns false at the first failed write and stays false, so later writes are skipped.
    // The sink returns it to stop forEachDay.
    bool written = out.write(markdown ? ExportRules::markdownTitle(from, to) : ExportRules::htmlHead(from, to));
    const StoreStatus status = forEachDay(
        connection, from, to,
        [&](const QDate &day, const ExportRules::DayItems &items) {
            written = written &&
                      out.write(markdown ? ExportRules::markdownDay(day, items) : ExportRules::htmlDay(day, items));
            return written;
        },
        progress);
    // A sink that stopped because a write failed makes the write the reason.
    if (!status)
        return written ? status : StoreStatus(writeFailure(file, out.errorText()));
    // Only HTML needs a closing tail; Markdown has none.
    if (!markdown)
        written = written && out.write(ExportRules::htmlTail());
    // Any failure returns before commit, so the temporary file is dropped and the target stays as
    // it was.
    if (!written || !out.commit())
        return writeFailure(file, out.errorText());
    qCDebug(lcExport) << "wrote" << file;
    return storeDone();
}

StoreStatus exportDiaryDays(Connection &connection, const QDate &from, const QDate &to, const QString &folder,
                            const Progress &progress)
{
    // The folder must exist already; nothing is created.
    if (!QFileInfo(folder).isDir())
        return writeFailure(folder, QStringLiteral("文件夹不存在"));
    QString failure;
    const StoreStatus status = forEachDay(
        connection, from, to,
        [&](const QDate &day, const ExportRules::DayItems &items) {
            // Each file is named by its date, so exporting a day again replaces its earlier file.
            const QString file = QDir(folder).filePath(ExportRules::dayText(day) + QStringLiteral(".md"));
            PrivateSaveFile out(file);
            if (out.open() && out.write(ExportRules::markdownDayFile(day, items)) && out.commit())
                return true;
            // The message is kept aside because forEachDay turns the sink's false into the
            // cancelled text. The check after the read then puts the write failure first. Files
            // already written for earlier days stay in place.
            failure = writeFailure(file, out.errorText()).text();
            return false;
        },
        progress);
    if (!failure.isEmpty())
        return StoreFailure::plain(failure);
    return status;
}

StoreStatus exportHabits(Connection &connection, const QDate &from, const QDate &to, const QDate &today,
                         const QString &file, const Progress &progress)
{
    ReadTransaction transaction(connection);
    Recordset rs(connection);
    // Habits are plans of the habit type whose start date lies from the first of the start month
    // up to and including the end day.
    if (!rs.open(QStringLiteral("select planid,planname,startdate,method from tb_plan where targettypeid=? "
                                "and startdate>=? and startdate<? order by startdate,planid"),
                 {goals::kHabitType, ExportRules::dayText(firstOfMonth(from)), ExportRules::dayText(to.addDays(1))})) {
        return StoreFailure::open(QStringLiteral("导出.打开习惯失败。["), rs.statement(), connection.errorText());
    }
    // One habit row covers one month: record holds one character per day of that month, with '1'
    // where the habit was done.
    struct Habit {
        QString name;
        QDate month;
        QString record;
    };
    QVector<Habit> habits;
    for (; !rs.atEnd(); rs.next()) {
        Habit habit;
        QString start;
        rs.readText(1, habit.name);
        rs.readText(2, start);
        rs.readText(3, habit.record);
        // A start date that does not parse gives an invalid month, and that habit is dropped.
        habit.month = firstOfMonth(QDate::fromString(start.left(10), Qt::ISODate));
        if (habit.month.isValid())
            habits.append(habit);
    }
    PrivateSaveFile out(file);
    if (!out.open())
        return writeFailure(file, out.errorText());
    // The byte order mark lets spreadsheet programs read the Chinese names as UTF-8.
    bool written =
        out.write(QString(QChar(0xFEFF)) +
                  ExportRules::csvRow({QStringLiteral("日期"), QStringLiteral("习惯"), QStringLiteral("完成")}));
    const int total = std::max(1, monthsBetween(from, to));
    int done = 0;
    // The loop also stops once a write failed, so a partial file never reaches commit.
    for (QDate month = firstOfMonth(from); month <= to && written; month = month.addMonths(1)) {
        QString rows;
        // The days to come have no row: a 0 there would read as a miss. Today is a miss only once
        // it is over, so it stays empty until ticked.
        const QDate last = std::min(to, today);
        // Rows stop at the month's end or at last, whichever comes first. With today 2024-03-10
        // and a range through April, March runs to the 10th and April gets no rows.
        for (QDate day = std::max(month, from); day <= last && day.month() == month.month(); day = day.addDays(1)) {
            for (const Habit &habit : habits) {
                if (habit.month != month)
                    continue;
                // A record shorter than the day number counts as not done: day 31 against a
                // 30-character record gives 0, or an empty value if that day is today.
                const bool executed = habit.record.size() >= day.day() && habit.record.at(day.day() - 1) == u'1';
                const QString done = executed ? QStringLiteral("1") : day == today ? QString() : QStringLiteral("0");
                rows += ExportRules::csvRow({ExportRules::dayText(day), habit.name, done});
            }
        }
        written = out.write(rows);
        if (progress && !progress(++done, total))
            return StoreFailure::plain(cancelledText());
    }
    if (!written || !out.commit())
        return writeFailure(file, out.errorText());
    return storeDone();
}

StoreStatus exportGoalTree(Connection &connection, const QString &file)
{
    ReadTransaction transaction(connection);
    Recordset rs(connection);
    // Plan 0 and habits are left out. The rows come sorted by path, and the depth taken from each
    // path sets its indent.
    if (!rs.open(QStringLiteral("select planid,planname,timetypeid,state,pace,path from tb_plan "
                                "where planid<>0 and targettypeid<>? order by path"),
                 {goals::kHabitType})) {
        return StoreFailure::open(QStringLiteral("导出.打开计划失败。["), rs.statement(), connection.errorText());
    }
    QString text = QStringLiteral("# 目标树\n\n");
    for (; !rs.atEnd(); rs.next()) {
        int id = 0;
        int level = 0;
        double pace = 0;
        QString name;
        QString state;
        QString path;
        rs.readInt(0, id);
        rs.readText(1, name);
        rs.readInt(2, level);
        rs.readText(3, state);
        rs.readDouble(4, pace);
        rs.readText(5, path);
        // A list item holds one line: the name's own line breaks become spaces.
        name.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        name.replace(QLatin1Char('\n'), QLatin1Char(' '));
        name.replace(QLatin1Char('\r'), QLatin1Char(' '));
        // The depth is one less than the path depth and never below 0: a path depth of 3 gives 2,
        // so the line is indented 4 spaces.
        const int depth = std::max(0, goals::pathDepth(path) - 1);
        // The name is the user's text: escaped like a diary text, so that no HTML or link in it
        // reaches a viewer.
        text += QString(depth * 2, QLatin1Char(' ')) + QStringLiteral("- ") + goals::levelName(level) +
                QLatin1Char(' ') + ExportRules::markdownInline(goals::planLabel(id, name)) + QStringLiteral("（") +
                ExportRules::markdownInline(state) + QStringLiteral("，") + goals::percentText(pace) +
                QStringLiteral("）\n");
    }
    // The whole list is built in memory and then written in one go.
    PrivateSaveFile out(file);
    if (!out.open() || !out.write(text) || !out.commit())
        return writeFailure(file, out.errorText());
    return storeDone();
}

} // namespace Export
