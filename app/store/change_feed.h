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
    // The page whose own edits made every change here: it shows them already and need not read
    // them again. Null when anything came from elsewhere.
    const QObject *ownWriter = nullptr;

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

    // While one lives, what the stores announce is the named page's own edit.
    class OwnWrites
    {
    public:
        OwnWrites(ChangeFeed &feed, const QObject *page) : feed_(feed), previous_(feed.writer_) { feed.writer_ = page; }
        ~OwnWrites() { feed_.writer_ = previous_; }
        OwnWrites(const OwnWrites &) = delete;
        OwnWrites &operator=(const OwnWrites &) = delete;

    private:
        ChangeFeed &feed_;
        const QObject *previous_;
    };
    // Delivers what waits now (the end of the program, a test that must not turn the loop).
    void deliverNow();

signals:
    void changed(const DataChanges &changes);

private:
    DataChanges waiting_;
    const QObject *writer_ = nullptr;
    bool scheduled_ = false;
};
