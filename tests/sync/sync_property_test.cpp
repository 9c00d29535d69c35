// Random edits on three devices, rounds in random order, connections that drop in the middle of
// uploads and downloads, segments the server loses or cuts off, first rounds made at the same
// moment: afterwards every device holds the same data,
// every typed text is in the data or in a conflict list, and every path keeps the goal model's
// rules. Against rclone and against Apache's mod_dav. A seed replays the same run: the steps draw
// from it, and so do the databases' own random numbers (device ids, plan uids).
#include "sync_devices.h"
#include "webdav_server.h"

#include "sync/sync_membership.h"
#include "sync/webdav_client.h"

#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace {

const QString kPassphrase = QStringLiteral("property passphrase");

// SQLite seeds its random numbers once from the default file system layer: a copy of that layer
// whose randomness comes from the run's seed takes its place, and SQLite is made to seed again.
class SeededSqliteRandom
{
public:
    static void reseed(quint32 seed)
    {
        static std::once_flag installed;
        std::call_once(installed, [] {
            static sqlite3_vfs seeded = *sqlite3_vfs_find(nullptr);
            seeded.zName = "seeded";
            seeded.xRandomness = [](sqlite3_vfs *, int size, char *out) {
                const std::lock_guard<std::mutex> lock(mutex());
                for (int i = 0; i < size; ++i)
                    out[i] = static_cast<char>(generator().generate());
                return size;
            };
            ASSERT_EQ(sqlite3_vfs_register(&seeded, 1), SQLITE_OK);
        });
        {
            const std::lock_guard<std::mutex> lock(mutex());
            generator().seed(seed);
        }
        sqlite3_test_control(SQLITE_TESTCTRL_PRNG_RESET);
    }

private:
    static std::mutex &mutex()
    {
        static std::mutex instance;
        return instance;
    }
    static QRandomGenerator &generator()
    {
        static QRandomGenerator instance;
        return instance;
    }
};

class SyncPropertyTest : public ::testing::TestWithParam<std::tuple<WebDavServer::Kind, quint32>>
{
};

// What a person does when a round says the database is a copy: presses 重新加入同步.
void rejoin(Device &device)
{
    SyncMembership membership(device.connection());
    ASSERT_TRUE(membership.open());
    ASSERT_TRUE(membership.rejoin());
}

// The server loses one of the segments of a device (one still in use), or keeps one cut off.
void damageSegment(WebDavServer &server, const QString &device, QRandomGenerator &random, bool cut)
{
    WebDavClient dav(server.url(), {}, {});
    QStringList files;
    if (!dav.list(device, files).ok)
        return;
    files = files.filter(QRegularExpression(QStringLiteral("^\\d+\\.seg$")));
    if (files.isEmpty())
        return;
    const QString path = device + QLatin1Char('/') + files.at(random.bounded(files.size()));
    if (!cut) {
        dav.remove(path);
        return;
    }
    const WebDavClient::Reply got = dav.get(path, WebDavClient::kMaxFileBytes);
    if (got.ok)
        dav.put(path, got.body.left(random.bounded(static_cast<int>(got.body.size()))));
}

struct Typed {
    QString key;
    QString text;
};

// A day of a habit ticked on a device.
struct Tick {
    Device *device;
    QString uid;
    int day;
};

// A backup of one device's database, made at one step and put back at a later one.
struct Backup {
    int device = -1;
    QString file;
    // Typed on that device since the copy: a restore may take those texts and ticks back.
    QSet<QString> texts;
    QSet<QPair<QString, int>> ticks;
    // Devices put back that have not rejoined yet (their rounds will find them copies).
    QSet<int> awaitingRejoin;
};

QString uidOf(Device &device, int planId)
{
    return device.scalar(QStringLiteral("select uid from tb_plan where planid=?"), {planId});
}

int idOfUid(Device &device, const QString &uid)
{
    return device.scalar(QStringLiteral("select planid from tb_plan where uid=?"), {uid}).toInt();
}

