// A server, a mirror or the fallback that kept old signed lists serves them again, to take the
// install back to older programs or to hold it there. The real updater window against a real
// local server.
#include "common/programfolder.h"
#include "support/local_http_server.h"
#include "support/program_folder.h"
#include "support/recording_notifier.h"
#include "updater/list_signature.h"
#include "updater/updater_support.h"
#include "updater/updater_window.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QDateTime hoursAgo(int hours)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    return now.addSecs(-3600LL * hours);
}

class ListReplayTest : public ::testing::Test
{
protected:
    // A list that brings content as a.tmp, the waiting new copy of the program a, served at address.
    QByteArray page(const QByteArray &content, const QString &address) const
    {
        return listPage({listRecord(QStringLiteral("a.tmp"), http.url(address), content)});
    }
    QByteArray signature(const QByteArray &listPage, const ListStamp &stamp) const
    {
        return signListPage(listPage, readFileBytes(signer.secretFile()), stamp);
    }
    // One run of the updater on the list and signature served now; the window's note.
    QString run(const QByteArray &listPage, const QByteArray &listSignature)
    {
        http.serve(QStringLiteral("/list"), listPage);
        http.serve(QStringLiteral("/list.sig"), listSignature);
        const Settings settings = Settings::load(folder.path());
        UpdaterWindow window(settings, notifier);
        EXPECT_TRUE(window.start());
        EXPECT_TRUE(waitUntil([&] { return !window.isListing(); }));
        EXPECT_TRUE(waitUntil([&] { return window.doneCount() == window.listedRows(); }));
        return window.note();
    }
    QByteArray waiting() const { return readFileBytes(folder.filePath(QStringLiteral("a.tmp"))); }
    QByteArray installed() const { return readFileBytes(folder.filePath(programFileName(QStringLiteral("a")))); }
    // What the next start does with a waiting copy: it takes the installed file's place.
    void install() const
    {
        QFile::remove(folder.filePath(programFileName(QStringLiteral("a"))));
        ASSERT_TRUE(QFile::rename(folder.filePath(QStringLiteral("a.tmp")),
                                  folder.filePath(programFileName(QStringLiteral("a")))));
    }

    void SetUp() override
    {
        http.serve(QStringLiteral("/old.dat"), oldProgram);
        http.serve(QStringLiteral("/new.dat"), newProgram);
        folder.writeSettings({{QStringLiteral("web/update_list_url"), http.url(QStringLiteral("/list"))},
                              {QStringLiteral("web/update_list_fallback_url"), QString()},
                              {QStringLiteral("update/public_key"), signer.publicKey()}});
    }

    const QByteArray oldProgram = "release of ten days ago, with the hole";
    const QByteArray newProgram = "release of yesterday, hole closed";
    ListSigner signer;
    LocalHttpServer http;
    ProgramFolder folder{ProgramFolder::Database::None};
    CurrentDirectory here{folder.path()};
    RecordingNotifier notifier;
};

TEST_F(ListReplayTest, AnOlderExpiredOrUnstampedListIsRefusedOnceANewerOneWasTaken)
{
    const QByteArray oldPage = page(oldProgram, QStringLiteral("/old.dat"));
    const QByteArray newPage = page(newProgram, QStringLiteral("/new.dat"));
    ASSERT_EQ(run(newPage, signature(newPage, {hoursAgo(24), {}})), QString());
    ASSERT_EQ(waiting(), newProgram);
    ASSERT_NO_FATAL_FAILURE(install());
    struct stat status {
    };
    ASSERT_EQ(::stat(QFile::encodeName(folder.filePath(QStringLiteral("data/update-list.stamp"))).constData(), &status),
              0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the remembered time is the install's own";

    struct Case {
        const char *what;
        QByteArray signature;
        const char *note;
    };
    const Case cases[] = {
        {"the list of ten days ago, validly signed then", signature(oldPage, {hoursAgo(240), {}}),
         "更新列表比上次采用的旧,本次不做任何更改"},
        {"the same list signed an hour before the one taken", signature(oldPage, {hoursAgo(25), hoursAgo(-240)}),
         "更新列表比上次采用的旧,本次不做任何更改"},
        {"a list signed without a time", signature(oldPage, {}), "更新列表没有签名时间,本次不做任何更改"},
        {"a newer list past its expiry", signature(oldPage, {hoursAgo(12), hoursAgo(1)}),
         "更新列表已过期,本次不做任何更改"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(oldPage, c.signature), QString::fromUtf8(c.note));
        EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("a.tmp")))) << "nothing waits to be installed";
        EXPECT_EQ(installed(), newProgram);
        EXPECT_EQ(http.requestCount(QStringLiteral("/old.dat")), 0);
    }

    // The list taken, served again (the page stays the same between releases), still counts; and
    // a later release goes through.
    EXPECT_EQ(run(newPage, signature(newPage, {hoursAgo(24), {}})), QString());
    const QByteArray nextProgram = "release of today";
    http.serve(QStringLiteral("/next.dat"), nextProgram);
    const QByteArray nextPage = page(nextProgram, QStringLiteral("/next.dat"));
    EXPECT_EQ(run(nextPage, signature(nextPage, {hoursAgo(0), hoursAgo(-24 * 30)})), QString());
    EXPECT_EQ(waiting(), nextProgram);
    EXPECT_TRUE(notifier.messages.isEmpty());
}

