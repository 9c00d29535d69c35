// The sync folder as it really goes: two computers making it at the same moment, segments the
// server lost or cut off, a database copied to another computer or put back from a backup, a
// move to another folder, and the settings and messages a person meets while setting it up.
#include "sync_devices.h"
#include "webdav_server.h"

#include "support/local_http_server.h"
#include "sync/gui/sync_controller.h"
#include "sync/segment_crypto.h"
#include "sync/sync_membership.h"
#include "sync/sync_settings.h"
#include "sync/webdav_client.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>
#include <sodium.h>
#include <thread>

namespace {

const QString kPassphrase = QStringLiteral("书架第三层左边");
const QString kLongPassphrase = QStringLiteral("书架第三层左边的那本书");

class SyncMendTest : public ::testing::TestWithParam<WebDavServer::Kind>
{
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.errorLog().toStdString(); }

    void sync(Device &device, const QString &url = {})
    {
        const SyncOutcome outcome = device.round(url.isEmpty() ? server.url() : url, kLongPassphrase);
        ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    }
    // Through the server, which may keep its own picture of the folder (rclone caches listings).
    void loseSegment(Device &device, qint64 sequence)
    {
        WebDavClient dav(server.url(), {}, {});
        ASSERT_TRUE(dav.remove(device.deviceId() + QStringLiteral("/%1.seg").arg(sequence)).ok);
    }
    // As an upload cut off on its way leaves it.
    void cutSegment(Device &device, qint64 sequence)
    {
        WebDavClient dav(server.url(), {}, {});
        const QString path = device.deviceId() + QStringLiteral("/%1.seg").arg(sequence);
        const WebDavClient::Reply got = dav.get(path, WebDavClient::kMaxFileBytes);
        ASSERT_TRUE(got.ok);
        ASSERT_TRUE(dav.put(path, got.body.left(got.body.size() / 2)).ok);
    }
    QString segmentFile(Device &device, qint64 sequence)
    {
        return server.root() + QStringLiteral("/vintrel/") + device.deviceId() + QLatin1Char('/') +
               QString::number(sequence) + QStringLiteral(".seg");
    }
    // Three segments of a's: a day in each.
    void threeSegmentsOf(Device &device)
    {
        SyncRoundOptions small;
        small.recordsPerSegment = 1;
        for (int day = 1; day <= 3; ++day)
            device.setDiary(QStringLiteral("2026-11-0%1").arg(day), 1, QStringLiteral("十一月%1日").arg(day));
        const SyncOutcome sent = device.round(server.url(), kLongPassphrase, small);
        ASSERT_TRUE(sent.ok) << sent.error.toStdString();
        ASSERT_EQ(sent.uploaded, 3);
    }

    WebDavServer server{GetParam()};
    Device a{QDateTime(QDate(2026, 12, 13), QTime(9, 30))};
    Device b{QDateTime(QDate(2026, 12, 13), QTime(9, 31))};
};

// Both computers find the folder empty and make the key file at the same moment: one key file
// stays, and both seal under it.
TEST_P(SyncMendTest, TwoFirstRoundsAtOnceEndWithOneKeyForBoth)
{
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        Device one{QDateTime(QDate(2026, 12, 13), QTime(9, 30))};
        Device two{QDateTime(QDate(2026, 12, 13), QTime(9, 30))};
        one.setDiary(QStringLiteral("2026-12-12"), 1, QStringLiteral("一号的日记"));
        two.setDiary(QStringLiteral("2026-12-12"), 2, QStringLiteral("二号的日记"));
        const QString url = server.url() + QStringLiteral("-%1").arg(run);
        SyncOutcome first;
        SyncOutcome second;
        std::thread left([&] { first = one.round(url, kLongPassphrase); });
        std::thread right([&] { second = two.round(url, kLongPassphrase); });
        left.join();
        right.join();
        EXPECT_TRUE(first.ok) << first.error.toStdString() << server.errorLog().toStdString();
        EXPECT_TRUE(second.ok) << second.error.toStdString() << server.errorLog().toStdString();
        for (int pass = 0; pass < 2; ++pass)
            for (Device *device : {&one, &two}) {
                const SyncOutcome outcome = device->round(url, kLongPassphrase);
                EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
            }
        EXPECT_EQ(dumpDifference(one, two).join(QLatin1Char('\n')).toStdString(), "");
        EXPECT_EQ(one.diary(QStringLiteral("2026-12-12"), 2), QStringLiteral("二号的日记"));
        EXPECT_EQ(two.diary(QStringLiteral("2026-12-12"), 1), QStringLiteral("一号的日记"));
        // No draft of the loser is left beside the key file.
        const QStringList files = QDir(server.root() + QStringLiteral("/vintrel-%1").arg(run)).entryList(QDir::Files);
        EXPECT_EQ(files, QStringList{QStringLiteral("vintrel-sync.key")}) << files.join(u' ').toStdString();
    }
}

