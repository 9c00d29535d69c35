/*
 * Reads and writes the diary items of one date in tb_cjrj, each row keyed by the date text and an
 * item number. Loading picks one row per item; saving runs every edited item through saveItems
 * inside one transaction, then announces the changed day and habit month to the database feed.
 * Saving records a conflict when a text changed elsewhere since it was loaded, and marks or
 * unmarks the month's habit when a habit name row is created or removed. carryOverCheck copies the
 * last plan's open tasks into an untouched today, at most once per day.
 */
#include "diary/diary_store.h"

#include "common/clock.h"
#include "diary/diary_items.h"
#include "diary/diary_rules.h"
#include "habits/habit_rules.h"
#include "store/database.h"
#include "store/sync_schema.h"

#include <QLoggingCategory>
#include <algorithm>

Q_LOGGING_CATEGORY(lcDiary, "vintrel.diary", QtInfoMsg)

namespace {

bool isStoredItem(int item)
{
    return item >= DiaryItems::kFirstStored && item <= DiaryItems::kLastStored;
}

StoreFailure executeFailure(const Connection &connection)
{
    return StoreFailure::execute(QStringLiteral("数据库连接2.执行SQL失败["), connection.lastStatement(),
                                 connection.errorText());
}

} // namespace

// The first query adds one for undated rows because exists yields 0 or 1; the distinct count is
// the fallback when the first query cannot be opened.
StoreResult<int> DiaryStore::dayCount()
{
    Recordset rs(database_.dataConnection);
    // The day table holds each date once (a day without a date counts once too); a file
    // without it is counted from the diary itself.
    if (!rs.open(QStringLiteral("select (select count(*) from tb_cjrjday)"
                                " + exists (select 1 from tb_cjrj where cjrjdate is null)")) &&
        !rs.open(QStringLiteral(" select count(*) from (select distinct cjrjdate from tb_cjrj) as a  "))) {
        return StoreFailure::open(QStringLiteral("_启动窗口.记录集2.打开失败。取最早使用日期。["), rs.statement(),
                                  database_.dataConnection.errorText());
    }
    int count = 0;
    const bool read = rs.readInt(0, count);
    rs.close();
    if (!read)
        return StoreFailure::plain(QStringLiteral("_启动窗口.记录集2.读整数失败。读使用次数。") +
                                   database_.dataConnection.errorText());
    return count;
}

StoreResult<DiaryStore::DayTexts> DiaryStore::loadDay(const QDate &day)
{
    // One query for the whole page; where a day holds two rows of one item the first one shows.
    Recordset rs(database_.dataConnection);
    // Ordering by item and then rowid lets the seen flags keep the earliest row of each item, the
    // same row storedText reads.
    if (!rs.open(QStringLiteral("select dataid,data from tb_cjrj where cjrjdate=? and dataid between ? and ?"
                                " order by dataid,rowid"),
                 {dayText(day), DiaryItems::kFirstStored, DiaryItems::kLastStored})) {
        return StoreFailure::open(QStringLiteral("记录集2.打开失败。取晨间日记表内容。["), rs.statement(),
                                  database_.dataConnection.errorText());
    }
    DayTexts texts = emptyDay();
    // Indexed by item number, so the day texts must be at least kLastStored plus one long.
    QVector<bool> seen(texts.size(), false);
    for (; !rs.atEnd(); rs.next()) {
        int item = 0;
        rs.readInt(0, item);
        if (!isStoredItem(item) || seen[item])
            continue;
        seen[item] = true;
        rs.readText(1, texts[item]);
    }
    rs.close();
    return texts;
}