TEST_F(ListReplayTest, AnExpiredListIsRefusedOnAFreshInstallAndAnUnstampedOneTaken)
{
    const QByteArray oldPage = page(oldProgram, QStringLiteral("/old.dat"));
    EXPECT_EQ(run(oldPage, signature(oldPage, {hoursAgo(240), hoursAgo(24)})),
              QStringLiteral("更新列表已过期,本次不做任何更改"));
    EXPECT_EQ(http.requestCount(QStringLiteral("/old.dat")), 0);
    // A publisher still on the older tool: its lists count until a stamped one was taken.
    EXPECT_EQ(run(oldPage, signature(oldPage, {})), QString());
    EXPECT_EQ(waiting(), oldProgram);
}

TEST(SignTool, SignsTheTimeOfSigningAndTheExpiry)
{
    ListSigner publisher;
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("list.html"));
    const QByteArray page = listPage({listRecord(QStringLiteral("a.dat"), QStringLiteral("http://h/a"), "a")});
    ASSERT_NO_FATAL_FAILURE(writeFile(list, page));
    const QDateTime before = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    for (const int days : {0, 30}) {
        SCOPED_TRACE(days);
        QStringList arguments{QStringLiteral("sign")};
        if (days > 0)
            arguments << QStringLiteral("--expires-days") << QString::number(days);
        arguments << publisher.secretFile() << list;
        ASSERT_FALSE(runSignTool(arguments).isNull());
        const QByteArray written = readFileBytes(list + QStringLiteral(".sig"));
        const StampedSignature check = checkStampedListSignature(page, written, publisher.publicKey());
        ASSERT_EQ(check.result, ListSignature::Valid) << written.toStdString();
        EXPECT_GE(check.stamp.signedAt, before);
        EXPECT_LE(check.stamp.signedAt, QDateTime::currentDateTimeUtc());
        EXPECT_EQ(check.stamp.expiresAt.isValid(), days > 0);
        if (days > 0)
            EXPECT_EQ(check.stamp.expiresAt, check.stamp.signedAt.addDays(days));
        // The time is covered: moved back by a day, the signature no longer fits.
        QByteArray moved = written;
        const QByteArray line = "signed: " + stampTimeText(check.stamp.signedAt).toLatin1();
        ASSERT_TRUE(moved.contains(line));
        const QByteArray earlier = "signed: " + stampTimeText(check.stamp.signedAt.addDays(-1)).toLatin1();
        moved.replace(line, earlier);
        EXPECT_EQ(checkListSignature(page, moved, publisher.publicKey()), ListSignature::Invalid);
        // And the stamp lines cannot be dropped to pass as an older tool's signature.
        EXPECT_EQ(checkListSignature(page, written.mid(written.lastIndexOf("\n", written.size() - 2) + 1),
                                     publisher.publicKey()),
                  ListSignature::Invalid);
    }
    for (const char *bad : {"0", "-3", "x"})
        EXPECT_TRUE(runSignTool({QStringLiteral("sign"), QStringLiteral("--expires-days"), QString::fromLatin1(bad),
                                 publisher.secretFile(), list})
                        .isNull())
            << bad;
}

} // namespace
