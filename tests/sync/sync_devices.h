#pragma once

#include "store/database.h"
#include "support/fake_clock.h"
#include "support/program_folder.h"
#include "support/recording_notifier.h"
#include "sync/sync_round.h"
#include "sync/sync_store.h"

#include <QStringList>
#include <memory>
#include <ostream>

// Readable failure output for the dumps.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// One computer of a sync test: a program folder with its own started (upgraded) database, a
// clock of its own, and the writes the program's pages make, as the pages write them.
class Device
{
public:
    explicit Device(QDateTime now = QDateTime(QDate(2026, 12, 13), QTime(9, 30)));
    // A program folder whose database is a copy of source's as it stands (another computer the
    // folder was copied to).
    Device(Device &source, QDateTime now);

    // A copy of the database file as it stands, as a backup keeps one.
    void copyDatabaseTo(const QString &file);
    // The database closed (for a program run on the folder that must have it to itself), and
    // opened again.
    void close();
    void reopen();
    // The database file replaced by `file` (a backup put back), then opened again.
    void restoreDatabase(const QString &file);

    Connection &connection() { return db_->dataConnection; }
    Database &database() { return *db_; }
    FakeClock clock;
    ProgramFolder folder;

    // A round against the server with the given passphrase.
    SyncOutcome round(const QString &url, const QString &passphrase, const SyncRoundOptions &options = {});

    // The diary page's save of one item.
    void setDiary(const QString &day, int item, const QString &text);
    QString diary(const QString &day, int item);
    // A goal or plan under parent (0: the root) with the next free id; its id.
    int addPlan(const QString &name, int parent, int level = 5);
    // A habit of the month of `month`, 93 days not done; its id.
    int addHabit(const QString &name, const QDate &month);
    void tickHabit(int id, int day);
    void untickHabit(int id, int day);
    // The plan grid's edit of a plan's content.
    void setPlanContent(int id, const QString &text);
    // Moves the plan and its subtree under newParent, as the goal editing does.
    void movePlan(int id, int newParent);
    // Removes the plan and its subtree, as clearing its name in a grid does.
    void deletePlan(int id);
    void setParameter(const QString &code, const QString &value);

    int planIdNamed(const QString &name);
    QString planContent(const QString &name);
    QString pathOf(int id);
    QString habitDays(int id);
    QStringList planIds(); // every plan id but the root's

    // Everything the sync carries, one line a row, in an order that does not depend on how the
    // rows came: diary items, plans by uid (with id, parent id and path), parameters, reminders.
    QStringList dump();
    // The lost texts of the conflict list.
    QStringList lostTexts();
    // Paths that break the goal model's rules (parent's path, "-", the id's segment).
    QStringList badPaths();
    QString deviceId();

    QString scalar(const QString &sql, const QVariantList &values = {});
    QVector<QStringList> rows(const QString &sql, const QVariantList &values = {});
    void exec(const QString &sql, const QVariantList &values = {});

private:
    void openDatabase();

    RecordingNotifier notifier_;
    std::unique_ptr<Database> db_;
};

// The lines of the dumps that only one of the devices has, marked with "-" (first) or "+" (second).
QStringList dumpDifference(Device &first, Device &second);

// The sync settings of a test server.
SyncSettings testSettings(const QString &url, const QString &passphrase);
