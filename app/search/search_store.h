#pragma once

#include "search/search_rules.h"
#include "store/store_result.h"

#include <QDate>
#include <QString>
#include <QVector>
#include <functional>

class Connection;

// One thing a search found: a diary day, a plan or a habit.
struct SearchHit {
    enum class Kind { DiaryItem, Plan, Habit };
    Kind kind = Kind::DiaryItem;
    QDate day;          // the diary day; for a habit, the first day of its month
    int item = 0;       // the day's first item (in the page's order) that holds a word
    QVector<int> items; // every item of the day that holds a word, in the page's order
    int planId = 0;     // plan or habit
    int level = 0;      // the plan's goal level (1 to 8)
    QString place;      // the date, or the plan's level word (and label, unless the name is the snippet)
    QString itemWord;   // the words of the day's items that hold a word, or the field of the plan
    SearchRules::Snippet snippet;
};

// What a search looks through: the diary, the plans, the habits, and the years (of the diary
// day, the plan's or the habit's start; 0 for no bound).
struct SearchScope {
    bool diary = true;
    bool plans = true;
    bool habits = true;
    int fromYear = 0;
    int toYear = 0;
    bool holdsYear(int year) const { return (fromYear == 0 || year >= fromYear) && (toYear == 0 || year <= toYear); }
};

// Searches the diary days, the plans' names, contents, measures and reasons, and the habits for
// every word of a query on the given connection (its own: the search runs off the GUI thread).
// A diary day is found when every word occurs somewhere among its items (雪 in 天气 and 马拉松
// in 今日计划); a plan or a habit when every word occurs in its fields. The values go in as bound
// LIKE patterns; only what LIKE finds is read.
class SearchStore
{
public:
    explicit SearchStore(Connection &connection) : connection_(connection) {}

    // Plans and habits first (they are few), then the diary from the newest year back, each
    // batch handed to sink as soon as it is read. sink returns false to stop (a newer query has
    // taken over); the search then ends early and successfully.
    using Sink = std::function<bool(QVector<SearchHit> batch)>;
    StoreStatus search(const QStringList &words, const Sink &sink, const SearchScope &scope = {});

    // Reads every text a search reads into the connection's cache, so that the first search
    // typed finds it decrypted already.
    StoreStatus warmUp();

    // Everything at once, in the same order.
    StoreResult<QVector<SearchHit>> searchAll(const QStringList &words, const SearchScope &scope = {});

    // The years of the first and the last diary day; (1, 0) for an empty diary.
    StoreResult<QPair<int, int>> diaryYears();

private:
    StoreResult<QVector<SearchHit>> plans(const QStringList &words, const SearchScope &scope);
    StoreResult<QVector<SearchHit>> diaryYear(const QStringList &words, int year);

    Connection &connection_;
};
