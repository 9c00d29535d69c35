// Sync rounds between program folders through a real WebDAV server on 127.0.0.1.
#include "sync_devices.h"
#include "webdav_server.h"

#include "common/settings.h"
#include "goals/goal_model.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

const QString kPassphrase = QStringLiteral("我们两台电脑的同步口令");

// Every round test runs against rclone and against Apache's mod_dav.
class SyncRoundTest : public ::testing::TestWithParam<WebDavServer::Kind>
{
protected:
    // A fatal failure in SetUp skips the test body, so no test runs its rounds against a server
    // that did not come up.
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // A fatal failure inside this helper returns only from the helper, not from the calling test
    // body, which goes on to its next statement.
    void sync(Device &device)
    {
        // Both devices use the same server URL and kPassphrase, so every round in the suite reads
        // and writes one shared store under one key.
        const SyncOutcome outcome = device.round(server.url(), kPassphrase);
        ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    }
    // Each device in turn, twice, so that everybody has heard everything.
    void syncAll(std::initializer_list<Device *> devices)
    {
        // One pass is not enough for the device listed first. With {a, b}, pass one has a upload
        // and then b upload and take a's changes. Only in pass two does a fetch b's segment.
        for (int pass = 0; pass < 2; ++pass)
            for (Device *device : devices)
                sync(*device);
    }

    // Each test instance builds its own server of the kind the suite is instantiated with.
    WebDavServer server{GetParam()};
    // The two devices start one minute apart (09:30 and 09:31). This keeps their clock stamps
    // distinct even before a test advances one of them.
    Device a{QDateTime(QDate(2026, 12, 13), QTime(9, 30))};
    Device b{QDateTime(QDate(2026, 12, 13), QTime(9, 31))};
};