// What the server does with "If-None-Match: *" and with a rename that must not overwrite: rclone
// ignores the first, both keep to the second (which the key file is made with).
TEST_P(SyncMendTest, TheServerKeepsToARenameWithoutOverwrite)
{
    WebDavClient dav(server.url(), {}, {});
    ASSERT_TRUE(dav.makeFolder(QString()).ok);
    ASSERT_TRUE(dav.put(QStringLiteral("k"), "first", true).ok);
    const WebDavClient::Reply again = dav.put(QStringLiteral("k"), "second", true);
    if (GetParam() == WebDavServer::Kind::Apache)
        EXPECT_EQ(again.status, 412);
    else
        EXPECT_TRUE(again.ok) << "rclone now keeps to If-None-Match: the key file could be put with it";
    ASSERT_TRUE(dav.put(QStringLiteral("draft"), "third").ok);
    const WebDavClient::Reply moved = dav.move(QStringLiteral("draft"), QStringLiteral("k"), false);
    EXPECT_EQ(moved.status, 412);
    EXPECT_EQ(dav.get(QStringLiteral("k"), 100).body, GetParam() == WebDavServer::Kind::Apache ? "first" : "second");
}

TEST_P(SyncMendTest, ALostSegmentIsNamedAndItsOwnerSendsItAgain)
{
    threeSegmentsOf(a);
    loseSegment(a, 2);

    const SyncOutcome waiting = b.round(server.url(), kLongPassphrase);
    EXPECT_FALSE(waiting.ok);
    EXPECT_TRUE(waiting.error.contains(QStringLiteral("设备 %1 的第2段").arg(a.deviceId())))
        << waiting.error.toStdString();
    EXPECT_EQ(b.diary(QStringLiteral("2026-11-01"), 1), QStringLiteral("十一月1日"));
    EXPECT_TRUE(b.diary(QStringLiteral("2026-11-03"), 1).isEmpty());

    const SyncOutcome mended = a.round(server.url(), kLongPassphrase);
    ASSERT_TRUE(mended.ok) << mended.error.toStdString();
    EXPECT_EQ(mended.resent, 1);
    EXPECT_TRUE(QFile::exists(segmentFile(a, 2)));
    sync(b);
    EXPECT_EQ(dumpDifference(a, b).join(QLatin1Char('\n')).toStdString(), "");
}

