#pragma once

#include "diary/diary_items.h"
#include "diary/diary_layout.h"
#include "diary/diary_rules.h"
#include "diary/diary_store.h"
#include "store/change_feed.h"

#include <QDate>
#include <QVector>
#include <QWidget>
#include <functional>

class BalloonTip;
class Clock;
class Database;
class Notifier;
class QCheckBox;
class QDateEdit;
class QKeyEvent;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTextEdit;

// The morning diary page: 25 items built from one shared description (labels, item boxes and
// post check boxes, reached through the item tables by item number), the day header, the date
// box with its four navigation buttons, the save button, the guidance tip and the habit pick
// list.
class DiaryPage : public QWidget
{
    Q_OBJECT

public:
    DiaryPage(Database &database, const Clock &clock, Notifier &notifier, QWidget *parent = nullptr);

    // Creates and styles every item in build order. Once, after the connections are open.
    void build();
    // Fills the boxes from the day in the date box.
    void loadDay();
    // Fills the boxes from today (the date box holds today after the build).
    void loadToday();
    // Puts `day` into the date box and loads it, as moving there by the buttons does.
    void openDay(const QDate &day);
    // Marks every place in the item's box where one of the words occurs (what a search found) and
    // scrolls the first into view; the marks go when another day is shown.
    void markFound(int item, const QStringList &words);
    // The save button.
    void saveDay();
    // The day change: at most once per calendar day, starts a new day with the open plan lines
    // of the latest plan day and shows it. Safe to call on every timer tick.
    void carryOverCheck();

    // Whether the user changed the item's box since the page last took it from the store: only
    // such items are saved, so an item is never written back because it was on the page.
    bool isItemModified(int item) const;
    // The store says what changed (a sync round, a restore, another page, this page's own save):
    // a page showing a changed day takes the new texts of every item the user has not typed
    // into, and keeps the typed ones for the save.
    void dataChanged(const DataChanges &changes);

    // Whether the page holds changes the user has not saved yet: a box left with a different
    // text, or a habit chosen from the pick list. Saving clears it; moving between days does not.
    bool isModified() const { return modified_; }
    void setModified(bool modified);
    // Hides the three templates the items are made from.
    void hideTemplates();
    // The save button in the program's colours, once the start has coloured the window.
    void paintSaveButton();
    // Where the money box (item 4) sits on a page of the given size: the window lines its
    // hypertext box up under it, whichever page is in front.
    QRect moneyBoxPlace(const QSize &pageSize) const;

    // The item tables.
    QLabel *itemLabel(int item) const { return labels_.value(item); }
    QTextEdit *itemBox(int item) const { return boxes_.value(item); }
    QCheckBox *postCheckBox(int item) const { return posts_.value(item); }

    QDate shownDay() const;
    // A box's text as the diary stores it (CR LF line breaks, every character kept).
    QString boxText(int item) const;
    void setBoxText(int item, const QString &storedText);

    // The microblog side of the page: setting the post check boxes from the content list, their
    // click and hover, and posting after today's page was saved.
    struct MicroblogHooks {
        std::function<void(DiaryPage &page)> loadPostCheckBoxes;
        std::function<void(QCheckBox *box)> postCheckBoxClicked;
        std::function<void(QCheckBox *box)> postCheckBoxHovered;
        std::function<void()> postAfterSave;
    };
    void setMicroblogHooks(MicroblogHooks hooks) { microblog_ = std::move(hooks); }
    // Sets the post check boxes from the content list (also after the options changed it).
    void loadPostCheckBoxes();

    // Called after save day wrote a habit slot of `day`, so that the habit page can reload.
    void setHabitSlotWrittenHandler(std::function<void(const QDate &day)> handler)
    {
        habitSlotWritten_ = std::move(handler);
    }

signals:
    void modifiedChanged(bool modified);
    // A line for the window's status line (a save that kept another text in the conflict list).
    void statusMessage(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Shows a day through the date box, as the navigation buttons do. The caller checks for
    // unsaved changes first.
    void showDay(const QDate &day);
    void gotFocus(QTextEdit *box);
    void lostFocus(QTextEdit *box);
    void navigate(DiaryRules::Shift shift);
    // False when the month's habits could not be read (reported): the list keeps its entries.
    bool fillHabitPickList(const QDate &month, int slot);
    void refillOpenHabitList();
    // Keys a box handles before its editor: Ctrl+Tab, and the pick list's keys in a habit
    // name box. True when the key was used.
    bool boxKeyPressed(QTextEdit *box, QKeyEvent *event);
    void chooseHabitEntry(QListWidgetItem *entry);
    // The diary tip pointing at `at` (screen coordinates).
    void showTip(const QString &tip, const QPoint &at);
    void fillBoxes(const DiaryStore::DayTexts &texts);
    // Takes the stored text of an item into its box, and remembers both.
    void takeStoredText(int item, const QString &storedText);
    // Reloads the day shown, keeping the items the user typed into.
    void mergeStoredDay();
    // The sizes the placement starts from and keeps; set once, when the page is built.
    void giveStartingSizes();
    DiaryLayout::Metrics metricsFor(const QSize &pageSize) const;
    // The three-by-three cells of the diary (DiaryLayout) on the page's own size.
    void placeControls();
    // Posts today's shared items after a save.
    void handOverToPosting();
    void report(const StoreFailure &failure);
    // The value, or `fallback` once the failure has been shown.
    template <typename T> T reported(const StoreResult<T> &result, T fallback)
    {
        if (result)
            return *result;
        report(result.failure());
        return fallback;
    }

    DiaryStore store_;
    const Clock &clock_;
    Notifier &notifier_;
    // The first check after the start always runs.
    QDate lastCarryOverCheck_ = QDate(1900, 1, 1);
    bool modified_ = false;

    QLabel *templateLabel_ = nullptr;
    QTextEdit *templateBox_ = nullptr;
    QCheckBox *templateCheckBox_ = nullptr;
    QVector<QLabel *> labels_;
    QVector<QTextEdit *> boxes_;
    QVector<QCheckBox *> posts_;

    QDateEdit *dateBox_ = nullptr;
    QPushButton *previousMonth_ = nullptr;
    QPushButton *previousDay_ = nullptr;
    QPushButton *nextDay_ = nullptr;
    QPushButton *nextMonth_ = nullptr;
    QPushButton *saveButton_ = nullptr;
    BalloonTip *tip_ = nullptr;
    QListWidget *habitList_ = nullptr;

    QString focusText_;
    // Per item: the text the store held when the page took it, and the box's text right after.
    DiaryStore::DayTexts loaded_ = DiaryStore::emptyDay();
    QVector<QString> shown_ = QVector<QString>(DiaryItems::kTableSize);
    bool built_ = false;
    std::function<void(const QDate &)> habitSlotWritten_;
    MicroblogHooks microblog_;
};
