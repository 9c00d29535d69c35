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

// "(expression like ?N escape '\' and ...)" for the words bound from parameter first on.
QString allWordsCondition(const QString &expression, int words, int first)
{
    QStringList parts;
    for (int i = 0; i < words; ++i)
        parts << expression + QStringLiteral(" like ?%1 escape '\\'").arg(first + i);
    return QLatin1Char('(') + parts.join(QStringLiteral(" and ")) + QLatin1Char(')');
}

QVariantList patterns(const QStringList &words)
{
    QVariantList values;
    for (const QString &word : words)
        values << SearchRules::likePattern(word);
    return values;
}

} // namespace

StoreResult<QVector<SearchHit>> SearchStore::plans(const QStringList &words)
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
        hit.snippet = SearchRules::makeSnippet(fields[field], words);
        if (habit) {
            hit.kind = SearchHit::Kind::Habit;
            const QDate day = QDate::fromString(start.left(10), Qt::ISODate);
            hit.day = QDate(day.year(), day.month(), 1);
            hit.place = QStringLiteral("习惯 ") + hit.day.toString(QStringLiteral("yyyy/MM")) + QLatin1Char(' ') +
                        goals::planLabel(hit.planId, fields[0]);
            hit.itemWord = habitFieldNames[field];
        } else {
            hit.kind = SearchHit::Kind::Plan;
            hit.place = goals::levelName(hit.level) + QLatin1Char(' ') + goals::planLabel(hit.planId, fields[0]);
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
    const QString sql = QStringLiteral("select cjrjdate,dataid,data from tb_cjrj where cjrjdate>=?1 and cjrjdate<?2 "
                                       "and dataid between 1 and 22 and ") +
                        allWordsCondition(QStringLiteral("data"), static_cast<int>(words.size()), 3);
    QVariantList values{QStringLiteral("%1-01-01").arg(year, 4, 10, QLatin1Char('0')),
                        QStringLiteral("%1-01-01").arg(year + 1, 4, 10, QLatin1Char('0'))};
    values += patterns(words);
    Recordset rs(connection_);
    if (!rs.open(sql, values))
        return StoreFailure::open(QStringLiteral("搜索.打开晨间日记失败。["), rs.statement(), connection_.errorText());
    QVector<SearchHit> hits;
    hits.reserve(rs.recordCount());
    for (; !rs.atEnd(); rs.next()) {
        QString date;
        QString text;
        SearchHit hit;
        rs.readText(0, date);
        rs.readInt(1, hit.item);
        rs.readText(2, text);
        hit.day = QDate::fromString(date.left(10), Qt::ISODate);
        if (!hit.day.isValid())
            continue;
        hit.place = hit.day.toString(QStringLiteral("yyyy-MM-dd"));
        hit.itemWord = DiaryItems::itemWord(hit.item);
        hit.snippet = SearchRules::makeSnippet(text, words);
        hits.append(hit);
    }
    std::stable_sort(hits.begin(), hits.end(), [](const SearchHit &a, const SearchHit &b) {
        if (a.day != b.day)
            return a.day > b.day;
        return pagePosition(a.item) < pagePosition(b.item);
    });
    return hits;
}

StoreStatus SearchStore::search(const QStringList &words, const Sink &sink)
{
    if (words.isEmpty())
        return storeDone();
    // A search reads (and decrypts) the whole diary: a cache that holds all of it lets the next
    // search on the same connection skip the decryption while the file has not changed.
    connection_.execute(QStringLiteral("PRAGMA cache_size=-%1").arg(kCacheKiB));
    // One snapshot for the whole search, and no write lock: it runs beside the program's writes.
    const ReadTransaction snapshot(connection_);
    auto planHits = plans(words);
    if (!planHits)
        return planHits.failure();
    if (!planHits->isEmpty() && !sink(std::move(planHits).value()))
        return storeDone();
    const auto years = diaryYears();
    if (!years)
        return years.failure();
    for (int year = years->second; year >= years->first; --year) {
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

StoreResult<QVector<SearchHit>> SearchStore::searchAll(const QStringList &words)
{
    QVector<SearchHit> all;
    const StoreStatus status = search(words, [&all](QVector<SearchHit> batch) {
        all += batch;
        return true;
    });
    if (!status)
        return status.failure();
    return all;
}