StoreResult<int> DiaryStore::countRows(const QDate &day, int item)
{
    Q_ASSERT(isStoredItem(item));
    Recordset rs(database_.dataConnection);
    // The word only shapes the error text; item 1 has its own wording.
    const QString word =
        item == 1 ? QStringLiteral("成功三事是否重复。")
                  : QStringLiteral("#九宫标识") + DiaryItems::itemWord(item) + QStringLiteral("编号是否重复。");
    if (!rs.open(QStringLiteral("select count(*) from tb_cjrj where cjrjdate=? and dataid=?"), {dayText(day), item})) {
        return StoreFailure::open(QStringLiteral("记录集2.打开失败。取晨间日记表") + word + QLatin1Char('['),
                                  rs.statement(), database_.dataConnection.errorText());
    }
    int rows = 0;
    const bool read = rs.readInt(0, rows);
    rs.close();
    if (!read)
        return StoreFailure::plain(QStringLiteral("记录集2.读整数失败。读晨间日记表") + word +
                                   database_.dataConnection.errorText());
    return rows;
}

// Returns false only when marking the day failed; an unreadable month is recorded in the result
// but lets the save go on.
bool DiaryStore::markHabit(int item, const QDate &day, const QString &text, bool inserted, SaveResult &result)
{
    const int slot = DiaryItems::habitSlotOfNameItem(item);
    Q_ASSERT(slot >= 0 && slot < HabitStore::kHabitsPerMonth);
    int planId = 0;
    if (inserted) {
        // An inserted name row carries the chosen habit label, so its plan id comes from the text;
        // a deleted row has no text left, so the slot's habit of the month is looked up instead.
        planId = HabitRules::idOfLabel(text);
    } else {
        // The slot's habit of the day's month, in the pick list's order. A month that cannot be
        // read leaves the record as it is; the save goes on.
        const auto entries = habits_.slotHabits(QDate(day.year(), day.month(), 1));
        if (!entries)
            result.failures.append(entries.failure());
        else if (slot < entries->size())
            planId = entries->at(slot).planId;
    }
    if (planId <= 0)
        return true;
    // Marks or unmarks the day of the month for the plan; the slot is passed counting from 1.
    const StoreStatus marked = habits_.markDay(planId, day.day(), inserted, slot + 1);
    if (!marked) {
        result.failures.append(marked.failure());
        return false;
    }
    return true;
}

// No loaded texts are passed, so a plain page save never records conflicts.
DiaryStore::SaveResult DiaryStore::saveDay(const QDate &day, const DayTexts &texts)
{
    Q_ASSERT(texts.size() > DiaryItems::kLastStored);
    QVector<ItemEdit> edits;
    for (int item = DiaryItems::kFirstStored; item <= DiaryItems::kLastStored; ++item)
        edits.append({item, texts.value(item), std::nullopt});
    return saveEdits(day, edits);
}

DiaryStore::SaveResult DiaryStore::saveEdits(const QDate &day, const QVector<ItemEdit> &edits)
{
    // One transaction for the page, so that a save writes to disk once instead of once per item.
    // What was written before a failure stays written, as it would item by item: the transaction
    // is committed then too.
    Connection &connection = database_.dataConnection;
    SaveResult result;
    // Nothing to write: no transaction is opened and no change is announced.
    if (edits.isEmpty()) {
        result.ok = true;
        return result;
    }
    {
        Transaction transaction(connection);
        saveItems(day, edits, result);
        // An error may have rolled the transaction back already; then there is nothing to commit.
        if (transaction.isActive() && connection.inTransaction() && !transaction.commit()) {
            result.failures.append(executeFailure(connection));
            result.ok = false;
        }
    }
    for (const StoreFailure &failure : std::as_const(result.failures))
        qCDebug(lcDiary) << "save of" << day << "failed:" << failure.text();
    // The day is announced only if some item was written, and the habit month only if a habit slot
    // was.
    DataChanges changes;
    if (!result.written.isEmpty())
        changes.add(DataChanges::diaryDay(day));
    if (result.habitSlotWritten)
        changes.add(DataChanges::habitMonth(day));
    database_.feed().announce(changes);
    return result;
}