// The first column of one row of a query, drawn from the run's seed (empty when there is none).
QString anyOf(Device &device, const QString &sql, QRandomGenerator &random)
{
    const QVector<QStringList> found = device.rows(sql);
    return found.isEmpty() ? QString() : found.at(random.bounded(static_cast<int>(found.size()))).first();
}

// Two different devices of the three.
std::pair<Device *, Device *> twoDevices(std::vector<std::unique_ptr<Device>> &devices, QRandomGenerator &random)
{
    const int first = random.bounded(3);
    const int second = (first + 1 + random.bounded(2)) % 3;
    return {devices[first].get(), devices[second].get()};
}

// A day of a habit unticked (ticked days that may be unticked are no longer checked).
void untickStep(Device &device, QRandomGenerator &random, QSet<QPair<QString, int>> &unticked)
{
    const QString habit =
        anyOf(device,
              QStringLiteral("select planid from tb_plan where targettypeid=100 and method like '%1%' order by planid"),
              random);
    if (habit.isEmpty())
        return;
    const QString days = device.habitDays(habit.toInt());
    const int day = static_cast<int>(days.indexOf(QLatin1Char('1'))) + 1;
    device.untickHabit(habit.toInt(), day);
    unticked.insert({uidOf(device, habit.toInt()), day});
}

// Deletes a plan and its subtree on a device. The days that device ticked in the subtree may go
// with it: a change made elsewhere may bring the plan back, with the days the others knew of.
void deleteOn(Device &device, int planId, const QVector<Tick> &ticks, QSet<QPair<QString, int>> &forgotten)
{
    QSet<QString> gone;
    for (const QStringList &row :
         device.rows(QStringLiteral("select uid from tb_plan where planid=? or path like ? || '-%'"),
                     {planId, device.pathOf(planId)}))
        gone.insert(row.first());
    for (const Tick &tick : ticks)
        if (tick.device == &device && gone.contains(tick.uid))
            forgotten.insert({tick.uid, tick.day});
    device.deletePlan(planId);
}

// One device deletes a plan (with its subtree) while another changes it or adds a plan under it.
void deleteAgainstEditStep(std::vector<std::unique_ptr<Device>> &devices, QRandomGenerator &random, int &serial,
                           const QVector<Tick> &ticks, QSet<QPair<QString, int>> &forgotten)
{
    auto [deleting, editing] = twoDevices(devices, random);
    const QString uid =
        anyOf(*deleting, QStringLiteral("select uid from tb_plan where planid<>0 and targettypeid<>100 order by uid"),
              random);
    const int there = idOfUid(*editing, uid);
    if (uid.isEmpty() || there == 0)
        return;
    if (random.bounded(2) == 0)
        editing->setPlanContent(there, QStringLiteral("改了内容%1").arg(++serial));
    else
        editing->addPlan(QStringLiteral("新的下级%1").arg(++serial), there, 8);
    deleteOn(*deleting, idOfUid(*deleting, uid), ticks, forgotten);
}

// Two devices each move one of two plans under the other.
void moveLoopStep(std::vector<std::unique_ptr<Device>> &devices, QRandomGenerator &random)
{
    auto [first, second] = twoDevices(devices, random);
    const QString plans = QStringLiteral("select uid from tb_plan where planid<>0 and targettypeid<>100 order by uid");
    const QString p = anyOf(*first, plans, random);
    const QString q = anyOf(*first, plans, random);
    if (p.isEmpty() || p == q)
        return;
    const auto movable = [](Device &device, const QString &plan, const QString &under) {
        const int planId = idOfUid(device, plan);
        const int underId = idOfUid(device, under);
        return planId != 0 && underId != 0 &&
               !device.pathOf(underId).startsWith(device.pathOf(planId) + QLatin1Char('-'));
    };
    if (!movable(*first, p, q) || !movable(*second, q, p))
        return;
    first->movePlan(idOfUid(*first, p), idOfUid(*first, q));
    second->movePlan(idOfUid(*second, q), idOfUid(*second, p));
}

