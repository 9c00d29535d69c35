#pragma once

#include "goals/goal_editing.h"

#include <QGroupBox>

class Clock;
class GoalPages;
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

// The goal property editor: opened by a double-click on a cell of levels 2 to 8, it lets the
// user choose the parent plan and edit the plan's other properties; OK hands the edit to the
// grid's end-of-edit handler.
class PropertyEditor : public QGroupBox
{
    Q_OBJECT

public:
    PropertyEditor(GoalPages &pages, PlanStore &store, Notifier &notifier, const Clock &clock, QWidget *parent);

    void open(int level, int row, int column);
    void confirm();
    void cancel();
    void showAll();
    void chooseType(int index);

    EditorValues values() const;

    QTableWidget *parentList() const { return parentList_; }

    static QString chooseParentText();

private:
    void fill(int level, int parentLevel, int type, int referenceHeight);
    void fillParentList(const QueryTable &table);
    void fillTypes(int type);
    void layoutEditor(int level, int referenceHeight);
    void showFor(int level);
    void mirrorContent(const QString &text);
    void refillParentList(bool allLevels);
    int selectedParentId(bool *selected = nullptr) const;

    GoalPages &pages_;
    PlanStore &store_;
    Notifier &notifier_;
    const Clock &clock_;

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