// A segment cut off on the server (rclone keeps an interrupted upload as a short file) does not
// open: it holds back only its own device's later segments, and its owner sends it again.
TEST_P(SyncMendTest, ACutOffSegmentHoldsBackOnlyItsDeviceAndIsSentAgain)
{
    Device c{QDateTime(QDate(2026, 12, 13), QTime(9, 32))};
    c.setDiary(QStringLiteral("2026-12-01"), 3, QStringLiteral("第三台电脑的"));
    sync(c);
    threeSegmentsOf(a);
    // Sorted after a's folder or before it: c's segment is applied either way.
    cutSegment(a, 2);

    const SyncOutcome waiting = b.round(server.url(), kLongPassphrase);
    EXPECT_FALSE(waiting.ok);
    EXPECT_TRUE(waiting.error.contains(QStringLiteral("设备 %1 的第2段").arg(a.deviceId())))
        << waiting.error.toStdString();
    EXPECT_EQ(b.diary(QStringLiteral("2026-12-01"), 3), QStringLiteral("第三台电脑的"));
    EXPECT_EQ(b.diary(QStringLiteral("2026-11-01"), 1), QStringLiteral("十一月1日"));
    EXPECT_TRUE(b.diary(QStringLiteral("2026-11-02"), 1).isEmpty());

    const SyncOutcome mended = a.round(server.url(), kLongPassphrase);
    ASSERT_TRUE(mended.ok) << mended.error.toStdString();
    EXPECT_EQ(mended.resent, 1);
    sync(b);
    EXPECT_EQ(b.diary(QStringLiteral("2026-11-03"), 1), QStringLiteral("十一月3日"));
    sync(c);
    EXPECT_EQ(dumpDifference(a, b).join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_EQ(dumpDifference(b, c).join(QLatin1Char('\n')).toStdString(), "");
}

// A copy of a program folder (its database with the same device id) that goes on syncing: the
// round stops before it overwrites the twin's segment and asks for a rejoin; rejoined, the copy
// gets the twin's edits and the others get the copy's.
TEST_P(SyncMendTest, ACopiedDatabaseIsRecognisedAndRejoinsWithNothingLost)
{
    a.setDiary(QStringLiteral("2026-12-01"), 1, QStringLiteral("复制以前写的"));
    sync(a);
    Device copy(a, QDateTime(QDate(2026, 12, 13), QTime(11, 0)));
    ASSERT_EQ(copy.deviceId(), a.deviceId());
    a.setDiary(QStringLiteral("2026-12-02"), 1, QStringLiteral("原来那台后来写的"));
    sync(a);
    copy.setDiary(QStringLiteral("2026-12-03"), 1, QStringLiteral("复制的那台写的"));

    const SyncOutcome refused = copy.round(server.url(), kLongPassphrase);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.rejoinNeeded);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("重新加入同步"))) << refused.error.toStdString();
    {
        SyncMembership membership(copy.connection());
        ASSERT_TRUE(membership.open());
        const StoreResult<QString> why = membership.rejoinNeeded();
        ASSERT_TRUE(why);
        EXPECT_EQ(*why, refused.error);
        ASSERT_TRUE(membership.rejoin());
    }
    EXPECT_NE(copy.deviceId(), a.deviceId());
    sync(copy);
    sync(a);
    sync(b);
    sync(copy);
    EXPECT_EQ(copy.diary(QStringLiteral("2026-12-02"), 1), QStringLiteral("原来那台后来写的"));
    EXPECT_EQ(a.diary(QStringLiteral("2026-12-03"), 1), QStringLiteral("复制的那台写的"));
    EXPECT_EQ(dumpDifference(a, copy).join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_EQ(dumpDifference(a, b).join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_TRUE(a.lostTexts().isEmpty()) << a.lostTexts().join(u'|').toStdString();
}

// A plan deleted on a copy: the round that packed the delete was refused, and the segment with it
// is dropped at the rejoin. The rejoined copy tells the delete again, so every device loses the
// plan (and keeps the plans it did not delete).
TEST_P(SyncMendTest, ADeleteOnACopyReachesTheOthersAfterItsRejoin)
{
    const int kept = a.addPlan(QStringLiteral("留下的目标"), 0, 1);
    const int goal = a.addPlan(QStringLiteral("复制的那台删掉的目标"), 0, 1);
    a.addPlan(QStringLiteral("它下面的计划"), goal, 5);
    sync(a);
    sync(b);
    Device copy(a, QDateTime(QDate(2026, 12, 13), QTime(11, 0)));
    a.setDiary(QStringLiteral("2026-12-02"), 1, QStringLiteral("原来那台后来写的"));
    sync(a);
    copy.deletePlan(goal);

    const SyncOutcome refused = copy.round(server.url(), kLongPassphrase);
    ASSERT_TRUE(refused.rejoinNeeded) << refused.error.toStdString();
    {
        SyncMembership membership(copy.connection());
        ASSERT_TRUE(membership.open());
        ASSERT_TRUE(membership.rejoin());
    }
    sync(copy);
    sync(copy);
    sync(a);
    sync(b);
    for (Device *device : {&a, &b, &copy}) {
        EXPECT_EQ(device->planIdNamed(QStringLiteral("复制的那台删掉的目标")), 0);
        EXPECT_EQ(device->planIdNamed(QStringLiteral("它下面的计划")), 0);
        EXPECT_EQ(device->planIdNamed(QStringLiteral("留下的目标")), kept);
    }
    EXPECT_EQ(dumpDifference(a, copy).join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_EQ(dumpDifference(a, b).join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_TRUE(a.lostTexts().isEmpty()) << a.lostTexts().join(u'|').toStdString();
    EXPECT_TRUE(b.lostTexts().isEmpty()) << b.lostTexts().join(u'|').toStdString();
}

// A database put back from a backup with nothing new to send: its own folder on the server is
// ahead of it, and that alone is recognised.
TEST_P(SyncMendTest, ARestoredBackupWithNothingToSendIsRecognisedByItsFolder)
{
    a.setDiary(QStringLiteral("2026-12-01"), 1, QStringLiteral("备份里就有的"));
    sync(a);
    QTemporaryDir backups;
    const QString backup = backups.filePath(QStringLiteral("backup.db"));
    a.copyDatabaseTo(backup);
    a.setDiary(QStringLiteral("2026-12-02"), 1, QStringLiteral("备份以后写的"));
    sync(a);
    a.restoreDatabase(backup);

    const SyncOutcome refused = a.round(server.url(), kLongPassphrase);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.rejoinNeeded) << refused.error.toStdString();
    {
        SyncMembership membership(a.connection());
        ASSERT_TRUE(membership.open());
        ASSERT_TRUE(membership.rejoin());
    }
    sync(a);
    EXPECT_EQ(a.diary(QStringLiteral("2026-12-02"), 1), QStringLiteral("备份以后写的"));
    sync(b);
    EXPECT_EQ(dumpDifference(a, b).join(QLatin1Char('\n')).toStdString(), "");
}

// Another folder (another address, another passphrase): everything goes there from the tables,
// including the edits still waiting to be sent, sealed under the new folder's key.
TEST_P(SyncMendTest, AnotherFolderStartsAfreshWithEverythingAndThePendingEdits)
{
    a.setDiary(QStringLiteral("2026-12-01"), 1, QStringLiteral("旧文件夹里的"));
    const int goal = a.addPlan(QStringLiteral("旧文件夹里的目标"), 0, 1);
    sync(a);
    sync(b);
    const QString oldId = a.deviceId();
    a.deletePlan(goal);
    // Waiting here when the folder changes: an edit and a deletion.
    a.setDiary(QStringLiteral("2026-12-02"), 1, QStringLiteral("换文件夹时还没发的"));
    const QString newUrl = server.url() + QStringLiteral("-新的 文件夹");
    const SyncOutcome moved = a.round(newUrl, QStringLiteral("另一个文件夹用的同步口令"));
    ASSERT_TRUE(moved.ok) << moved.error.toStdString();
    // b follows, with the goal it still has.
    const SyncOutcome followed = b.round(newUrl, QStringLiteral("另一个文件夹用的同步口令"));
    ASSERT_TRUE(followed.ok) << followed.error.toStdString();
    ASSERT_TRUE(a.round(newUrl, QStringLiteral("另一个文件夹用的同步口令")).ok);
    EXPECT_EQ(b.diary(QStringLiteral("2026-12-02"), 1), QStringLiteral("换文件夹时还没发的"));
    EXPECT_EQ(b.planIdNamed(QStringLiteral("旧文件夹里的目标")), 0);
    EXPECT_EQ(dumpDifference(a, b).join(QLatin1Char('\n')).toStdString(), "");
    // The address was taken as typed: a space and Chinese letters name the folder on the server.
    EXPECT_TRUE(QDir(server.root() + QStringLiteral("/vintrel-新的 文件夹")).exists());
    // There a is a computer of its own; the old folder keeps what it had.
    EXPECT_NE(a.deviceId(), oldId);
    EXPECT_TRUE(QFile::exists(server.root() + QStringLiteral("/vintrel/") + oldId + QStringLiteral("/1.seg")));
    EXPECT_FALSE(QFile::exists(server.root() + QStringLiteral("/vintrel/") + oldId + QStringLiteral("/2.seg")));
}

TEST_P(SyncMendTest, ARoundTellsHowFarItIs)
{
    for (int day = 1; day <= 6; ++day)
        a.setDiary(QStringLiteral("2026-11-0%1").arg(day), 1, QStringLiteral("第%1天").arg(day));
    SyncRoundOptions options;
    options.recordsPerSegment = 2;
    QStringList lines;
    options.progress = [&lines](const QString &line) { lines.append(line); };
    ASSERT_TRUE(a.round(server.url(), kLongPassphrase, options).ok);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("已发送 1/3 段"), QStringLiteral("已发送 2/3 段"),
                                  QStringLiteral("已发送 3/3 段")}));
    lines.clear();
    ASSERT_TRUE(b.round(server.url(), kLongPassphrase, options).ok);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("已接收 1/3 段"), QStringLiteral("已接收 2/3 段"),
                                  QStringLiteral("已接收 3/3 段")}));
}