// Copies a device's database; the next time, puts the copy back on that device, which then rejoins
// at once (as the program offers after a restore) or when its next round finds it a copy. What
// that device typed after the copy is no longer counted on. Returns whether it restored.
template <typename RoundOf>
bool restoreStep(std::vector<std::unique_ptr<Device>> &devices, int index, Backup &backup, QRandomGenerator &random,
                 RoundOf &&roundOf, QSet<QString> &replaced, QSet<QPair<QString, int>> &forgotten)
{
    if (backup.device < 0) {
        devices[index]->copyDatabaseTo(backup.file);
        backup.device = index;
        backup.texts.clear();
        backup.ticks.clear();
        return false;
    }
    // What the server lost of that device is mended first: a restored copy sends nothing of what
    // came after it.
    roundOf(backup.device);
    Device &restored = *devices[backup.device];
    restored.restoreDatabase(backup.file);
    replaced.unite(backup.texts);
    forgotten.unite(backup.ticks);
    if (random.bounded(2) == 0)
        rejoin(restored);
    else
        backup.awaitingRejoin.insert(backup.device);
    backup.device = -1;
    return true;
}

TEST_P(SyncPropertyTest, RandomEditsAndRoundsWithFailuresConverge)
{
    const auto [kind, seed] = GetParam();
    WebDavServer server(kind);
    ASSERT_TRUE(server.start()) << server.errorLog().toStdString();
    QRandomGenerator random(seed);
    SeededSqliteRandom::reseed(seed);
    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < 3; ++i)
        devices.push_back(
            std::make_unique<Device>(QDateTime(QDate(2026, 12, 13), QTime(9, 0)).addSecs(random.bounded(-300, 300))));

    // Texts typed, and the texts an edit replaced on the device that made it (those were seen,
    // so replacing them loses nothing).
    QVector<Typed> typed;
    QSet<QString> replaced;
    // Days ticked, by habit uid: each stays done wherever the habit survives.
    QVector<Tick> ticks;
    // Ticks a restore or a delete on the ticking device may take back.
    QSet<QPair<QString, int>> forgotten;
    QSet<QPair<QString, int>> unticked;
    int serial = 0;
    int failures = 0;

    SyncRoundOptions faulty;
    faulty.recordsPerSegment = 3;
    faulty.faultHook = [&](const char *, const QByteArray &, const QString &) {
        if (random.bounded(100) < 12) {
            ++failures;
            return false;
        }
        return true;
    };

    // The first rounds of all three at the same moment, on the empty folder.
    {
        std::vector<SyncOutcome> firsts(devices.size());
        std::vector<std::thread> threads;
        for (size_t i = 0; i < devices.size(); ++i)
            threads.emplace_back([&, i] { firsts[i] = devices[i]->round(server.url(), kPassphrase); });
        for (std::thread &thread : threads)
            thread.join();
        for (const SyncOutcome &first : firsts)
            EXPECT_TRUE(first.ok) << first.error.toStdString();
    }

    int damaged = 0;
    int rejoined = 0;
    int restored = 0;
    QTemporaryDir backups;
    ASSERT_TRUE(backups.isValid());
    Backup backup;
    backup.file = backups.filePath(QStringLiteral("backup.db"));
    const auto roundOf = [&](int index, const SyncRoundOptions &options) {
        const SyncOutcome outcome = devices[index]->round(server.url(), kPassphrase, options);
        if (outcome.rejoinNeeded) {
            backup.awaitingRejoin.remove(index);
            rejoin(*devices[index]);
            ++rejoined;
        }
        return outcome;
    };

    for (int step = 0; step < 250; ++step) {
        const int index = random.bounded(3);
        Device &device = *devices[index];
        const int action = random.bounded(100);
        const QStringList plans = device.planIds();
        if (action < 2) {
            // Not the folder of a restored copy waiting to rejoin: it rejoins under a new id, and
            // what the server loses of its old id is sent again by nobody.
            const int owner = random.bounded(3);
            const bool cut = random.bounded(2) == 0;
            if (backup.awaitingRejoin.contains(owner))
                continue;
            damageSegment(server, devices[owner]->deviceId(), random, cut);
            ++damaged;
            continue;
        }
        if (action < 4) {
            if (restoreStep(
                    devices, index, backup, random, [&](int which) { roundOf(which, {}); }, replaced, forgotten))
                ++restored;
            continue;
        }
        // The merge's hard cases, now and then.
        if (random.bounded(100) < 10) {
            const int special = random.bounded(3);
            if (special == 0)
                untickStep(device, random, unticked);
            else if (special == 1)
                deleteAgainstEditStep(devices, random, serial, ticks, forgotten);
            else
                moveLoopStep(devices, random);
            continue;
        }
        if (action < 35) {
            const QString day = QStringLiteral("2026-12-0%1").arg(1 + random.bounded(3));
            const int item = 1 + random.bounded(2);
            const QString key = day + QLatin1Char('|') + QString::number(item);
            const QString old = device.diary(day, item);
            const QString text = QStringLiteral("文本%1").arg(++serial);
            if (!old.isEmpty())
                replaced.insert(old);
            device.setDiary(day, item, text);
            typed.append({key, text});
            if (backup.device == index)
                backup.texts.insert(text);
        } else if (action < 50) {
            const int parent =
                plans.isEmpty() || random.bounded(3) == 0 ? 0 : plans.at(random.bounded(plans.size())).toInt();
            device.addPlan(QStringLiteral("计划%1").arg(++serial), parent, parent == 0 ? 1 : 5);
        } else if (action < 58 && plans.size() >= 2) {
            const int plan = plans.at(random.bounded(plans.size())).toInt();
            const int target = plans.at(random.bounded(plans.size())).toInt();
            const QString planPath = device.pathOf(plan);
            const QString targetPath = device.pathOf(target);
            if (target != plan && !targetPath.startsWith(planPath + QLatin1Char('-')) &&
                device.scalar(QStringLiteral("select targettypeid from tb_plan where planid=?"), {target}) !=
                    QStringLiteral("100") &&
                device.scalar(QStringLiteral("select targettypeid from tb_plan where planid=?"), {plan}) !=
                    QStringLiteral("100"))
                device.movePlan(plan, target);
        } else if (action < 63 && !plans.isEmpty()) {
            deleteOn(device, plans.at(random.bounded(plans.size())).toInt(), ticks, forgotten);
        } else if (action < 68) {
            device.addHabit(QStringLiteral("习惯%1").arg(++serial), QDate(2026, 12, 1));
        } else if (action < 78) {
            const QString habit = anyOf(
                device, QStringLiteral("select planid from tb_plan where targettypeid=100 order by planid"), random);
            if (!habit.isEmpty()) {
                const int day = 1 + random.bounded(31);
                device.tickHabit(habit.toInt(), day);
                const QPair<QString, int> tick{uidOf(device, habit.toInt()), day};
                ticks.append({&device, tick.first, tick.second});
                if (backup.device == index)
                    backup.ticks.insert(tick);
            }
        } else {
            roundOf(index, faulty); // may fail: that is the point
        }
    }

    // The network heals: rounds until a whole pass moves nothing and every round goes through
    // (a lost segment fails its receivers' rounds until its owner has sent it again).
    bool quiet = false;
    QString lastError;
    for (int pass = 0; pass < 10 && !quiet; ++pass) {
        quiet = true;
        for (size_t i = 0; i < devices.size(); ++i) {
            const SyncOutcome outcome = roundOf(static_cast<int>(i), {});
            if (!outcome.ok)
                lastError = outcome.error;
            if (!outcome.ok || outcome.uploaded > 0 || outcome.applied > 0 || outcome.resent > 0)
                quiet = false;
        }
    }
    EXPECT_TRUE(quiet) << lastError.toStdString();
    // The run did what it claims: failures were injected and there is data to compare.
    EXPECT_GT(failures, 0);
    const QStringList reference = devices[0]->dump();
    EXPECT_GT(reference.filter(QRegularExpression(QStringLiteral("^diary "))).size(), 2);
    std::cout << WebDavServer::nameOf(kind) << " seed " << seed << ": " << typed.size() << " texts typed, " << failures
              << " failures injected, " << damaged << " segments lost or cut, " << restored << " restores, " << rejoined
              << " rejoins, " << reference.filter(QRegularExpression(QStringLiteral("^plan "))).size()
              << " plans at the end, " << devices[0]->lostTexts().size() << " conflicts kept on the first device\n";

    for (size_t i = 1; i < devices.size(); ++i) {
        const QStringList other = devices[i]->dump();
        EXPECT_TRUE(other == reference) << "device " << i;
        if (other != reference) {
            for (const QString &line : reference)
                if (!other.contains(line))
                    ADD_FAILURE() << "only on device 0: " << line.toStdString();
            for (const QString &line : other)
                if (!reference.contains(line)) {
                    ADD_FAILURE() << "only on device " << i << ": " << line.toStdString();
                    const QString uid = line.section(QLatin1Char(' '), 1).section(QLatin1Char('|'), 0, 0);
                    for (auto &d : devices)
                        for (const QStringList &row :
                             d->rows(QStringLiteral("select * from tb_syncrow where rowkey=?"), {uid}))
                            std::cout << "  its version on " << d->deviceId().toStdString() << " "
                                      << row.join(u' ').toStdString() << "\n";
                    for (auto &d : devices)
                        for (const QStringList &row :
                             d->rows(QStringLiteral("select parentuid from tb_syncorphan where uid=?"), {uid}))
                            std::cout << "  waiting on " << d->deviceId().toStdString() << " for "
                                      << row.join(u' ').toStdString() << "\n";
                    for (auto &d : devices)
                        for (const QStringList &row :
                             d->rows(QStringLiteral("select days, stamps from tb_synchabit where uid=?"), {uid}))
                            std::cout << "  its days on " << d->deviceId().toStdString() << " "
                                      << row.join(u' ').toStdString() << "\n";
                }
        }
    }
    QSet<QString> kept;
    for (auto &device : devices)
        for (const QString &text : device->lostTexts())
            kept.insert(text);
    for (const QString &line : reference)
        kept.insert(line.section(QLatin1Char('|'), 2, 2));
    for (const Typed &entry : typed)
        if (!replaced.contains(entry.text)) {
            EXPECT_TRUE(kept.contains(entry.text))
                << "lost: " << entry.key.toStdString() << " " << entry.text.toStdString();
        }
    for (const auto &[device, uid, day] : ticks) {
        if (unticked.contains({uid, day}) || forgotten.contains({uid, day}))
            continue;
        const QString days = devices[0]->scalar(QStringLiteral("select method from tb_plan where uid=?"), {uid});
        if (!days.isEmpty()) {
            EXPECT_EQ(days.at(day - 1), QLatin1Char('1')) << "habit " << uid.toStdString() << " day " << day;
            if (days.at(day - 1) != QLatin1Char('1'))
                for (auto &d : devices)
                    for (const QStringList &row :
                         d->rows(QStringLiteral("select h.stamps, r.hlc, r.device, r.prev from tb_synchabit h join "
                                                "tb_syncrow r on r.tbl='plan' and r.rowkey=h.uid where h.uid=?"),
                                 {uid}))
                        std::cout << "  on " << d->deviceId().toStdString() << ": " << row.join(u' ').toStdString()
                                  << "\n";
        }
    }
    for (auto &device : devices)
        EXPECT_TRUE(device->badPaths().isEmpty()) << device->badPaths().join(QLatin1Char('\n')).toStdString();
    // The ids stay unique (a path per plan).
    EXPECT_EQ(devices[0]->scalar(QStringLiteral("select count(distinct path) = count(*) from tb_plan")),
              QStringLiteral("1"));
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncPropertyTest,
                         ::testing::Combine(::testing::Values(WebDavServer::Kind::Rclone, WebDavServer::Kind::Apache),
                                            ::testing::Range(1u, 13u)),
                         [](const ::testing::TestParamInfo<std::tuple<WebDavServer::Kind, quint32>> &info) {
                             return std::string(WebDavServer::nameOf(std::get<0>(info.param))) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace
