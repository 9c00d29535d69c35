/*
 * Builds the search window and drives each search. Typing, a filter change or searchAgain restarts
 * a single-shot debounce timer, and its timeout runs startSearch. startSearch drops the previous
 * watcher, bumps generation_ and runs the query on pool_'s only thread, where connection_ lives.
 * Batches come back through the watcher to takeResults, and the end of the search goes to
 * searchEnded; both ignore every generation but the newest. stopSearching must run before the
 * database file changes, because it closes connection_ on that thread and waits for it. Activating
 * a row turns its hit into one of the request signals.
 */
#include "search/gui/search_window.h"

#include "common/notifier.h"
#include "search/gui/search_model.h"
#include "search/search_log.h"
#include "store/connection.h"

#include <QCheckBox>
#include <QDate>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPromise>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <tuple>

SearchWindow::SearchWindow(QString databasePath, DatabaseKey key, Notifier &notifier, QWidget *parent)
    : QWidget(parent, Qt::Window), databasePath_(std::move(databasePath)), key_(std::move(key)), notifier_(notifier)
{
    setObjectName(QStringLiteral("搜索窗口"));
    setWindowTitle(QStringLiteral("搜索"));
    resize(720, 520);

    box_ = new QLineEdit(this);
    box_->setObjectName(QStringLiteral("搜索框"));
    box_->setPlaceholderText(QStringLiteral("输入要查找的文字，多个词用空格分开"));
    box_->setClearButtonEnabled(true);
    box_->installEventFilter(this);

    const auto addCheck = [this](const QString &name, const QString &caption) {
        auto *check = new QCheckBox(caption, this);
        check->setObjectName(name);
        check->setChecked(true);
        connect(check, &QCheckBox::toggled, debounce_, qOverload<>(&QTimer::start));
        return check;
    };
    // The year boxes start at their lowest value, which stands for no bound ("不限").
    const auto addYear = [this](const QString &name) {
        auto *year = new QSpinBox(this);
        year->setObjectName(name);
        year->setRange(1899, 2999);
        year->setSpecialValueText(QStringLiteral("不限"));
        year->setValue(year->minimum());
        connect(year, &QSpinBox::valueChanged, debounce_, qOverload<>(&QTimer::start));
        return year;
    };
    // Created before addCheck and addYear are called, because those lambdas read debounce_ when
    // they run. Had it still been null, the boxes would have been connected to no timer.
    debounce_ = new QTimer(this);
    diary_ = addCheck(QStringLiteral("搜索日记"), QStringLiteral("日记"));
    plans_ = addCheck(QStringLiteral("搜索计划"), QStringLiteral("计划"));
    habits_ = addCheck(QStringLiteral("搜索习惯"), QStringLiteral("习惯"));
    fromYear_ = addYear(QStringLiteral("搜索起始年"));
    toYear_ = addYear(QStringLiteral("搜索结束年"));
    auto *filters = new QHBoxLayout;
    filters->addWidget(diary_);
    filters->addWidget(plans_);
    filters->addWidget(habits_);
    filters->addSpacing(16);
    filters->addWidget(new QLabel(QStringLiteral("年份"), this));
    filters->addWidget(fromYear_);
    filters->addWidget(new QLabel(QStringLiteral("至"), this));
    filters->addWidget(toYear_);
    filters->addStretch(1);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("搜索状态"));

    model_ = new SearchResultModel(this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("搜索结果"));
    list_->setModel(model_);
    list_->setItemDelegate(new SearchResultDelegate(list_));
    list_->setUniformItemSizes(true);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setAlternatingRowColors(true);
    connect(list_, &QListView::activated, this, &SearchWindow::activate);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(box_);
    layout->addLayout(filters);
    layout->addWidget(status_);
    layout->addWidget(list_, 1);

    // One search at a time; a newer one waits for the older to notice it is no longer wanted.
    pool_.setMaxThreadCount(1);
    // The lone thread never expires, so every task runs on the same thread and connection_ stays
    // with that thread between searches.
    pool_.setExpiryTimeout(-1);
    debounce_->setSingleShot(true);
    debounce_->setInterval(kDebounceMs);
    connect(debounce_, &QTimer::timeout, this, &SearchWindow::startSearch);
    connect(box_, &QLineEdit::textChanged, debounce_, qOverload<>(&QTimer::start));

    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, &QWidget::close);
}

SearchScope SearchWindow::scope() const
{
    SearchScope scope;
    scope.diary = diary_->isChecked();
    scope.plans = plans_->isChecked();
    scope.habits = habits_->isChecked();
    // The lowest value, 1899, means no bound and becomes 0, which the store reads as open. For
    // example, 1899 to 2020 gives fromYear 0 and toYear 2020.
    scope.fromYear = fromYear_->value() == fromYear_->minimum() ? 0 : fromYear_->value();
    scope.toYear = toYear_->value() == toYear_->minimum() ? 0 : toYear_->value();
    return scope;
}

SearchWindow::~SearchWindow()
{
    // Cancels any search and waits for the pool, so no task still touches this object's members
    // once it is destroyed.
    stopSearching();
}

void SearchWindow::open()
{
    show();
    raise();
    activateWindow();
    box_->setFocus(Qt::ShortcutFocusReason);
    box_->selectAll();
    if (!warmed_) {
        warmed_ = true;
        // Runs on the pool's one thread ahead of any search queued later, opening connection_
        // there and filling its cache. Its result is ignored; a search that then fails to connect
        // reports the failure itself.
        pool_.start([this] {
            if (connection_.isOpen() || connection_.connect(databasePath_, key_))
                std::ignore = SearchStore(connection_).warmUp();
        });
    }
}

