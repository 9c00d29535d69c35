#include "search/search_store.h"

#include "diary/diary_items.h"
#include "goals/goal_model.h"
#include "search/search_log.h"
#include "store/connection.h"
#include "store/recordset.h"

#include <algorithm>

namespace {

constexpr int kCacheKiB = 64 * 1024;

// The place of a diary item on the page, for the order of a day's results.
int pagePosition(int item)
{
    const auto &order = DiaryItems::buildOrder();
    for (int i = 0; i < order.size(); ++i)
        if (order.at(i).item == item)
            return i;
    return static_cast<int>(order.size());
}

// "(expression like ?N escape '\' and ...)" for the words bound from parameter first on; with
// "or" when any word will do.
QString wordsCondition(const QString &expression, int words, int first, const QString &joint)
{
    QStringList parts;
    for (int i = 0; i < words; ++i)
        parts << expression + QStringLiteral(" like ?%1 escape '\\'").arg(first + i);
    return QLatin1Char('(') + parts.join(joint) + QLatin1Char(')');
}

QString allWordsCondition(const QString &expression, int words, int first)
{
    return wordsCondition(expression, words, first, QStringLiteral(" and "));
}

// The snippets of a day's items that hold a word, each after its item word when there are more
// than one, in one line:
// "天气：…雪… ｜ 今日计划：…马拉松…". The marks keep their places.
SearchRules::Snippet daySnippet(const QVector<QPair<int, QString>> &items, const QStringList &words)
{
    SearchRules::Snippet day;
    const int width = std::max(24, 80 / static_cast<int>(std::max<qsizetype>(1, items.size())));
    for (const auto &[item, text] : items) {
        if (!day.text.isEmpty())
            day.text += QStringLiteral(" ｜ ");
        // One item is named by the result already.
        if (items.size() > 1)
            day.text += DiaryItems::itemWord(item) + QStringLiteral("：");
        const SearchRules::Snippet part = SearchRules::makeSnippet(text, words, width);
        for (const SearchRules::Range &range : part.matches)
            day.matches.append({range.start + day.text.size(), range.length});
        day.text += part.text;
    }
    return day;
}

QVariantList patterns(const QStringList &words)
{
    QVariantList values;
    for (const QString &word : words)
        values << SearchRules::likePattern(word);
    return values;
}

} // namespace

StoreResult<QVector<SearchHit>> SearchStore::plans(const QStringList &words, const SearchScope &scope)
{
    // The four texts a plan is searched in, joined by a line break: a word never holds one, so
    // no match can reach from one field into the next.
    const QString joined = QStringLiteral(
        "(coalesce(planname,'')||char(10)||coalesce(plancontent,'')||char(10)||coalesce(method,'')||char(10)||"
        "coalesce(problem,''))");
    const QString sql = QStringLiteral("select planid,planname,plancontent,method,problem,timetypeid,targettypeid,"
                                       "startdate from tb_plan where planid<>0 and ") +
                        allWordsCondition(joined, static_cast<int>(words.size()), 1) +
                        QStringLiteral(" order by targettypeid=100, timetypeid, path");
    Recordset rs(connection_);
    if (!rs.open(sql, patterns(words)))
        return StoreFailure::open(QStringLiteral("搜索.打开计划失败。["), rs.statement(), connection_.errorText());
    static const QString fieldNames[] = {QStringLiteral("名称"), QStringLiteral("计划内容"),
                                         QStringLiteral("方法和措施"), QStringLiteral("未完成的原因")};
    static const QString habitFieldNames[] = {QStringLiteral("新习惯"), QStringLiteral("旧习惯")};
    QVector<SearchHit> hits;
    for (; !rs.atEnd(); rs.next()) {
        SearchHit hit;
        int type = 0;
        QString fields[4];
        QString start;
        rs.readInt(0, hit.planId);
        for (int i = 0; i < 4; ++i)
            rs.readText(1 + i, fields[i]);
        rs.readInt(5, hit.level);
        rs.readInt(6, type);
        rs.readText(7, start);
        const bool habit = type == goals::kHabitType;
        if (!(habit ? scope.habits : scope.plans))
            continue;
        const QDate startDay = QDate::fromString(start.left(10), Qt::ISODate);
        if ((scope.fromYear != 0 || scope.toYear != 0) && (!startDay.isValid() || !scope.holdsYear(startDay.year())))
            continue;
        // A habit keeps only its two names; its other columns are counts and settings.
        const int searched = habit ? 2 : 4;
        QString all;
        for (int i = 0; i < searched; ++i)
            all += fields[i] + QLatin1Char('\n');
        if (!SearchRules::containsAll(all, words))
            continue;
        int field = 0;
        while (field + 1 < searched && SearchRules::findWord(fields[field], words.first()) < 0)
            ++field;
        // The label names the plan once: as the snippet when the name holds the word, else in the
        // place before the field that does.
        const QString label = goals::planLabel(hit.planId, fields[0]);
        if (field == 0) {
            hit.snippet = SearchRules::makeSnippet(label, words);
        } else {
            hit.snippet = SearchRules::makeSnippet(fields[field], words);
        }
        const QString named = field == 0 ? QString() : QLatin1Char(' ') + label;
        if (habit) {
            hit.kind = SearchHit::Kind::Habit;
            hit.day = QDate(startDay.year(), startDay.month(), 1);
            hit.place = QStringLiteral("习惯 ") + hit.day.toString(QStringLiteral("yyyy/MM")) + named;
            hit.itemWord = habitFieldNames[field];
        } else {
            hit.kind = SearchHit::Kind::Plan;
            hit.place = goals::levelName(hit.level) + named;
            hit.itemWord = fieldNames[field];
        }
        hits.append(hit);
    }
    return hits;
}