TEST_P(SyncMendTest, ANewFolderTakesNoShortPassphrase)
{
    const SyncOutcome refused = a.round(server.url(), kPassphrase);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, QStringLiteral("同步口令至少要10个字，请在 选项→同步 里换一个更长的"));
    EXPECT_FALSE(QDir(server.root() + QStringLiteral("/vintrel")).exists() &&
                 QFile::exists(server.root() + QStringLiteral("/vintrel/vintrel-sync.key")));
    sync(a);
}

INSTANTIATE_TEST_SUITE_P(Servers, SyncMendTest,
                         ::testing::Values(WebDavServer::Kind::Rclone, WebDavServer::Kind::Apache),
                         [](const ::testing::TestParamInfo<WebDavServer::Kind> &info) {
                             return std::string(WebDavServer::nameOf(info.param));
                         });

// The settings as a person writes them into vintrel.ini by hand.
TEST(SyncSettingsFile, ValuesAreReadAsTheyStand)
{
    ProgramFolder folder;
    QFile ini(folder.filePath(QStringLiteral("vintrel.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[web]\nnotice_url=http://127.0.0.1:9/\n"
              "[sync]\n"
              "url = https://dav.example.org/remote.php/dav/files/小王/my vintrel\n"
              "user=wang,xiao\n"
              "password=\"quoted, with \\\"escapes\\\"\"\n"
              "passphrase=red,green,blue\n"
              "ca_file=certs/ca.pem\n"
              "[other]\npassphrase=not this one\n");
    ini.close();
    const SyncSettings read = SyncSettings::load(folder.path());
    EXPECT_EQ(read.url, QStringLiteral("https://dav.example.org/remote.php/dav/files/小王/my vintrel"));
    EXPECT_EQ(read.user, QStringLiteral("wang,xiao"));
    EXPECT_EQ(read.password, QStringLiteral("quoted, with \"escapes\""));
    EXPECT_EQ(read.passphrase, QStringLiteral("red,green,blue"));
    EXPECT_EQ(read.caFile, folder.filePath(QStringLiteral("certs/ca.pem")));

    // What the options page writes is read back the same, whatever it holds.
    SyncSettings written = read;
    written.passphrase = QStringLiteral("@at, comma; \"quote\" \\ back");
    written.password = QStringLiteral("红,绿,蓝");
    ASSERT_TRUE(SyncSettings::save(folder.path(), written));
    const SyncSettings again = SyncSettings::load(folder.path());
    EXPECT_EQ(again.passphrase, written.passphrase);
    EXPECT_EQ(again.password, written.password);
    EXPECT_EQ(again.url, written.url);
    EXPECT_EQ(again.caFile, read.caFile);
}

TEST(SyncAddress, ASpaceAndChineseLettersArePercentEncodedOnce)
{
    EXPECT_EQ(WebDavClient(QStringLiteral("https://h/files/小王/my vintrel"), {}, {}).baseUrl(),
              QStringLiteral("https://h/files/%E5%B0%8F%E7%8E%8B/my%20vintrel/"));
    EXPECT_EQ(WebDavClient(QStringLiteral("https://h/my%20vintrel/"), {}, {}).baseUrl(),
              QStringLiteral("https://h/my%20vintrel/"));
    EXPECT_EQ(WebDavClient(QStringLiteral("h.example/dav"), {}, {}).baseUrl(),
              QStringLiteral("https://h.example/dav/"));
}

TEST(SyncKeyFile, NewFilesCostTheModerateLevelAndOldOnesStillOpen)
{
    ASSERT_GE(sodium_init(), 0);
    QByteArray key;
    const QByteArray file = SyncCrypto::newKeyFile(QStringLiteral("十个字以上的同步口令"), key);
    ASSERT_FALSE(file.isEmpty());
    // magic, version, then the cost as the file stores it.
    EXPECT_EQ(qFromBigEndian<quint32>(file.constData() + 5), quint32(crypto_pwhash_OPSLIMIT_MODERATE));
    EXPECT_EQ(qFromBigEndian<quint32>(file.constData() + 9), quint32(crypto_pwhash_MEMLIMIT_MODERATE >> 20));
    const QByteArray old = SyncCrypto::newKeyFile(
        QStringLiteral("short"), key,
        {quint32(crypto_pwhash_OPSLIMIT_INTERACTIVE), quint32(crypto_pwhash_MEMLIMIT_INTERACTIVE >> 20)});
    QByteArray opened;
    EXPECT_EQ(SyncCrypto::openKeyFile(old, QStringLiteral("short"), opened), SyncCrypto::KeyFileCheck::Opened);
    EXPECT_EQ(opened, key);
}

// What a person setting up the sync reads for each way it can go wrong: one line, in Chinese,
// never a text of the TLS library.
TEST(SyncMessages, EveryFailureOfTheSetupSaysWhatToDo)
{
    WebDavServer plain;
    ASSERT_TRUE(plain.start());
    LocalHttpServer answering;
    int status = 0;
    answering.setHandler([&status](const LocalHttpServer::Request &) -> std::optional<LocalHttpServer::Reply> {
        return LocalHttpServer::Reply{{}, status};
    });
    Device device;
    const QString httpAddress = plain.url().mid(QStringLiteral("http://").size());
    struct Case {
        const char *what;
        QString url;
        int status;
        QString error;
    };
    const Case cases[] = {
        {"no address", QString(), 0, QStringLiteral("还没有设置同步服务器：请在 选项→同步 里填写WebDAV地址")},
        {"https against an http server", QStringLiteral("https://") + httpAddress, 0,
         QStringLiteral("连不上同步服务器：没能建立加密连接；服务器若只用 http，请在地址前写 http://")},
        {"no scheme: taken as https", httpAddress, 0,
         QStringLiteral("连不上同步服务器：没能建立加密连接；服务器若只用 http，请在地址前写 http://")},
        {"nobody listens", QStringLiteral("http://127.0.0.1:9/dav"), 0,
         QStringLiteral("连不上同步服务器：服务器没有应答，请检查地址和端口，或服务器是否在运行")},
        {"401", answering.url(QStringLiteral("/dav/")), 401, QStringLiteral("服务器拒绝登录，请检查用户名和密码")},
        {"404", answering.url(QStringLiteral("/dav/")), 404,
         QStringLiteral("服务器上没有这个文件夹，请检查同步地址的路径")},
        {"507", answering.url(QStringLiteral("/dav/")), 507, QStringLiteral("服务器空间已满，请在服务器上腾出空间")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        status = c.status;
        const SyncOutcome outcome = device.round(c.url, kLongPassphrase);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, c.error);
    }
}

// A server with a certificate of a private CA: refused until ca_file names the CA.
TEST(SyncMessages, APrivateCaIsTrustedOnceNamed)
{
    QTemporaryDir certs;
    const auto openssl = [&certs](std::initializer_list<const char *> words) {
        QStringList arguments;
        for (const char *word : words)
            arguments.append(QString::fromLatin1(word));
        QProcess process;
        process.setWorkingDirectory(certs.path());
        process.start(QStringLiteral("openssl"), arguments);
        return process.waitForFinished(30000) && process.exitCode() == 0;
    };
    QFile extensions(certs.filePath(QStringLiteral("ext.cnf")));
    ASSERT_TRUE(extensions.open(QIODevice::WriteOnly));
    extensions.write("subjectAltName=IP:127.0.0.1\n");
    extensions.close();
    ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                         "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Vintrel test CA"}));
    ASSERT_TRUE(openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                         "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}));
    ASSERT_TRUE(openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                         "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf"}));
    WebDavServer tls;
    tls.useTls(certs.filePath(QStringLiteral("server.pem")), certs.filePath(QStringLiteral("server.key")));
    ASSERT_TRUE(tls.start());
    ASSERT_TRUE(tls.url().startsWith(QStringLiteral("https://")));

    Device device;
    device.setDiary(QStringLiteral("2026-12-01"), 1, QStringLiteral("经过私有 CA 的日记"));
    SyncSettings settings = testSettings(tls.url(), kLongPassphrase);
    const SyncOutcome refused =
        SyncRound(device.folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()), settings, device.clock).run();
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.startsWith(QStringLiteral("连不上同步服务器：服务器的证书不被信任")))
        << refused.error.toStdString();

    device.folder.writeSettings({{QStringLiteral("sync/url"), tls.url()},
                                 {QStringLiteral("sync/passphrase"), kLongPassphrase},
                                 {QStringLiteral("sync/ca_file"), certs.filePath(QStringLiteral("ca.pem"))}});
    settings = SyncSettings::load(device.folder.path());
    ASSERT_EQ(settings.caFile, certs.filePath(QStringLiteral("ca.pem")));
    const SyncOutcome trusted =
        SyncRound(device.folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()), settings, device.clock).run();
    EXPECT_TRUE(trusted.ok) << trusted.error.toStdString();
    EXPECT_EQ(trusted.uploaded, 1);
}

} // namespace

namespace {

// The ten minutes between rounds are measured on the program's clock: a clock moved on ten
// minutes brings a round within a check, without ten real minutes.
TEST(SyncTimer, TenMinutesOnTheProgramsClockBringTheNextRound)
{
    WebDavServer server;
    ASSERT_TRUE(server.start());
    Device here;
    Device other;
    here.folder.writeSettings(
        {{QStringLiteral("sync/url"), server.url()}, {QStringLiteral("sync/passphrase"), kLongPassphrase}});
    SyncController controller(here.folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()), here.folder.path(),
                              here.clock);
    int rounds = 0;
    QObject::connect(&controller, &SyncController::roundFinished, [&rounds](bool ok) {
        EXPECT_TRUE(ok);
        ++rounds;
    });
    controller.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rounds == 1; }, 60000));
    other.setDiary(QStringLiteral("2026-12-12"), 1, QStringLiteral("十分钟后才到"));
    ASSERT_TRUE(other.round(server.url(), kLongPassphrase).ok);

    here.clock.advanceSeconds(9 * 60 + 50);
    QTest::qWait(3 * SyncController::kCheckMs);
    EXPECT_EQ(rounds, 1);
    EXPECT_TRUE(here.diary(QStringLiteral("2026-12-12"), 1).isEmpty());

    here.clock.advanceSeconds(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rounds == 2; }, 2 * SyncController::kCheckMs + 60000));
    EXPECT_EQ(here.diary(QStringLiteral("2026-12-12"), 1), QStringLiteral("十分钟后才到"));
    // And ten more from that round on.
    here.clock.advanceSeconds(10 * 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rounds == 3; }, 2 * SyncController::kCheckMs + 60000));
}

} // namespace
