#pragma once

#include "goals/goal_editing.h"
#include "goals/gui/goal_pages.h"

#include <QObject>
#include <QString>
#include <optional>

// The refresh marks of the level pages 2 to 8 of the tab control, the week page first: one
// character a page. "9" is a page that is up to date; otherwise the mark says what the page
// must read again before it is next shown ("0" grid and tree list, "2" the tree list only).
class PageMarks : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPages = 7;

    explicit PageMarks(QObject *parent = nullptr);

    const QString &text() const { return marks_; }
    // Every page up to date.
    void reset();
    // What the page at the position (0 to 6) must read again; nothing when it is up to date.
    std::optional<GoalFill> pendingFill(int position) const;
    void setUpToDate(int position);

    // An edit on any level's grid puts every page out of date: a deletion can empty rows of any
    // grid, while a written plan shows in the tree lists.
    void plansChanged(int level, PlansChange change);

private:
    QString marks_;
};
