#pragma once

#include "goals/goal_editing.h"

#include <QGroupBox>
#include <QRect>

class Clock;
class Notifier;
class PlanStore;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTableWidget;
struct QueryTable;

// Where the editor opens: the plan it edits and the grid it stands over.
struct EditorOpening {
    int level = 0;
    // -1 for a new plan.
    int planId = -1;
    // The block's type (goal grids) or the row's stored type (period grids).
    int type = 0;
    // Keeps the parent list's selection: the editor opens again on the cell it was open on.
    bool sameCell = false;
    // The page the editor stands on, and the grid's place and row height on it.
    QWidget *page = nullptr;
    QRect gridGeometry;
    int gridRowHeight = 0;
    // The height on the page from which the editor opens downwards, or upwards when it lies
    // in the lower half.
    int referenceHeight = 0;
};

// The goal property editor: opened by a double-click on a cell of levels 2 to 8, it lets the
// user choose the parent plan and edit the plan's other properties. OK hands the values to
// whoever opened it (`accepted`); Cancel and Escape only close it (`cancelled`).
class PropertyEditor : public QGroupBox
{
    Q_OBJECT

public:
    PropertyEditor(PlanStore &store, Notifier &notifier, const Clock &clock, QWidget *parent);

    void open(const EditorOpening &opening);
    void confirm();
    void cancel();
    void showAll();
    void chooseType();

    EditorValues values() const;

    QTableWidget *parentList() const { return parentList_; }
    // The balloon control the editor's hints show in (`目标属性提示框`).
    void setBalloon(QWidget *balloon) { balloon_ = balloon; }

    static QString chooseParentText();

signals:
    // OK with a valid parent choice; the editor has closed.
    void accepted(const EditorValues &values);
    void cancelled();
    // The plan's content as typed into the editor, for the cell it was opened on to show.
    void contentEdited(const QString &text);

private:
    void fill(const EditorOpening &opening);
    void fillParentList(const QueryTable &table);
    void fillTypes(int type);
    void layoutEditor(const EditorOpening &opening);
    void showFor(int level);
    void refillParentList(bool allLevels);
    int selectedParentId(bool *selected = nullptr) const;

    PlanStore &store_;
    Notifier &notifier_;
    const Clock &clock_;
    QWidget *balloon_ = nullptr;
    // The level and plan of the opening the editor shows.
    int level_ = 0;
    int planId_ = -1;

    QTableWidget *parentList_;
    QPushButton *okButton_;
    QPushButton *cancelButton_;
    QPushButton *showAllButton_;
    QLabel *spanLabel_;
    QLineEdit *spanBox_;
    QLabel *typeLabel_;
    QComboBox *typeBox_;
    QLabel *contentLabel_;
    QLineEdit *contentBox_;
    QLabel *progressLabel_;
    QSlider *progressSlider_;
    QLabel *methodLabel_;
    QLineEdit *methodBox_;
    QLabel *startLabel_;
    QDateEdit *startBox_;
    QLabel *endLabel_;
    QDateEdit *endBox_;
    QLabel *gainsLabel_;
    QLineEdit *gainsBox_;
    QLabel *reasonsLabel_;
    QLineEdit *reasonsBox_;
    QLabel *measuresLabel_;
    QLineEdit *measuresBox_;
};
