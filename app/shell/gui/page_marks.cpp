/*
 * Holds one refresh-mark character for each of the seven level pages and turns a mark into the
 * fill that page still needs before it is shown.
 */
#include "shell/gui/page_marks.h"

#include "goals/goal_model.h"

namespace {
constexpr QChar kUpToDate = u'9';
constexpr QChar kGridAndTree = u'0';
constexpr QChar kGridOnly = u'1';
constexpr QChar kTreeOnly = u'2';
} // namespace

PageMarks::PageMarks(QObject *parent) : QObject(parent)
{
    reset();
}

void PageMarks::reset()
{
    marks_ = QString(kPages, kUpToDate);
}

std::optional<GoalFill> PageMarks::pendingFill(int position) const
{
    Q_ASSERT(position >= 0 && position < kPages);
    const QChar mark = marks_.at(position);
    if (mark == kGridAndTree)
        return GoalFill::GridAndTree;
    if (mark == kGridOnly)
        return GoalFill::GridOnly;
    if (mark == kTreeOnly)
        return GoalFill::TreeOnly;
    return std::nullopt;
}

void PageMarks::setUpToDate(int position)
{
    Q_ASSERT(position >= 0 && position < kPages);
    marks_[position] = kUpToDate;
}

void PageMarks::plansChanged(int level, PlansChange change)
{
    Q_ASSERT(goals::isLevel(level));
    Q_UNUSED(level);
    // The level is not used, so every page gets the same mark. A later edit overwrites any pending
    // mark: an unread deletion ("0") followed by another change becomes "2".
    marks_ = QString(kPages, change == PlansChange::Deleted ? kGridAndTree : kTreeOnly);
}
