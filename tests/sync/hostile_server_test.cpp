// A sync server that works against the user: a listing of millions of names, a segment far larger
// than any the program makes. Vintrel系统 --sync run against a server on 127.0.0.1 that keeps what
// is put on it and answers the rest as the attacker chooses.
#include "support/local_http_server.h"
#include "support/program_folder.h"
#include "support/run_program.h"
#include "sync/sync_rules.h"
#include "sync/webdav_client.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// The device folder name the listings below use; the expected decryption error names the same
// value.
const QString kDevice = QStringLiteral("0123456789abcdef");

// Builds a PROPFIND answer: one response for the folder itself, then one per member, each href
// being the folder plus the name. For example, "/dav/" with "a" gives hrefs "/dav/" and "/dav/a".
QByteArray multistatus(const QString &folder, const QStringList &members)
{
    QByteArray xml = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + folder.toUtf8() +
                     "</D:href></D:response>";
    for (const QString &member : members)
        xml += "<D:response><D:href>" + folder.toUtf8() + member.toUtf8() + "</D:href></D:response>";
    return xml + "</D:multistatus>";
}

// A WebDAV folder at /dav/ that stores what is put and lists through the given answer.
class HostileDav
{
public:
    using Listing = std::function<QByteArray(const QString &path)>;
    explicit HostileDav(Listing listing) : listing_(std::move(listing))
    {
        // A GET for a path never PUT returns nullopt, which leaves it to the fixed replies from
        // serve or to 404.
        http.setHandler([this](const LocalHttpServer::Request &request) -> std::optional<LocalHttpServer::Reply> {
            QMutexLocker lock(&mutex_);
            if (request.method == "PUT") {
                stored_.insert(request.path, request.body);
                return LocalHttpServer::Reply{{}, 201};
            }
            if (request.method == "MKCOL")
                return LocalHttpServer::Reply{{}, 201};
            // The target path comes from the Destination URL. With "Overwrite: F" and an existing
            // target the move is refused with 412; otherwise the stored body moves, an empty one
            // if the source was never PUT.
            if (request.method == "MOVE") {
                const QString target = QUrl(QString::fromUtf8(request.header("Destination"))).path();
                if (request.header("Overwrite") == "F" && stored_.contains(target))
                    return LocalHttpServer::Reply{{}, 412};
                stored_.insert(target, stored_.take(request.path));
                return LocalHttpServer::Reply{{}, 201};
            }
            if (request.method == "DELETE") {
                stored_.remove(request.path);
                return LocalHttpServer::Reply{{}, 204};
            }
            // Every PROPFIND, whatever its path, gets the listing function's answer with status
            // 207.
            if (request.method == "PROPFIND")
                return LocalHttpServer::Reply{listing_(request.path), 207, "application/xml; charset=utf-8"};
            if (request.method == "GET" && stored_.contains(request.path))
                return LocalHttpServer::Reply{stored_.value(request.path), 200, "application/octet-stream"};
            return std::nullopt;
        });
    }
    QString url() const { return http.url(QStringLiteral("/dav/")); }

    LocalHttpServer http;

private:
    QMutex mutex_;
    QHash<QString, QByteArray> stored_;
    Listing listing_;
};

// Each call rewrites the sync address and passphrase in the folder's settings, then runs the
// program once with --sync from that folder.
ProgramRun syncOnce(const ProgramFolder &folder, const QString &url)
{
    folder.writeSettings(
        {{QStringLiteral("sync/url"), url}, {QStringLiteral("sync/passphrase"), QStringLiteral("hostile passphrase")}});
    // A round that takes longer than this is what the server wanted: the listing took minutes.
    return runProgram(folder.filePath(QStringLiteral("Vintrel系统")), folder.path(), {}, 120000,
                      {QStringLiteral("--sync")});
}

class HostileServerTest : public ::testing::Test
{
protected:
    // Only the main program is copied, and the test fails at once if it is not there.
    void SetUp() override
    {
        const QString program = QStringLiteral("Vintrel系统");
        ASSERT_TRUE(QFile::copy(QStringLiteral(VINTREL_BUILT_PROGRAM_DIR "/") + program, folder.filePath(program)));
    }
    ProgramFolder folder;
};

TEST_F(HostileServerTest, AListingOfManyNamesEndsTheRoundAtOnceWithAMessage)
{
    // 6.6 MB of distinct names: under the listing's size limit, over the members a folder of
    // the program has.
    QStringList names;
    // Names n0000000 to n0119999: 120000 distinct members, each href being "/dav/n" plus seven
    // digits.
    for (int i = 0; i < 120000; ++i)
        names.append(QStringLiteral("n%1").arg(i, 7, 10, QLatin1Char('0')));
    const QByteArray huge = multistatus(QStringLiteral("/dav/"), names);
    // Keeps the premise of the test: the round has to stop on the member count, not on the size of
    // the reply.
    ASSERT_LT(huge.size(), 8 * 1024 * 1024);
    HostileDav server([&huge](const QString &) { return huge; });

    const ProgramRun run = syncOnce(folder, server.url());
    ASSERT_TRUE(run.finished) << "the round was still reading the listing";
    // Exit code 2 with exactly the expected one-line message shows the round stopped on the count.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.standardError,
              QStringLiteral("Vintrel系统: 服务器上的同步文件夹有100000个以上的条目，不是本程序建的，同步已停止\n"));
}

