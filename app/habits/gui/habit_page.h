#pragma once

#include "habits/habit_store.h"

#include <QDate>
#include <QPersistentModelIndex>
#include <QWidget>

class Clock;
class Database;
class Notifier;
class QComboBox;
class BalloonTip;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QTimer;

// The habit page: the month grid `高表习惯` with three habit blocks (name, old habit, a
// calendar of days 1 to 31, targets, rewards and penalties with their statistics), the year box
// and the page note. Habits are created and edited right in the grid.
class HabitPage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRows = 19;
    static constexpr int kColumns = 36;
    static constexpr int kCellSize = 27;

    HabitPage(Database &database, const Clock &clock, Notifier &notifier, QWidget *parent = nullptr);

    // Lays the grid out and fills the year box (2010 to 2109, the year of `day` chosen: the day
    // of the program's start; the current year without one).
    void buildGrid(const QDate &day = QDate());
    // Shows the habits of the month "2013/04"; any text not seven characters long stands for
    // the current month.
    void loadMonth(const QString &monthText);
    // The month the grid shows, "2013/04".
    QString displayedMonth() const;
    // Reloads the grid when it shows the month of `day` (after the diary marked a habit day).
    void reloadIfShowing(const QDate &day);
    // Reads the month shown again from the database (after a change made elsewhere: a sync
    // round, a restore). While a cell's editor is open the reload waits for it to close.
    void reloadMonth();
    // Whether the user is typing into a cell of the grid.
    bool cellEditorOpen() const;

    static QString staleText();

    QTableWidget *grid() const { return grid_; }

signals:
    // The growth report was asked for, about the month the grid shows.
    void reportRequested(const QDate &monthFirst);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The height the enclosing tab control spends on its tab bar and frame; 0 outside one.
    int tabFrameHeight() const;
    void placeControls();
    void chooseYear(int index);
    // A month header cell chosen, by a click or with the keyboard.
    void clickCell(int row, int column);
    // A cell's editor was confirmed (Enter, Tab, leaving it), changed or not; the edit of a block
    // writes its habit, so a confirmation after a failed insert tries the insert again.
    void editEnded(QTableWidgetItem *item);
    void clearBlocks();
    void whitenHeader();
    void colourHeaderOf(int month);
    QString cellText(int row, int column) const;
    void setCellText(int row, int column, const QString &text);
    QTableWidgetItem *cell(int row, int column) const;
    void showTip(const QString &text);
    int chosenYear() const;

    HabitStore store_;
    const Clock &clock_;
    Notifier &notifier_;
    QTableWidget *grid_ = nullptr;
    QComboBox *yearBox_ = nullptr;
    BalloonTip *tip_ = nullptr;
    QLabel *note_ = nullptr;
    QPushButton *reportButton_ = nullptr;
    bool reloadPending_ = false;
    // Set while the page writes cells itself, so that only the user's edits are stored.
    bool filling_ = false;
    // A mouse button is down on the grid: a header cell made current now is handled by the click.
    bool pressing_ = false;
    // The cell whose editor was confirmed; its edit ends when the editor closes.
    QPersistentModelIndex confirmedCell_;
};