void SearchWindow::stopSearching()
{
    debounce_->stop();
    if (watcher_)
        watcher_->cancel();
    // Closing is queued behind the cancelled search on the same thread, because connection_ is
    // used only there. waitForDone then blocks until both have run.
    pool_.start([this] { connection_.close(); });
    pool_.waitForDone();
    // So the next open warms the cache of the new file.
    warmed_ = false;
}

void SearchWindow::searchAgain()
{
    // Nothing is queued while the window is hidden or the box holds only spaces.
    if (isVisible() && !box_->text().trimmed().isEmpty())
        debounce_->start();
}

bool SearchWindow::isSearching() const
{
    return debounce_->isActive() || (watcher_ && !watcher_->isFinished());
}

void SearchWindow::startSearch()
{
    // The old search is cancelled but not waited for. Its task sees the cancellation at its next
    // batch, and the one-thread pool starts the new task only after that task returns.
    if (watcher_) {
        watcher_->cancel();
        watcher_->disconnect(this);
        watcher_->deleteLater();
        watcher_ = nullptr;
    }
    // Each callback captures this number, and takeResults and searchEnded drop calls whose number
    // is no longer current.
    const int generation = ++generation_;
    model_->clear();
    const QStringList words = SearchRules::queryWords(box_->text());
    // Kept for activate, so a diary result opens with the words of the search that found it, not
    // with text typed since.
    words_ = words;
    if (words.isEmpty()) {
        status_->clear();
        // A blank query still reports completion, with zero results.
        emit searchFinished(0);
        return;
    }
    status_->setText(QStringLiteral("正在搜索……"));
    watcher_ = new QFutureWatcher<Batch>(this);
    connect(watcher_, &QFutureWatcher<Batch>::resultsReadyAt, this,
            [this, generation](int first, int last) { takeResults(generation, first, last); });
    connect(watcher_, &QFutureWatcher<Batch>::finished, this, [this, generation] { searchEnded(generation); });
    // scope() is evaluated here on the GUI thread, and the task works only on copies of the words
    // and the scope.
    watcher_->setFuture(QtConcurrent::run(&pool_, [this, words, scope = scope()](QPromise<Batch> &promise) {
        if (promise.isCanceled())
            return;
        // SQLCipher connections belong to the thread that uses them: the search has its own.
        if (!connection_.isOpen() && !connection_.connect(databasePath_, key_)) {
            // Failures travel as a batch that carries only failure text; takeResults logs it and
            // passes it to the notifier.
            promise.addResult(Batch{{}, QStringLiteral("搜索.数据库连接失败:") + connection_.errorText()});
            return;
        }
        SearchStore store(connection_);
        const StoreStatus status = store.search(
            words,
            [&promise](QVector<SearchHit> hits) {
                // Returning false makes store.search stop after this batch, so a superseded search
                // ends at its next batch.
                if (promise.isCanceled())
                    return false;
                promise.addResult(Batch{std::move(hits), {}});
                return true;
            },
            scope);
        if (!status)
            promise.addResult(Batch{{}, status.failure().text()});
    }));
}

void SearchWindow::takeResults(int generation, int first, int last)
{
    if (generation != generation_ || !watcher_)
        return;
    // The range from resultsReadyAt excludes last, so this reads the results first to last - 1.
    for (int i = first; i < last; ++i) {
        const Batch batch = watcher_->resultAt(i);
        if (!batch.failure.isEmpty()) {
            qCDebug(lcSearch) << "shown:" << batch.failure;
            notifier_.message(batch.failure);
            continue;
        }
        const bool wasEmpty = model_->rowCount() == 0;
        model_->append(batch.hits);
        // The first row is selected as soon as results exist, so Return in the box can open it.
        if (wasEmpty && model_->rowCount() > 0)
            list_->setCurrentIndex(model_->index(0));
    }
    showCount();
}

void SearchWindow::searchEnded(int generation)
{
    if (generation != generation_)
        return;
    // Shows the count first; with no rows, that text is replaced by the not-found text.
    showCount();
    if (model_->rowCount() == 0)
        status_->setText(QStringLiteral("没有找到"));
    emit searchFinished(model_->rowCount());
}

void SearchWindow::showCount()
{
    status_->setText(QStringLiteral("找到%1条").arg(model_->rowCount()));
}

void SearchWindow::activate(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const SearchHit &hit = model_->hit(index.row());
    switch (hit.kind) {
    case SearchHit::Kind::DiaryItem:
        // Passing words_ lets the day view mark the same words the result was found by.
        emit dayRequested(hit.day, hit.items, words_);
        break;
    case SearchHit::Kind::Plan:
        emit planRequested(hit.planId, hit.level);
        break;
    case SearchHit::Kind::Habit:
        emit habitMonthRequested(hit.day);
        break;
    }
}

bool SearchWindow::eventFilter(QObject *watched, QEvent *event)
{
    // From the box, Down goes into the list and Return opens the highlighted result.
    if (watched == box_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // With no rows, Down falls through to the box's own handling.
        if (key->key() == Qt::Key_Down && model_->rowCount() > 0) {
            list_->setFocus(Qt::TabFocusReason);
            if (!list_->currentIndex().isValid())
                list_->setCurrentIndex(model_->index(0));
            return true;
        }
        // Checked before the activation below: while the typed text is not yet searched, Return
        // searches now instead of opening a result of the older text.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && debounce_->isActive()) {
            debounce_->stop();
            startSearch();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && list_->currentIndex().isValid()) {
            activate(list_->currentIndex());
            return true;
        }
    }
    // Other keys, and events of other objects, get the default handling.
    return QWidget::eventFilter(watched, event);
}