TEST_F(HostileServerTest, ASegmentOverTheCapIsNotTakenAndOneAtTheCapDoesNotOpen)
{
    struct Case {
        const char *what;
        qint64 bytes;
        const char *error;
    };
    // One byte over WebDavClient::kMaxFileBytes must fail as a connection error. Exactly at the
    // cap, the download is taken and fails only when the first segment is decrypted.
    const Case cases[] = {
        {"one byte over the cap", WebDavClient::kMaxFileBytes + 1, "Vintrel系统: 连不上同步服务器："},
        {"at the cap, not sealed by the key", WebDavClient::kMaxFileBytes,
         "Vintrel系统: 同步数据无法解密：设备 0123456789abcdef 的第1段"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The root lists the key file and the device folder, and the device folder lists one
        // segment, so the program goes on to download 1.seg.
        HostileDav server([](const QString &path) {
            if (path.endsWith(kDevice + QLatin1Char('/')))
                return multistatus(path, {QStringLiteral("1.seg")});
            return multistatus(path, {QStringLiteral("vintrel-sync.key"), kDevice + QLatin1Char('/')});
        });
        // The body is filled with 'x' and its first five bytes are overwritten with a fixed
        // header, so its size stays exactly c.bytes.
        QByteArray segment(c.bytes, 'x');
        segment.replace(0, 5, QByteArray("VSEG\x01", 5));
        server.http.serve(QStringLiteral("/dav/") + kDevice + QStringLiteral("/1.seg"),
                          LocalHttpServer::Reply{segment, 200, "application/octet-stream"});
        const ProgramRun run = syncOnce(folder, server.url());
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.standardError.startsWith(QString::fromUtf8(c.error))) << run.standardError.toStdString();
        // Exactly one line in standardError: the failure is reported once.
        EXPECT_EQ(run.standardError.count(QLatin1Char('\n')), 1);
    }
}

TEST(ListingRules, EveryNameOnceTheCapAndTheCancel)
{
    // Repeats and the folder and file forms of one name collapse: "a", "b/", "a", "b" read as a
    // and b once each, in first-seen order.
    const QByteArray twice = multistatus(
        QStringLiteral("/dav/"), {QStringLiteral("a"), QStringLiteral("b/"), QStringLiteral("a"), QStringLiteral("b")});
    const SyncRules::Listing read = SyncRules::readWebDavListing(twice, QStringLiteral("/dav/"));
    EXPECT_EQ(read.outcome, SyncRules::Listing::Outcome::Read);
    EXPECT_EQ(read.names, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    QStringList names;
    // i runs to kMaxListingMembers inclusive, giving one name over the cap; removing the last name
    // leaves exactly the cap.
    for (qsizetype i = 0; i <= SyncRules::kMaxListingMembers; ++i)
        names.append(QString::number(i));
    const QByteArray over = multistatus(QStringLiteral("/dav/"), names);
    names.removeLast();
    const QByteArray at = multistatus(QStringLiteral("/dav/"), names);
    EXPECT_EQ(SyncRules::readWebDavListing(at, QStringLiteral("/dav/")).names.size(), SyncRules::kMaxListingMembers);
    const SyncRules::Listing tooMany = SyncRules::readWebDavListing(over, QStringLiteral("/dav/"));
    EXPECT_EQ(tooMany.outcome, SyncRules::Listing::Outcome::TooMany);
    EXPECT_TRUE(tooMany.names.isEmpty());

    // A flag that is already set makes the read end as cancelled, even on a listing it would
    // otherwise accept.
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(SyncRules::readWebDavListing(at, QStringLiteral("/dav/"), &cancelled).outcome,
              SyncRules::Listing::Outcome::Cancelled);

    // Thousands of namespace declarations would make every element's lookup as long.
    QByteArray declarations = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"";
    // 5000 extra namespace prefixes on the root element; a document like this is expected to be
    // refused as NotXml.
    for (int i = 0; i < 5000; ++i)
        declarations += " xmlns:p" + QByteArray::number(i) + "=\"urn:" + QByteArray::number(i) + '"';
    declarations += "><D:response><D:href>/dav/a</D:href></D:response></D:multistatus>";
    EXPECT_EQ(SyncRules::readWebDavListing(declarations, QStringLiteral("/dav/")).outcome,
              SyncRules::Listing::Outcome::NotXml);
}

} // namespace