StoreResult<QPair<int, int>> SearchStore::diaryYears()
{
    Recordset rs(connection_);
    // Two sub-queries, so that each reads one end of the date index instead of the whole table.
    if (!rs.open(QStringLiteral("select (select min(cjrjdate) from tb_cjrj),(select max(cjrjdate) from tb_cjrj)")))
        return StoreFailure::open(QStringLiteral("搜索.打开晨间日记失败。["), rs.statement(), connection_.errorText());
    QString first;
    QString last;
    rs.readText(0, first);
    rs.readText(1, last);
    if (first.isEmpty())
        return QPair<int, int>(1, 0);
    return QPair<int, int>(first.left(4).toInt(), last.left(4).toInt());
}

StoreResult<QVector<SearchHit>> SearchStore::diaryYear(const QStringList &words, int year)
{
    // The rows that hold any word; a day is a result when its rows hold them all between them.
    const QString sql =
        QStringLiteral("select cjrjdate,dataid,data from tb_cjrj where cjrjdate>=?1 and cjrjdate<?2 "
                       "and dataid between 1 and 22 and ") +
        wordsCondition(QStringLiteral("data"), static_cast<int>(words.size()), 3, QStringLiteral(" or ")) +
        QStringLiteral(" order by cjrjdate desc");
    QVariantList values{QStringLiteral("%1-01-01").arg(year, 4, 10, QLatin1Char('0')),
                        QStringLiteral("%1-01-01").arg(year + 1, 4, 10, QLatin1Char('0'))};
    values += patterns(words);
    Recordset rs(connection_);
    if (!rs.open(sql, values))
        return StoreFailure::open(QStringLiteral("搜索.打开晨间日记失败。["), rs.statement(), connection_.errorText());
    QVector<SearchHit> hits;
    QDate day;
    QVector<QPair<int, QString>> items;
    const auto flush = [&] {
        if (!day.isValid() || items.isEmpty())
            return;
        for (const QString &word : words) {
            const bool held = std::any_of(items.begin(), items.end(), [&word](const auto &item) {
                return SearchRules::findWord(item.second, word) >= 0;
            });
            if (!held)
                return;
        }
        std::stable_sort(items.begin(), items.end(),
                         [](const auto &a, const auto &b) { return pagePosition(a.first) < pagePosition(b.first); });
        SearchHit hit;
        hit.day = day;
        hit.place = day.toString(QStringLiteral("yyyy-MM-dd"));
        QStringList itemWords;
        for (const auto &item : items) {
            hit.items.append(item.first);
            itemWords << DiaryItems::itemWord(item.first);
        }
        hit.item = hit.items.first();
        hit.itemWord = itemWords.join(QStringLiteral("、"));
        hit.snippet = daySnippet(items, words);
        hits.append(hit);
    };
    for (; !rs.atEnd(); rs.next()) {
        QString date;
        QString text;
        int item = 0;
        rs.readText(0, date);
        rs.readInt(1, item);
        rs.readText(2, text);
        const QDate rowDay = QDate::fromString(date.left(10), Qt::ISODate);
        if (!rowDay.isValid())
            continue;
        if (rowDay != day) {
            flush();
            day = rowDay;
            items.clear();
        }
        // LIKE found a word in the row; the exact rule decides which rows hold one.
        if (SearchRules::containsAny(text, words))
            items.append({item, text});
    }
    flush();
    return hits;
}

StoreStatus SearchStore::search(const QStringList &words, const Sink &sink, const SearchScope &scope)
{
    if (words.isEmpty())
        return storeDone();
    // A search reads (and decrypts) the whole diary: a cache that holds all of it lets the next
    // search on the same connection skip the decryption while the file has not changed.
    connection_.execute(QStringLiteral("PRAGMA cache_size=-%1").arg(kCacheKiB));
    // One snapshot for the whole search, and no write lock: it runs beside the program's writes.
    const ReadTransaction snapshot(connection_);
    if (scope.plans || scope.habits) {
        auto planHits = plans(words, scope);
        if (!planHits)
            return planHits.failure();
        if (!planHits->isEmpty() && !sink(std::move(planHits).value()))
            return storeDone();
    }
    if (!scope.diary)
        return storeDone();
    const auto years = diaryYears();
    if (!years)
        return years.failure();
    const int newest = scope.toYear != 0 ? std::min(years->second, scope.toYear) : years->second;
    const int oldest = scope.fromYear != 0 ? std::max(years->first, scope.fromYear) : years->first;
    for (int year = newest; year >= oldest; --year) {
        auto hits = diaryYear(words, year);
        if (!hits)
            return hits.failure();
        qCDebug(lcSearch) << "year" << year << hits->size() << "hits";
        if (!hits->isEmpty() && !sink(std::move(hits).value()))
            break;
    }
    return storeDone();
}

StoreStatus SearchStore::warmUp()
{
    connection_.execute(QStringLiteral("PRAGMA cache_size=-%1").arg(kCacheKiB));
    Recordset rs(connection_);
    if (!rs.open(QStringLiteral("select (select sum(length(data)) from tb_cjrj),"
                                "(select sum(length(planname)+length(plancontent)+length(method)+length(problem)) "
                                "from tb_plan)")))
        return StoreFailure::open(QStringLiteral("搜索.打开晨间日记失败。["), rs.statement(), connection_.errorText());
    return storeDone();
}

StoreResult<QVector<SearchHit>> SearchStore::searchAll(const QStringList &words, const SearchScope &scope)
{
    QVector<SearchHit> all;
    const StoreStatus status = search(
        words,
        [&all](QVector<SearchHit> batch) {
            all += batch;
            return true;
        },
        scope);
    if (!status)
        return status.failure();
    return all;
}
