// The updater window driven in-process against local servers.
#include "local_http_server.h"
#include "notifier.h"
#include "program_folder.h"
#include "programfolder.h"
#include "recording_notifier.h"
#include "updater_support.h"
#include "updater_window.h"

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class UpdaterWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.writeSettings({{QStringLiteral("web/update_list_url"), http.url(QStringLiteral("/list"))},
                              {QStringLiteral("web/update_list_fallback_url"), http.url(QStringLiteral("/list2"))}});
        settings = Settings::load(folder.path());
    }
    QString path(const QString &name) const { return folder.filePath(name); }
    QStringList partialDownloads() const
    {
        return QDir(folder.path()).entryList({QStringLiteral("*.ing")}, QDir::Files);
    }

    LocalHttpServer http;
    LocalFtpServer ftp;
    ProgramFolder folder{ProgramFolder::Database::None};
    CurrentDirectory here{folder.path()};
    Settings settings;
    RecordingNotifier notifier;
};

TEST_F(UpdaterWindowTest, DownloadsOneAtATimeInGridOrderWithStatuses)
{
    const QByteArray a = "first file";
    const QByteArray b = QByteArray(20000, 'b');
    const QByteArray c = "third file";
    http.serve(QStringLiteral("/a.dat"), a);
    ftp.serve(QStringLiteral("b.dat"), b);
    http.serve(QStringLiteral("/c.dat"), "not what the list says");
    http.serve(QStringLiteral("/list"),
               listPage({listRecord(QStringLiteral("a.dat"), http.url(QStringLiteral("/a.dat")), a),
                         listRecord(QStringLiteral("b.dat"), ftp.url(QStringLiteral("b.dat")), b),
                         listRecord(QStringLiteral("c.dat"), http.url(QStringLiteral("/c.dat")), c),
                         listRecord(QStringLiteral("d.dat"), http.url(QStringLiteral("/missing")), c)}));

    UpdaterWindow window(settings, notifier);
    ASSERT_TRUE(window.start());
    QTableWidget *grid = window.findChild<QTableWidget *>(QStringLiteral("高表下载"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->columnCount(), 8);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("文件名"));
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("状态"));
    EXPECT_EQ(grid->columnWidth(0), grid->width() * 3 / 4 - 2);
    EXPECT_EQ(grid->columnWidth(1), grid->width() / 4 - 4);
    EXPECT_TRUE(grid->isColumnHidden(2));
    EXPECT_EQ(grid->item(1, 3)->text(), ftp.url(QStringLiteral("b.dat")));
    ASSERT_EQ(window.listedRows(), 4);

    // Only one row is ever in progress: a row has no status until every row above it has one.
    auto statusesInOrder = [&window] {
        bool gap = false;
        for (int row = 0; row < window.listedRows(); ++row) {
            if (window.status(row).isEmpty())
                gap = true;
            else if (gap)
                return false;
        }
        return true;
    };
    bool ordered = true;
    ASSERT_TRUE(waitUntil([&] {
        ordered = ordered && statusesInOrder();
        return window.doneCount() == 4;
    }));
    EXPECT_TRUE(ordered);

    EXPECT_EQ(window.status(0), QStringLiteral("下载完成"));
    EXPECT_EQ(window.status(1), QStringLiteral("下载完成"));
    EXPECT_EQ(window.status(2), QStringLiteral("出错")) << "digest mismatch";
    EXPECT_EQ(window.status(3), QStringLiteral("出错")) << "download failed";
    EXPECT_EQ(readFileBytes(path(QStringLiteral("a.dat"))), a);
    EXPECT_EQ(readFileBytes(path(QStringLiteral("b.dat"))), b);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("c.dat"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("d.dat"))));
    EXPECT_TRUE(partialDownloads().isEmpty());
    EXPECT_EQ(http.requests(), QStringList({QStringLiteral("/list"), QStringLiteral("/a.dat"), QStringLiteral("/c.dat"),
                                            QStringLiteral("/missing")}));
    EXPECT_EQ(ftp.retrieved(), QStringList(QStringLiteral("b.dat")));
    EXPECT_FALSE(window.findChild<QTimer *>(QStringLiteral("时钟_下载"))->isActive());
    EXPECT_EQ(window.findChild<QProgressBar *>(QStringLiteral("进度条1"))->value(), 0);
    // With nobody at the screen the finished window closes itself; otherwise it stays for the user.
    EXPECT_EQ(window.isVisible(), !autoAnswerEnabled());
    EXPECT_TRUE(notifier.messages.isEmpty());
}