StoreResult<QString> DiaryStore::storedText(const QDate &day, int item)
{
    Recordset rs(database_.dataConnection);
    // No row gives an empty string, which the conflict check compares like any other text.
    if (!rs.open(QStringLiteral("select data from tb_cjrj where cjrjdate=? and dataid=? order by rowid limit 1"),
                 {dayText(day), item})) {
        return StoreFailure::open(QStringLiteral("记录集2.打开失败。取晨间日记表") + DiaryItems::itemWord(item) +
                                      QStringLiteral("内容。["),
                                  rs.statement(), database_.dataConnection.errorText());
    }
    QString text;
    if (!rs.atEnd())
        rs.readText(0, text);
    rs.close();
    return text;
}

bool DiaryStore::keepConflict(const QDate &day, int item, const QString &lost, const QString &kept)
{
    // The text that changed elsewhere loses to the one the user typed over it, but stays to be
    // copied back, as the texts a sync round overrides do.
    return database_.dataConnection.execute(
        QStringLiteral("insert into tb_syncconflict (tbl, rowkey, lost, kept, hlc, device, seen) values ('cjrj', ?, "
                       "?, ?, null, (select val from tb_syncstate where key='device'), ?)"),
        {QString(dayText(day) + QLatin1Char('|') + QString::number(item)), lost, kept, timeText(clock_.now())});
}

// Walks the items in saveOrder and handles only those present in the edits. The first failure ends
// the walk with result.ok still false; rows written before it stay in the transaction.
void DiaryStore::saveItems(const QDate &day, const QVector<ItemEdit> &edits, SaveResult &result)
{
    Connection &connection = database_.dataConnection;
    const QString dayKey = dayText(day);
    for (const int item : DiaryItems::saveOrder()) {
        Q_ASSERT(isStoredItem(item));
        const auto edit =
            std::find_if(edits.cbegin(), edits.cend(), [item](const ItemEdit &each) { return each.item == item; });
        if (edit == edits.cend())
            continue;
        QString text = edit->text;
        const QString tip = DiaryItems::tipOfItem(item);
        // A box still showing its own guidance text holds nothing of the user's.
        if (!tip.isEmpty() && text == tip)
            continue;
        if (item == DiaryItems::kTodayPlan)
            text = DiaryRules::removeBlankLines(text);

        if (edit->loaded) {
            const StoreResult<QString> stored = storedText(day, item);
            if (!stored) {
                result.failures.append(stored.failure());
                return;
            }
            // Example: loaded "A", now stored "B", typed "C" records B as lost and C as kept, then
            // C is saved anyway; when the stored text already equals the typed one nothing is
            // recorded.
            if (*stored != *edit->loaded && *stored != text) {
                if (!keepConflict(day, item, *stored, text)) {
                    result.failures.append(executeFailure(connection));
                    return;
                }
                result.conflictItems.append(item);
            }
        }

        // A text the other computers could not take is not saved here either.
        if (const std::optional<QString> tooLong = overLongText({text})) {
            result.failures.append(StoreFailure::plain(DiaryItems::itemWord(item) + QStringLiteral("：") + *tooLong));
            return;
        }
        const StoreResult<int> rows = countRows(day, item);
        if (!rows) {
            result.failures.append(rows.failure());
            return;
        }

        // No rows and text inserts, empty text deletes every row of the item, and otherwise all
        // rows of the item are updated, duplicates included.
        const bool empty = DiaryRules::isItemEmpty(item, text);
        bool ok = false;
        bool inserted = false;
        bool deleted = false;
        if (*rows == 0 && !empty) {
            ok = connection.execute(
                QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values(?,?,?,?)"),
                {dayKey, item, text, timeText(clock_.now())});
            inserted = true;
        } else if (empty) {
            ok =
                connection.execute(QStringLiteral("delete from tb_cjrj where cjrjdate=? and dataid=?"), {dayKey, item});
            // An empty item counts as deleted even when it had no row, so a cleared habit name
            // still unmarks the habit.
            deleted = true;
        } else {
            ok = connection.execute(QStringLiteral("update tb_cjrj set data=? where cjrjdate=? and dataid=?"),
                                    {text, dayKey, item});
        }
        if (!ok) {
            result.failures.append(executeFailure(connection));
            return;
        }
        // An empty item is recorded with a null string, telling callers the row was removed.
        result.written.insert(item, empty ? QString() : text);
        // Updating an existing name row does not touch the habit marks; only creating or removing
        // it does.
        if (DiaryItems::habitSlotOfNameItem(item) >= 0 && (inserted || deleted)) {
            if (!markHabit(item, day, text, inserted, result))
                return;
            result.habitSlotWritten = true;
        }
    }
    result.ok = true;
}

