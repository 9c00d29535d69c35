#pragma once

#include "search/search_store.h"
#include "store/connection.h"
#include "store/database_key.h"

#include <QDate>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QWidget>

class Notifier;
class QCheckBox;
class QLabel;
class QSpinBox;
class QLineEdit;
class QListView;
class QTimer;
class SearchResultModel;

// The search window: one box, what to look through (diary, plans, habits, a span of years), the
// results listed as the user types; Escape closes it. Each search runs on the one
// thread of the window's own pool with a connection of its own, so typing never waits on it; a
// newer text stops the older search at its next batch. Opening the window reads the texts into
// that connection's cache, so that the first search typed finds them decrypted. Activating a result asks for the day,
// the plan or the habit month to be shown; the main window decides whether it may be.
class SearchWindow : public QWidget
{
    Q_OBJECT

public:
    SearchWindow(QString databasePath, DatabaseKey key, Notifier &notifier, QWidget *parent = nullptr);
    ~SearchWindow() override;

    // Brings the window up with the box ready for typing, its text selected.
    void open();

    // How long typing must pause before the search runs.
    static constexpr int kDebounceMs = 150;

    // Ends the running search and waits until its connection is closed (before the database
    // file is replaced).
    void stopSearching();

    // The data changed: the results shown are searched for again (after the usual pause), so that
    // none leads to a day or plan as it was before.
    void searchAgain();

    // Whether a search is running or waiting to run.
    bool isSearching() const;

signals:
    // The day to show, with the items whose boxes hold the words and the words to mark there.
    void dayRequested(const QDate &day, const QVector<int> &items, const QStringList &words);
    void planRequested(int planId, int level);
    void habitMonthRequested(const QDate &month);
    // The last search has listed all its results.
    void searchFinished(int results);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Batch {
        QVector<SearchHit> hits;
        QString failure;
    };
    void startSearch();
    void takeResults(int generation, int first, int last);
    void searchEnded(int generation);
    void activate(const QModelIndex &index);
    void showCount();
    SearchScope scope() const;

    QString databasePath_;
    DatabaseKey key_;
    Notifier &notifier_;
    QLineEdit *box_ = nullptr;
    QCheckBox *diary_ = nullptr;
    QCheckBox *plans_ = nullptr;
    QCheckBox *habits_ = nullptr;
    QSpinBox *fromYear_ = nullptr;
    QSpinBox *toYear_ = nullptr;
    QLabel *status_ = nullptr;
    QListView *list_ = nullptr;
    SearchResultModel *model_ = nullptr;
    QTimer *debounce_ = nullptr;
    QThreadPool pool_;
    // Used only by the pool's one thread: it stays open between searches, so that its cache
    // keeps the diary decrypted while the file does not change.
    Connection connection_{QStringLiteral("搜索")};
    bool warmed_ = false;
    QFutureWatcher<Batch> *watcher_ = nullptr;
    int generation_ = 0;
    QStringList words_; // of the search whose results are listed
};