TEST_F(UpdaterWindowTest, ClosingDuringADownloadLeavesNoPartialFile)
{
    LocalHttpServer::Reply held{QByteArray(100000, 'x'), 200, "application/octet-stream"};
    held.sendBytes = 1000;
    held.holdOpen = true;
    http.serve(QStringLiteral("/big"), held);
    http.serve(QStringLiteral("/list"),
               listPage({listRecord(QStringLiteral("big.dat"), http.url(QStringLiteral("/big")), held.body)}));
    {
        QFile stale(path(QStringLiteral("old.ing")));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }

    UpdaterWindow window(settings, notifier);
    ASSERT_TRUE(window.start());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("old.ing")))) << "leftovers go at the start";
    ASSERT_TRUE(waitUntil([&] { return http.heldConnections() == 1 && !partialDownloads().isEmpty(); }));

    window.findChild<QToolButton *>(QStringLiteral("按钮关闭"))->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(partialDownloads().isEmpty());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("big.dat"))));
    EXPECT_TRUE(window.status(0).isEmpty());
}

TEST_F(UpdaterWindowTest, FallbackListIsUsedWhenThePrimaryHasNoSection)
{
    const QByteArray a = "from the fallback";
    http.serve(QStringLiteral("/list"), toGbk(QStringLiteral("更新明细（ no end marker")));
    http.serve(QStringLiteral("/a.dat"), a);
    http.serve(QStringLiteral("/list2"), listPage({listRecord(QStringLiteral("a.dat"), http.url(QStringLiteral("/a.dat")), a)}));
    UpdaterWindow window(settings, notifier);
    ASSERT_TRUE(window.start());
    ASSERT_TRUE(waitUntil([&] { return window.doneCount() == 1; }));
    EXPECT_EQ(readFileBytes(path(QStringLiteral("a.dat"))), a);
    EXPECT_EQ(http.requests().mid(0, 2), QStringList({QStringLiteral("/list"), QStringLiteral("/list2")}));
}

TEST_F(UpdaterWindowTest, EndsWithoutWindowWhenThereIsNothingToDo)
{
    const QByteArray current = "current";
    for (const QString &name : {QStringLiteral("current.dat"), programFileName(QStringLiteral("current"))}) {
        QFile installed(path(name));
        ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
        installed.write(current);
    }
    struct Case {
        const char *what;
        QByteArray list;
        QByteArray fallback;
    };
    const Case cases[] = {
        {"no list anywhere", QByteArray(), QByteArray()},
        {"no section on either page", "nothing", "still nothing"},
        {"everything current",
         listPage({listRecord(QStringLiteral("current.tmp"), http.url(QStringLiteral("/x")), current)}), QByteArray()},
        {"only names outside the folder",
         listPage({listRecord(QStringLiteral("../x"), http.url(QStringLiteral("/x")), "x"),
                   listRecord(QStringLiteral("/etc/x"), http.url(QStringLiteral("/x")), "x")}),
         QByteArray()},
    };
    // An existing file of a listed name is skipped whatever its digest.
    const QByteArray alreadyThere = listPage({listRecord(QStringLiteral("current.dat"), http.url(QStringLiteral("/x")), "new")});
    for (const Case &c : cases) {
        if (!c.list.isNull())
            http.serve(QStringLiteral("/list"), c.list);
        if (!c.fallback.isNull())
            http.serve(QStringLiteral("/list2"), c.fallback);
        UpdaterWindow window(settings, notifier);
        EXPECT_FALSE(window.start()) << c.what;
        EXPECT_FALSE(window.isVisible()) << c.what;
    }
    http.serve(QStringLiteral("/list"), alreadyThere);
    UpdaterWindow window(settings, notifier);
    EXPECT_FALSE(window.start());
    EXPECT_EQ(http.requestCount(QStringLiteral("/x")), 0);
    EXPECT_TRUE(notifier.messages.isEmpty());
}

} // namespace