TEST_P(SyncRoundTest, TwoDevicesConvergeOnDiaryPlansHabitsAndParameters)
{
    a.setDiary(QStringLiteral("2026-12-12"), 1, QStringLiteral("家里写的晨间日记"));
    // The second argument is the parent id (0 for a top-level plan). The returned id becomes the
    // parent of the next plan.
    const int goal = a.addPlan(QStringLiteral("学会游泳"), 0, 1);
    a.addPlan(QStringLiteral("每周游两次"), goal, 8);
    a.setParameter(QStringLiteral("06"), QStringLiteral("3"));
    a.setParameter(QStringLiteral("03"), QStringLiteral("1")); // this computer's own: stays here
    b.setDiary(QStringLiteral("2026-12-13"), 4, QStringLiteral("公司里写的周计划"));
    const int habit = b.addHabit(QStringLiteral("早起"), QDate(2026, 12, 1));
    // Device b's habit and ticked day must arrive on a. Device a's plans and diary must arrive on
    // b.
    b.tickHabit(habit, 13);
    // Before its first round a computer keeps no journal: that round reads the tables.
    EXPECT_EQ(a.scalar(QStringLiteral("select count(*) from tb_syncjournal")), QStringLiteral("0"));

    syncAll({&a, &b});

    // dumpDifference lists the rows in which the two databases differ. An empty joined string
    // means they match.
    EXPECT_EQ(dumpDifference(a, b).join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_EQ(b.diary(QStringLiteral("2026-12-12"), 1), QStringLiteral("家里写的晨间日记"));
    EXPECT_EQ(a.diary(QStringLiteral("2026-12-13"), 4), QStringLiteral("公司里写的周计划"));
    EXPECT_EQ(b.scalar(QStringLiteral("select val from tb_sys where code='06'")), QStringLiteral("3"));
    // The parameter set only on a stays local: b keeps its own "0" rather than a's "1".
    EXPECT_EQ(b.scalar(QStringLiteral("select val from tb_sys where code='03'")), QStringLiteral("0"));
    // The expected path is built from the ids as b knows them, so the check holds even if a round
    // renumbered the plans on arrival.
    const int goalThere = b.planIdNamed(QStringLiteral("学会游泳"));
    EXPECT_EQ(b.pathOf(b.planIdNamed(QStringLiteral("每周游两次"))),
              QStringLiteral("0-%1-%2").arg(goals::pathSegment(goalThere),
                                            goals::pathSegment(b.planIdNamed(QStringLiteral("每周游两次")))));
    // After convergence a has an empty journal (checked below). Its quiet round is therefore
    // expected to upload 0 and apply 0.
    EXPECT_TRUE(a.badPaths().isEmpty()) << a.badPaths().join(QLatin1Char('\n')).toStdString();
    // Changes that came from the other device are not sent back as this device's own.
    EXPECT_EQ(a.scalar(QStringLiteral("select count(*) from tb_syncjournal")), QStringLiteral("0"));
    // The expected path is built from the ids as b knows them, so the check holds even if a round
    // renumbered the plans on arrival.
    const SyncOutcome quiet = a.round(server.url(), kPassphrase);
    EXPECT_TRUE(quiet.ok);
    EXPECT_EQ(quiet.uploaded, 0);
    EXPECT_EQ(quiet.applied, 0);
}

TEST_P(SyncRoundTest, TheServerHoldsNoReadableByte)
{
    const QStringList secrets{QStringLiteral("今天和小王吵架了，很后悔"), QStringLiteral("存款目标五十万"),
                              QStringLiteral("戒烟")};
    a.setDiary(QStringLiteral("2026-12-12"), 2, secrets.at(0));
    a.addPlan(secrets.at(1), 0, 1);
    b.addHabit(secrets.at(2), QDate(2026, 12, 1));
    syncAll({&a, &b});
    ASSERT_EQ(b.diary(QStringLiteral("2026-12-12"), 2), secrets.at(0));

    // Every file under the server root is read in full, including subfolders. This covers the key
    // file and each device's segments.
    int files = 0;
    QDirIterator it(server.root(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ++files;
        for (const QString &secret : secrets) {
            EXPECT_FALSE(bytes.contains(secret.toUtf8())) << it.filePath().toStdString();
            // Base64 is checked as well as raw UTF-8, so a merely encoded copy of a secret would
            // also fail the test.
            EXPECT_FALSE(bytes.contains(secret.toUtf8().toBase64())) << it.filePath().toStdString();
        }
        // These words also appear in the database's own SQL and data: a table fragment, a column
        // name and the diary date. None may show up in plain form.
        for (const QByteArray &word : {QByteArray("planname"), QByteArray("cjrj"), QByteArray("2026-12-12")})
            EXPECT_FALSE(bytes.contains(word)) << it.filePath().toStdString();
    }
    EXPECT_GE(files, 3); // the key file and a segment of each device
}

TEST_P(SyncRoundTest, BothSidesChangedTheSameItemTheLaterWinsAndTheOtherIsKept)
{
    a.setDiary(QStringLiteral("2026-12-12"), 1, QStringLiteral("原来的"));
    a.setParameter(QStringLiteral("21"), QStringLiteral("share-a0"));
    // The first exchange gives both devices the same base row, so the later edits are concurrent
    // changes to one item.
    syncAll({&a, &b});

    struct Edit {
        Device *device;
        QString text;
    };
    // b writes later by its clock; both write before they meet again.
    a.setDiary(QStringLiteral("2026-12-12"), 1, QStringLiteral("家里改的"));
    a.setParameter(QStringLiteral("21"), QStringLiteral("share-a"));
    // Device b's clock moves 600 s past its 09:31 start, to about 09:41. Device a is still near
    // 09:30, so b's stamps are the later ones and b's text and parameter win on both sides.
    b.clock.advanceSeconds(600);
    b.setDiary(QStringLiteral("2026-12-12"), 1, QStringLiteral("公司改的"));
    b.setParameter(QStringLiteral("21"), QStringLiteral("share-b"));
    syncAll({&a, &b});

    EXPECT_EQ(dumpDifference(a, b).join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_EQ(a.diary(QStringLiteral("2026-12-12"), 1), QStringLiteral("公司改的"));
    EXPECT_EQ(a.scalar(QStringLiteral("select val from tb_sys where code='21'")), QStringLiteral("share-b"));
    // The losing texts are not dropped: a keeps its own overwritten diary text and parameter value
    // in its conflict list.
    EXPECT_TRUE(a.lostTexts().contains(QStringLiteral("家里改的"))) << a.lostTexts().join(u',').toStdString();
    EXPECT_TRUE(a.lostTexts().contains(QStringLiteral("share-a")));
    // An edit made after seeing the other's text is no conflict.
    const int before = b.lostTexts().size();
    // Device b now writes after having received everything, so its stamp is ahead of all it has
    // seen. This edit replaces the earlier winner without making a new conflict.
    b.setDiary(QStringLiteral("2026-12-12"), 1, QStringLiteral("看过之后再改"));
    syncAll({&a, &b});
    EXPECT_EQ(a.diary(QStringLiteral("2026-12-12"), 1), QStringLiteral("看过之后再改"));
    // Device a still holds just the two losses from the concurrent edits. Device b's list has not
    // grown.
    EXPECT_EQ(a.lostTexts().size(), 2) << a.lostTexts().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(b.lostTexts().size(), before);
}

TEST_P(SyncRoundTest, ThePlanIdOfTheSmallerDeviceStaysAndTheOtherIsRenumberedWithItsSubtree)
{
    // Make sure both devices are known to the server, so that the ids can be ordered.
    sync(a);
    sync(b);
    // The ids are compared as strings, so "smaller" means lexicographic order.
    Device &small = a.deviceId() < b.deviceId() ? a : b;
    Device &large = a.deviceId() < b.deviceId() ? b : a;
    const int smallGoal = small.addPlan(QStringLiteral("小设备的目标"), 0, 1);
    small.addPlan(QStringLiteral("小设备的年计划"), smallGoal, 5);
    const int largeGoal = large.addPlan(QStringLiteral("大设备的目标"), 0, 1);
    const int largeYear = large.addPlan(QStringLiteral("大设备的年计划"), largeGoal, 5);
    large.addPlan(QStringLiteral("大设备的月计划"), largeYear, 7);
    // Both devices number their plans from the same empty start, so the first plan on each gets
    // the same id.
    ASSERT_EQ(smallGoal, largeGoal); // the same id made on both

    // The larger device goes first, so the clash is resolved whichever side meets the other's
    // plans first.
    syncAll({&large, &small});

    EXPECT_EQ(dumpDifference(small, large).join(QLatin1Char('\n')).toStdString(), "");
    for (Device *device : {&small, &large}) {
        EXPECT_EQ(device->planIdNamed(QStringLiteral("小设备的目标")), smallGoal);
        const int renumbered = device->planIdNamed(QStringLiteral("大设备的目标"));
        EXPECT_NE(renumbered, smallGoal);
        const int year = device->planIdNamed(QStringLiteral("大设备的年计划"));
        const int month = device->planIdNamed(QStringLiteral("大设备的月计划"));
        // Two plans come from the small device and three from the large one: five on each side,
        // none merged or lost.
        EXPECT_EQ(device->planIds().size(), 5);
        // The month plan's path must name the new id of its renumbered goal. This shows the whole
        // subtree was rewritten, not only the goal row.
        EXPECT_EQ(device->pathOf(month),
                  QStringLiteral("0-%1-%2-%3")
                      .arg(goals::pathSegment(renumbered), goals::pathSegment(year), goals::pathSegment(month)));
        EXPECT_TRUE(device->badPaths().isEmpty()) << device->badPaths().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_P(SyncRoundTest, AHabitKeepsTheDaysDoneOnEitherSide)
{
    const int habit = a.addHabit(QStringLiteral("跑步"), QDate(2026, 12, 1));
    syncAll({&a, &b});
    a.tickHabit(habit, 1);
    a.tickHabit(habit, 31);
    // Although b's tick is about ten minutes later, a's two ticks survive. Days are merged from
    // both sides, not taken from the later writer.
    b.clock.advanceSeconds(600);
    b.tickHabit(habit, 2);
    syncAll({&a, &b});

    QString expected(93, QLatin1Char('0'));
    // Day n of the habit is character n-1. Ticks on days 1, 31 and 2 set positions 0, 30 and 1 to
    // '1'.
    expected[0] = expected[1] = expected[30] = QLatin1Char('1');
    EXPECT_EQ(a.habitDays(habit), expected);
    EXPECT_EQ(b.habitDays(habit), expected);
}

TEST_P(SyncRoundTest, AWrongPassphraseChangesNothingAndSaysSo)
{
    a.setDiary(QStringLiteral("2026-12-12"), 1, QStringLiteral("A 的日记"));
    sync(a);
    b.setDiary(QStringLiteral("2026-12-12"), 1, QStringLiteral("B 的日记"));
    b.addPlan(QStringLiteral("B 的目标"), 0, 1);
    // Snapshots of b's data, its journal size and the server's file list. Each must be unchanged
    // after the refused round.
    const QStringList before = b.dump();
    const QString journal = b.scalar(QStringLiteral("select count(*) from tb_syncjournal"));
    QStringList serverBefore;
    QDirIterator files(server.root(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        serverBefore.append(files.next());

    // The round uses a passphrase other than kPassphrase, so the server's key file does not open.
    const SyncOutcome outcome = b.round(server.url(), QStringLiteral("猜错的口令"));

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, QStringLiteral("同步口令不对，本机数据没有改动"));
    EXPECT_EQ(b.dump(), before);
    EXPECT_EQ(b.scalar(QStringLiteral("select count(*) from tb_syncjournal")), journal);
    // Nothing may be left staged either: the pending table is empty after the refusal.
    EXPECT_EQ(b.scalar(QStringLiteral("select count(*) from tb_syncpending")), QStringLiteral("0"));
    QStringList serverAfter;
    QDirIterator after(server.root(), QDir::Files, QDirIterator::Subdirectories);
    while (after.hasNext())
        serverAfter.append(after.next());
    // Only the file paths are compared, in iteration order, not the file contents.
    EXPECT_EQ(serverAfter, serverBefore);
    // With the right one it goes through and nothing typed is lost.
    sync(b);
    sync(a);
    EXPECT_EQ(dumpDifference(a, b).join(QLatin1Char('\n')).toStdString(), "");
}

TEST_P(SyncRoundTest, ADatabaseOlderThanItsOwnSegmentsStopsBeforeOverwritingOne)
{
    a.setDiary(QStringLiteral("2026-12-12"), 1, QStringLiteral("第一段里的日记"));
    sync(a);
    // This is the device's first segment, sequence 1. Its bytes are kept so they can be compared
    // after the refused round.
    QFile first(server.root() + QStringLiteral("/vintrel/") + a.deviceId() + QStringLiteral("/1.seg"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray sent = first.readAll();
    first.close();
    // As a copy of the database restored from before that round knows it.
    a.exec(QStringLiteral("update tb_syncstate set val='1' where key='nextseq'"));
    a.setDiary(QStringLiteral("2026-12-12"), 2, QStringLiteral("恢复以后写的"));

    const SyncOutcome refused = a.round(server.url(), kPassphrase);
    EXPECT_FALSE(refused.ok);
    // The round must stop with a message about a backup restore, and the first segment file must
    // still hold the bytes read earlier.
    EXPECT_TRUE(refused.error.contains(QStringLiteral("从备份恢复"))) << refused.error.toStdString();
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), sent);
    sync(b);
    // Device b can still read segment 1, so the refused round left the other devices' view intact.
    EXPECT_EQ(b.diary(QStringLiteral("2026-12-12"), 1), QStringLiteral("第一段里的日记"));
}

TEST_P(SyncRoundTest, AServerThatGoesAwayMidwayLosesNothing)
{
    for (int day = 1; day <= 30; ++day)
        a.setDiary(QStringLiteral("2026-11-%1").arg(day, 2, 10, QLatin1Char('0')), 1,
                   QStringLiteral("第%1天").arg(day));
    SyncRoundOptions small;
    // Thirty diary days make the round write several segment files.
    small.recordsPerSegment = 4; // several segments, so the server can vanish between them
    int puts = 0;
    // The hook sees each request's stage, method and path. It stops the server just before the
    // fourth PUT is sent. It always returns true, so it only observes and never blocks a request
    // itself.
    small.faultHook = [&](const char *stage, const QByteArray &method, const QString &) {
        if (qstrcmp(stage, "before") == 0 && method == "PUT" && ++puts == 4)
            server.stop();
        return true;
    };
    const SyncOutcome broken = a.round(server.url(), kPassphrase, small);
    EXPECT_FALSE(broken.ok);
    EXPECT_TRUE(broken.error.startsWith(QStringLiteral("连不上同步服务器"))) << broken.error.toStdString();
    // The failed round reports nothing uploaded.
    EXPECT_EQ(broken.uploaded, 0);

    ASSERT_TRUE(server.start());
    // After a restart the usual rounds must still deliver all thirty days, the last one included.
    syncAll({&a, &b});
    EXPECT_EQ(dumpDifference(a, b).join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_EQ(b.diary(QStringLiteral("2026-11-30"), 1), QStringLiteral("第30天"));
}

// The end of the program sets the cancel flag: the round stops before its next segment, keeps
// what it applied, and the next round goes on from there.
TEST_P(SyncRoundTest, AnEndingProgramStopsTheRoundBetweenSegmentsAndTheNextGoesOn)
{
    for (int day = 1; day <= 12; ++day)
        a.setDiary(QStringLiteral("2026-11-%1").arg(day, 2, 10, QLatin1Char('0')), 1,
                   QStringLiteral("第%1天").arg(day));
    SyncRoundOptions small;
    small.recordsPerSegment = 4;
    const SyncOutcome sent = a.round(server.url(), kPassphrase, small);
    ASSERT_TRUE(sent.ok) << sent.error.toStdString();
    // Twelve days at four records a segment give at least three segments. Device b then has more
    // than one segment to fetch.
    ASSERT_GE(sent.uploaded, 3);

    SyncRoundOptions ending;
    ending.http.cancel = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared between the options and the hook, so setting it from the hook is seen by
    // the running round.
    const std::shared_ptr<std::atomic<bool>> flag = ending.http.cancel;
    ending.faultHook = [flag](const char *stage, const QByteArray &method, const QString &path) {
        // The user quits while the first segment is on its way in.
        if (qstrcmp(stage, "after") == 0 && method == "GET" && path.endsWith(QStringLiteral(".seg")))
            flag->store(true);
        return true;
    };
    const SyncOutcome stopped = b.round(server.url(), kPassphrase, ending);
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.error, QStringLiteral("cancelled"));
    // Device b records that it applied a's sequence 1 only. That is where the next round starts.
    EXPECT_EQ(b.scalar(QStringLiteral("select lastseq from tb_syncpeer where device=?"), {a.deviceId()}),
              QStringLiteral("1"));
    // The two databases still differ, which shows the round really stopped early.
    EXPECT_NE(dumpDifference(a, b), QStringList());

    syncAll({&a, &b});
    EXPECT_EQ(dumpDifference(a, b).join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_EQ(b.diary(QStringLiteral("2026-11-12"), 1), QStringLiteral("第12天"));
}

TEST_P(SyncRoundTest, AskedWithAUserAndPasswordTheServerLetsTheRoundIn)
{
    WebDavServer guarded(GetParam(), QStringLiteral("alice"), QStringLiteral("秘密 pass"));
    ASSERT_TRUE(guarded.start());
    // The settings carry the URL and passphrase but no user or password yet.
    SyncSettings settings = testSettings(guarded.url(), kPassphrase);
    const QString database = a.folder.databasePath();
    const DatabaseKey key(ProgramFolder::shippedKey());
    // The round is built directly on a's database with the key the folder ships with, and run
    // once.
    const SyncOutcome refused = SyncRound(database, key, settings, a.clock).run();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, QStringLiteral("服务器拒绝登录，请检查用户名和密码"));
    settings.user = QStringLiteral("alice");
    settings.password = QStringLiteral("秘密 pass");
    // The same round, now with the server's user and password, is let in.
    const SyncOutcome admitted = SyncRound(database, key, settings, a.clock).run();
    EXPECT_TRUE(admitted.ok) << admitted.error.toStdString();
}

TEST_P(SyncRoundTest, SettingsAreWrittenForTheOwnerOnly)
{
    SyncSettings settings = testSettings(server.url(), kPassphrase);
    settings.user = QStringLiteral("u");
    settings.password = QStringLiteral("p");
    ASSERT_TRUE(SyncSettings::save(a.folder.path(), settings));
    const QFileInfo ini(a.folder.filePath(QStringLiteral("vintrel.ini")));
    // All group and other read and write bits must be clear, because the file holds the password
    // and the passphrase.
    EXPECT_EQ(ini.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    const SyncSettings read = SyncSettings::load(a.folder.path());
    // Reading back must return every value that was saved, the password included.
    EXPECT_EQ(read.url, server.url());
    EXPECT_EQ(read.passphrase, kPassphrase);
    EXPECT_EQ(read.password, QStringLiteral("p"));
    // The test folder's other keys stay.
    EXPECT_FALSE(Settings::load(a.folder.path())
                     .value(QStringLiteral("web/notice_url"))
                     .contains(QStringLiteral("vintrel.com")));
}

// Every test above runs once for each of the two server kinds.
INSTANTIATE_TEST_SUITE_P(Servers, SyncRoundTest,
                         ::testing::Values(WebDavServer::Kind::Rclone, WebDavServer::Kind::Apache),
                         [](const ::testing::TestParamInfo<WebDavServer::Kind> &info) {
                             // Test names carry the server's name, so a failure shows which server
                             // it came from.
                             return std::string(WebDavServer::nameOf(info.param));
                         });

} // namespace
