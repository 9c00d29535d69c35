// The search on a real encrypted database.
#include "search/search_store.h"
#include "support/database_fixture.h"

#include <QSet>

namespace {

// Every test shares five diary items over three days and two plans: plan 7 at level 5, finished,
// and plan 9 at level 0, a habit.
class SearchStoreTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // Every row gets the same opertime, so the order of results cannot come from it.
        const auto addDay = [this](const QString &day, int item, const QString &text) {
            exec(QStringLiteral(
                     "insert into tb_cjrj (cjrjdate,dataid,data,opertime) values (?,?,?,'2024-01-01 08:00:00')"),
                 {day, item, text});
        };
        // Item 5 of 2024-03-01 goes in before item 1, so any result order that puts item 1 first
        // comes from the page order, not from insertion.
        addDay(QStringLiteral("2024-03-01"), 5, QStringLiteral("今天完成100%的计划 OK"));
        addDay(QStringLiteral("2024-03-01"), 1, QStringLiteral("今天早上跑步五公里\r\n学习QT编程"));
        addDay(QStringLiteral("2024-03-02"), 3, QStringLiteral("under_score 和 O'Neil 说\"你好\""));
        addDay(QStringLiteral("2023-12-31"), 16, QStringLiteral("路径 C:\\temp 😀 表情"));
        // "underXscore" and "percent 100" catch _ or % being taken as wildcards: the queries "_"
        // and "%" must not find this day.
        addDay(QStringLiteral("2023-12-31"), 7, QStringLiteral("心情 percent 100 完成 underXscore"));
        exec(QStringLiteral(
            "insert into tb_plan (planid,planname,plancontent,timetypeid,targettypeid,pid,path,startdate,"
            "state,pace,problem,solution,profit,method,opertime) values "
            "(7,'跑步计划','每周三次',5,6,0,'0-07','2024-01-01','完成',1,'下雨','带伞','收获','晨跑',"
            "'2024-01-01 00:00:00')"));
        // The problem and profit fields hold @#-separated values, and the method field is bound as
        // 93 '0' characters. The cases show that searches never match either the problem field or
        // the profit field.
        exec(QStringLiteral(
                 "insert into tb_plan (planid,planname,plancontent,timetypeid,targettypeid,pid,path,startdate,"
                 "state,pace,problem,solution,profit,method,opertime) values "
                 "(9,'早起','熬夜',0,100,0,'0-09','2024-03-01','正常',0,'3@#罚@#5@#罚','','1@#奖@#2@#奖',?,"
                 "'2024-01-01 00:00:00')"),
             {QString(93, QLatin1Char('0'))});
    }

    // Turns each hit into "place|itemWord". A failed search fails the expectation and returns an
    // empty list, so the case comparison fails as well.
    QStringList found(const QString &query)
    {
        SearchStore store(db->dataConnection);
        const auto hits = store.searchAll(SearchRules::queryWords(query));
        EXPECT_TRUE(hits.ok()) << (hits.ok() ? std::string() : hits.failure().text().toStdString());
        QStringList places;
        if (hits.ok())
            for (const SearchHit &hit : *hits)
                places << hit.place + QLatin1Char('|') + hit.itemWord;
        return places;
    }
};

TEST_F(SearchStoreTest, FindsWhatEveryWordOccursIn)
{
    const QString run = QStringLiteral("2024-03-01|成功三事");
    const QString plan = QStringLiteral("年计划 7.跑步计划|");
    const QString habit = QStringLiteral("习惯 2024/03 9.早起|");
    // A name that holds the word is the snippet; the place then names the level alone.
    const QString planByName = QStringLiteral("年计划|名称");
    struct Case {
        QString query;
        QStringList expected;
    };
    // Each case lists the expected hits in order. Where a plan and a day both match, the plan
    // comes first.
    const Case cases[] = {
        {QStringLiteral("跑步"), {planByName, run}},
        // The words of a day may stand in different items of it.
        {QStringLiteral("跑步 100%"), {QStringLiteral("2024-03-01|成功三事、今日计划")}},
        {QStringLiteral("跑步 100% 没有的词"), {}},
        {QStringLiteral("编程 表情"), {}}, // never across days
        {QStringLiteral("qt"), {run}},
        {QStringLiteral("Qt 早上  公里"), {run}},
        {QStringLiteral("早上 下雨"), {}},
        {QStringLiteral("下雨"), {plan + QStringLiteral("未完成的原因")}},
        {QStringLiteral("晨跑 每周"), {plan + QStringLiteral("方法和措施")}}, // the field of the first word
        {QStringLiteral("带伞"), {}},                                         // counter-measures are not searched
        {QStringLiteral("熬夜"), {habit + QStringLiteral("旧习惯")}},
        {QStringLiteral("罚"), {}}, // nor the habit's settings
        {QStringLiteral("%"), {QStringLiteral("2024-03-01|今日计划")}},
        {QStringLiteral("100%"), {QStringLiteral("2024-03-01|今日计划")}},
        {QStringLiteral("_"), {QStringLiteral("2024-03-02|健康")}},
        {QStringLiteral("under_score"), {QStringLiteral("2024-03-02|健康")}},
        {QStringLiteral("'"), {QStringLiteral("2024-03-02|健康")}},
        {QStringLiteral("O'neil \"你好\""), {QStringLiteral("2024-03-02|健康")}},
        {QStringLiteral("\\"), {QStringLiteral("2023-12-31|人际")}},
        {QStringLiteral("C:\\temp 😀"), {QStringLiteral("2023-12-31|人际")}},
        {QStringLiteral("没有的词"), {}},
        {QStringLiteral("   "), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(found(c.query), c.expected);
    }
}

TEST_F(SearchStoreTest, DaysComeNewestFirstInThePageOrder)
{
    // "o" matches "O'Neil", "OK" and "percent" on three different days, which come back newest
    // first.
    EXPECT_EQ(found(QStringLiteral("o")),
              (QStringList{QStringLiteral("2024-03-02|健康"), QStringLiteral("2024-03-01|今日计划"),
                           QStringLiteral("2023-12-31|心情")}));
    // One result a day, its items in the page's order: item 5 was stored first; item 1 comes first
    // on the page.
    EXPECT_EQ(found(QStringLiteral("今天")), (QStringList{QStringLiteral("2024-03-01|成功三事、今日计划")}));
}

TEST_F(SearchStoreTest, TheScopeNarrowsToKindsAndYears)
{
    struct Case {
        SearchScope scope;
        QString query;
        QStringList expected;
    };
    // Each scope changes only the fields named here and keeps the defaults for the rest.
    SearchScope diaryOnly;
    diaryOnly.plans = diaryOnly.habits = false;
    SearchScope plansOnly;
    plansOnly.diary = plansOnly.habits = false;
    SearchScope noHabits;
    noHabits.habits = false;
    SearchScope year2023;
    year2023.fromYear = year2023.toYear = 2023;
    SearchScope from2024;
    from2024.fromYear = 2024;
    const Case cases[] = {
        {diaryOnly, QStringLiteral("跑步"), {QStringLiteral("2024-03-01|成功三事")}},
        {plansOnly, QStringLiteral("跑步"), {QStringLiteral("年计划|名称")}},
        {noHabits, QStringLiteral("熬夜"), {}},
        {plansOnly, QStringLiteral("熬夜"), {}},
        {year2023, QStringLiteral("o"), {QStringLiteral("2023-12-31|心情")}},
        {year2023, QStringLiteral("跑步"), {}},
        {from2024, QStringLiteral("o"), {QStringLiteral("2024-03-02|健康"), QStringLiteral("2024-03-01|今日计划")}},
        {from2024, QStringLiteral("熬夜"), {QStringLiteral("习惯 2024/03 9.早起|旧习惯")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        SearchStore store(db->dataConnection);
        const auto hits = store.searchAll(SearchRules::queryWords(c.query), c.scope);
        ASSERT_TRUE(hits.ok());
        QStringList places;
        for (const SearchHit &hit : *hits)
            places << hit.place + QLatin1Char('|') + hit.itemWord;
        EXPECT_EQ(places, c.expected);
    }
}

TEST_F(SearchStoreTest, ResultsCarryWhatOpensThemAndTheirMarkedSnippet)
{
    SearchStore store(db->dataConnection);
    const auto hits = store.searchAll({QStringLiteral("跑步")});
    ASSERT_TRUE(hits.ok());
    ASSERT_EQ(hits->size(), 2);
    // The plan hit comes before the day hit, matching the order found() gives for "跑步".
    const SearchHit &plan = hits->at(0);
    EXPECT_EQ(plan.kind, SearchHit::Kind::Plan);
    EXPECT_EQ(plan.planId, 7);
    EXPECT_EQ(plan.level, 5);
    EXPECT_EQ(plan.snippet.text, QStringLiteral("7.跑步计划"));
    const SearchHit &day = hits->at(1);
    EXPECT_EQ(day.kind, SearchHit::Kind::DiaryItem);
    EXPECT_EQ(day.day, QDate(2024, 3, 1));
    EXPECT_EQ(day.item, 1);
    EXPECT_EQ(day.snippet.text, QStringLiteral("今天早上跑步五公里⏎学习QT编程"));
    ASSERT_EQ(day.snippet.matches.size(), 1);
    EXPECT_EQ(day.snippet.text.mid(day.snippet.matches[0].start, day.snippet.matches[0].length),
              QStringLiteral("跑步"));

    // Words in two items: both items named, each with its marks.
    const auto split = store.searchAll({QStringLiteral("跑步"), QStringLiteral("ok")});
    ASSERT_TRUE(split.ok());
    ASSERT_EQ(split->size(), 1);
    // Items are listed as 1 then 5, page order, although item 5 was stored first.
    EXPECT_EQ(split->at(0).items, (QVector<int>{1, 5}));
    const SearchRules::Snippet &both = split->at(0).snippet;
    // When one day matches in two items, each item's text is prefixed with its item word and "：",
    // and the items are joined with " ｜ ".
    EXPECT_EQ(both.text, QStringLiteral("成功三事：今天早上跑步五公里⏎学习QT编程 ｜ 今日计划：今天完成100%的计划 OK"));
    QStringList marked;
    for (const SearchRules::Range &range : both.matches)
        marked << both.text.mid(range.start, range.length);
    EXPECT_EQ(marked, (QStringList{QStringLiteral("跑步"), QStringLiteral("OK")}));
}

// A search on a connection of its own reads beside the program's open write and never waits
// for it: it takes no write lock and sees what was committed.
TEST_F(SearchStoreTest, ReadsBesideAnOpenWrite)
{
    // The transaction on the system connection holds an uncommitted row containing "跑步" while the
    // search runs.
    Transaction write(db->systemConnection);
    ASSERT_TRUE(write.isActive());
    ASSERT_TRUE(db->systemConnection.execute(
        QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values ('2025-01-01',2,'跑步未存','')")));
    Connection own(QStringLiteral("search"));
    // The test opens its own connection to the same file, as a search beside the program would.
    ASSERT_TRUE(own.connect(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey())));
    SearchStore store(own);
    const auto hits = store.searchAll({QStringLiteral("跑步")});
    ASSERT_TRUE(hits.ok()) << hits.failure().text().toStdString();
    // Two hits, the plan and the committed day, show that the uncommitted row is not seen.
    EXPECT_EQ(hits->size(), 2);
    // The search leaves no transaction open on its connection.
    EXPECT_FALSE(own.inTransaction());
}

} // namespace