// The remembered date is set before any query, so a failed check is not retried on the same day.
StoreResult<DiaryStore::CarryOver> DiaryStore::carryOverCheck(QDate &lastCheck)
{
    const QDate today = clock_.today();
    if (lastCheck == today)
        return CarryOver::NothingToDo;
    lastCheck = today;
    qCDebug(lcDiary) << "carry-over check for" << today;

    const QString todayKey = dayText(today);
    Recordset rs(database_.dataConnection);
    // count(data) counts only rows with text; any item already written today means there is
    // nothing to carry.
    if (!rs.open(QStringLiteral("select count(data) from tb_cjrj where cjrjdate=?"), {todayKey})) {
        return StoreFailure::open(QStringLiteral("记录集2.打开失败。判断当天是否已设置计划失败。["), rs.statement(),
                                  database_.dataConnection.errorText());
    }
    int todayRows = 0;
    rs.readInt(0, todayRows);
    rs.close();
    if (todayRows > 0)
        return CarryOver::NothingToDo;

    // The latest day that has a plan; none at all means nothing to carry.
    if (!rs.open(QStringLiteral("select max(cjrjdate) from tb_cjrj where dataid=?"), {DiaryItems::kTodayPlan})) {
        return StoreFailure::open(
            QStringLiteral("记录集2.打开失败。复制最近一天未完成的晨间日记计划.取最大晨间日记日期失败。["),
            rs.statement(), database_.dataConnection.errorText());
    }
    QString latest;
    rs.readText(0, latest);
    rs.close();
    if (latest.isEmpty())
        return CarryOver::NothingToDo;
    // A plan row for today already exists even though no row of today has text, so the page only
    // needs to show today.
    if (latest == todayKey)
        return CarryOver::ShowToday;

    // The trimmed plan gets one trailing space appended before carryOverText splits it into lines.
    if (!rs.open(QStringLiteral("select trim(data)||' ', opertime from tb_cjrj where cjrjdate=? and dataid=?"),
                 {latest, DiaryItems::kTodayPlan})) {
        return StoreFailure::open(
            QStringLiteral(
                "记录集2.打开失败。复制最近一天未完成的晨间日记计划.取最大晨间日记日期的今日计划内容失败。["),
            rs.statement(), database_.dataConnection.errorText());
    }
    QString plan;
    QString typedAt;
    rs.readText(0, plan);
    rs.readText(1, typedAt);
    rs.close();

    Connection &connection = database_.dataConnection;
    if (!connection.execute(
            QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values(?,?,?,?)"),
            {todayKey, DiaryItems::kTodayPlan, DiaryRules::carryOverText(plan), timeText(clock_.now())})) {
        return executeFailure(connection);
    }
    // The copy is as old as the plan it copies: a plan for today typed on another computer
    // meanwhile wins over it.
    if (!backdateJournal(connection, QStringLiteral("cjrj"),
                         todayKey + QLatin1Char('|') + QString::number(DiaryItems::kTodayPlan), timeFromText(typedAt)))
        return executeFailure(connection);
    database_.feed().announce(DataChanges::diaryDay(today));
    qCDebug(lcDiary) << "carried the plan of" << latest << "over to" << todayKey;
    return CarryOver::ShowToday;
}
