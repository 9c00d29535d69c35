// Another local user plants a symbolic link in a shared folder, aimed at one of the user's files,
// and waits for the program to write there: exports, backups and chart pictures. Run as root,
// with the attacker played by uid 65534.
#include "backup/backup.h"
#include "common/safe_save.h"
#include "export/export_pdf.h"
#include "insight/gui/chart_widget.h"
#include "support/database_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kVictimText = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAA the user's own key\n";

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool isLink(const QString &path)
{
    struct stat status {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

class PlantedLinkTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "playing another user needs root";
        DatabaseTest::SetUp();
        exec(QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data,opertime) values (?,?,?,'2024-01-01')"),
             {QStringLiteral("2024-03-01"), 5, QStringLiteral("日记里的秘密")});
        // The user's own file, outside any shared folder.
        victim = home.filePath(QStringLiteral("authorized_keys"));
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kVictimText);
        file.close();
        // A shared folder like /tmp: world-writable with the sticky bit.
        ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        shared = base.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(shared));
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    }

    // The attacker's link at name in the shared folder, aimed at the user's file.
    QString plant(const QString &name)
    {
        const QString link = QDir(shared).filePath(name);
        const int exitCode = QProcess::execute(QStringLiteral("setpriv"),
                                               {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                QStringLiteral("--clear-groups"), QStringLiteral("ln"),
                                                QStringLiteral("-s"), victim, link});
        EXPECT_EQ(exitCode, 0);
        EXPECT_TRUE(isLink(link));
        return link;
    }

    QTemporaryDir home;
    QTemporaryDir base;
    QString victim;
    QString shared;
};

struct Write {
    const char *what;
    const char *name;
    std::function<bool(PlantedLinkTest &, const QString &)> run;
};

TEST_F(PlantedLinkTest, NoWriteGoesThroughALinkAnotherUserPlantedInASharedFolder)
{
    const QDate from(2024, 1, 1);
    const QDate to(2024, 12, 31);
    const Write writes[] = {
        {"Markdown export", "diary.md",
         [&](PlantedLinkTest &, const QString &target) {
             return Export::exportRange(db->dataConnection, Export::Format::Markdown, from, to, to, target).ok();
         }},
        {"HTML export", "diary.html",
         [&](PlantedLinkTest &, const QString &target) {
             return Export::exportRange(db->dataConnection, Export::Format::Html, from, to, to, target).ok();
         }},
        {"PDF export", "diary.pdf",
         [&](PlantedLinkTest &, const QString &target) {
             return Export::exportRange(db->dataConnection, Export::Format::Pdf, from, to, to, target).ok();
         }},
        {"CSV export", "habits.csv",
         [&](PlantedLinkTest &, const QString &target) {
             return Export::exportRange(db->dataConnection, Export::Format::Csv, from, to, to, target).ok();
         }},
        {"goal tree export", "goals.md",
         [&](PlantedLinkTest &, const QString &target) {
             return Export::exportGoalTree(db->dataConnection, target).ok();
         }},
        {"backup now", "morvex-copy.db",
         [&](PlantedLinkTest &, const QString &target) {
             return Backup::backUpTo(folder.databasePath(), db->key(), target).ok();
         }},
        {"chart picture", "chart.png",
         [&](PlantedLinkTest &, const QString &target) {
             ChartWidget chart;
             chart.resize(200, 100);
             chart.setNotifier(&notifier);
             return chart.saveImage(target);
         }},
    };
    QStringList planted;
    for (const Write &write : writes) {
        SCOPED_TRACE(write.what);
        const QString link = plant(QString::fromLatin1(write.name));
        planted.append(QString::fromLatin1(write.name));
        planted.sort();
        EXPECT_FALSE(write.run(*this, link)) << "refused";
        EXPECT_EQ(contentOf(victim), kVictimText);
        EXPECT_TRUE(isLink(link)) << "the attacker's link stays as it was";
        EXPECT_EQ(QDir(shared).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), planted)
            << "no temporary left beside it";
    }
    EXPECT_TRUE(notifier.messages.join(QLatin1Char('\n')).contains(QStringLiteral("链接")));
}

// A link the user made in a folder of their own: the write replaces the link with the new file and
// never reaches the file it led to, outside the folder the user named.
TEST_F(PlantedLinkTest, ALinkInTheUsersOwnFolderIsReplacedNotWrittenThrough)
{
    QTemporaryDir outputs;
    for (const char *name : {"diary.md", "copy.db", "own-link-in-shared"}) {
        SCOPED_TRACE(name);
        // The last one: the user's own link in the shared folder, which the kernel rule lets be.
        const QString folderOfLink =
            QLatin1String(name) == QLatin1String("own-link-in-shared") ? shared : outputs.path();
        const QString link = QDir(folderOfLink).filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::link(victim, link));
        const bool written = QLatin1String(name) == QLatin1String("copy.db")
                                 ? Backup::backUpTo(folder.databasePath(), db->key(), link).ok()
                                 : Export::exportRange(db->dataConnection, Export::Format::Markdown, QDate(2024, 1, 1),
                                                       QDate(2024, 12, 31), QDate(2024, 12, 31), link)
                                       .ok();
        EXPECT_TRUE(written);
        EXPECT_EQ(contentOf(victim), kVictimText);
        EXPECT_FALSE(isLink(link));
        EXPECT_NE(contentOf(link), kVictimText);
        struct stat status {
        };
        ASSERT_EQ(::lstat(QFile::encodeName(link).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
}

} // namespace
