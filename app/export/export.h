#pragma once

#include "common/safe_save.h"
#include "export/export_rules.h"
#include "store/store_result.h"

#include <QDate>
#include <functional>
#include <optional>

class Connection;

// Exports of the database into files the user chooses. Every export reads in one read-only
// transaction on the connection it is given (its own: exports run off the GUI thread and beside
// the program's writes) and writes through a temporary file that replaces the target only when
// complete: a failure or a cancel leaves nothing behind.
namespace Export {

enum class Format { Markdown, Html, Pdf, Csv };
// "md", "html", "pdf", "csv", in any letter case.
std::optional<Format> formatNamed(const QString &name);

// Told after each step how many of how many are done; returning false cancels.
using Progress = std::function<bool(int done, int total)>;

// The failure a cancelled export ends with.
QString cancelledText();

// Hands the diary days of the range to sink one by one, in date order, their items in the page's
// order, reading a month at a time. sink returns false to stop (a failure of its own).
StoreStatus forEachDay(Connection &connection, const QDate &from, const QDate &to,
                       const std::function<bool(const QDate &day, const ExportRules::DayItems &items)> &sink,
                       const Progress &progress);

// The diary days of the range as Markdown or HTML: the days as headings, the item words as
// headings below them, the items in the page's order.
StoreStatus exportDiary(Connection &connection, Format format, const QDate &from, const QDate &to, const QString &file,
                        const Progress &progress = {});

// The diary days of the range as Markdown, one file a day named by its date (2024-03-05.md) in
// folder, as a notes program keeps a journal. A file of the same name is replaced; each file is
// written whole or not at all.
StoreStatus exportDiaryDays(Connection &connection, const QDate &from, const QDate &to, const QString &folder,
                            const Progress &progress = {});

// The habit executions of the range as CSV: one row per habit and day of its month in the range
// up to today (date, habit, done as 1 or 0; today empty until ticked), after a header row.
StoreStatus exportHabits(Connection &connection, const QDate &from, const QDate &to, const QDate &today,
                         const QString &file, const Progress &progress = {});

// Every plan as a Markdown list nested by the goal tree, with its level, state and progress.
StoreStatus exportGoalTree(Connection &connection, const QString &file);

// A file written for the user: created private (0600) in the target's folder, written in full,
// then renamed over the target's name (a link planted there is replaced, never written through).
// Destroyed without commit(), it leaves nothing.
class PrivateSaveFile
{
public:
    explicit PrivateSaveFile(const QString &target);
    bool open();
    bool write(const QString &text);
    QIODevice *device() { return file_.device(); }
    // Renames the complete file over the target.
    bool commit();
    QString errorText() const { return file_.errorString(); }

private:
    SafeSaveFile file_;
};

} // namespace Export
