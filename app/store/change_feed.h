#pragma once

#include <QDate>
#include <QMetaType>
#include <QObject>
#include <QSet>

// What a write changed, as the pages that show it need to know: the diary days, the plans (goals,
// period plans and habits all live there), the months whose habit records changed, the
// reminders, the parameters; or everything at once (a restore put another file in place).
struct DataChanges {
    bool everything = false;
    QSet<QDate> diaryDays;
    bool plans = false;
    QSet<QDate> habitMonths; // first day of each month
    bool reminders = false;
    bool parameters = false;
    // Texts that lost to the user's own edit or to another computer's and were kept in the sync
    // conflict list meanwhile.
    int conflicts = 0;

    static DataChanges all();
    static DataChanges diaryDay(const QDate &day);
    static DataChanges ofPlans();
    static DataChanges habitMonth(const QDate &day);
    static DataChanges ofReminders();
    static DataChanges ofParameters();

    bool isEmpty() const;
    void add(const DataChanges &other);

    bool hasDiaryDay(const QDate &day) const { return everything || diaryDays.contains(day); }
    bool hasPlans() const { return everything || plans || !habitMonths.isEmpty(); }
    bool hasHabitMonth(const QDate &day) const;
    bool hasReminders() const { return everything || reminders || plans; }
    bool hasParameters() const { return everything || parameters; }
};
Q_DECLARE_METATYPE(DataChanges)

// The one place where the program hears that its data changed: the stores' own writes, a sync
// round that applied something, a restore. Listeners never run inside the write that announced:
// what is announced in one turn of the event loop reaches them together, once the writer has
// returned. Announce from the thread the feed lives in (a worker hands its changes over with a
// queued call).
class ChangeFeed : public QObject
{
    Q_OBJECT

public:
    explicit ChangeFeed(QObject *parent = nullptr);

    void announce(const DataChanges &changes);
    // Delivers what waits now (the end of the program, a test that must not turn the loop).
    void deliverNow();

signals:
    void changed(const DataChanges &changes);

private:
    DataChanges waiting_;
    bool scheduled_ = false;
};
