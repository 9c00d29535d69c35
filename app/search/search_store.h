#pragma once

#include "search/search_rules.h"
#include "store/store_result.h"

#include <QDate>
#include <QString>
#include <QVector>
#include <functional>

class Connection;

// One thing a search found: a diary item of a day, a plan or a habit.
struct SearchHit {
    enum class Kind { DiaryItem, Plan, Habit };
    Kind kind = Kind::DiaryItem;
    QDate day;        // the diary day; for a habit, the first day of its month
    int item = 0;     // the diary item number
    int planId = 0;   // plan or habit
    int level = 0;    // the plan's goal level (1 to 8)
    QString place;    // the date, or the plan's level word and label, as a result names it
    QString itemWord; // the diary item's word, or the field of the plan that matched
    SearchRules::Snippet snippet;
};

// Searches the diary items, the plans' names, contents, measures and reasons, and the habits for
// every word of a query on the given connection (its own: the search runs off the GUI thread).
// The values go in as bound LIKE patterns; only what LIKE finds is read.
class SearchStore
{
public:
    explicit SearchStore(Connection &connection) : connection_(connection) {}

    // Plans and habits first (they are few), then the diary from the newest year back, each
    // batch handed to sink as soon as it is read. sink returns false to stop (a newer query has
    // taken over); the search then ends early and successfully.
    using Sink = std::function<bool(QVector<SearchHit> batch)>;
    StoreStatus search(const QStringList &words, const Sink &sink);

    // Reads every text a search reads into the connection's cache, so that the first search
    // typed finds it decrypted already.
    StoreStatus warmUp();

    // Everything at once, in the same order.
    StoreResult<QVector<SearchHit>> searchAll(const QStringList &words);

private:
    StoreResult<QVector<SearchHit>> plans(const QStringList &words);
    StoreResult<QVector<SearchHit>> diaryYear(const QStringList &words, int year);
    StoreResult<QPair<int, int>> diaryYears();

    Connection &connection_;
};
