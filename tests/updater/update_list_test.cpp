// The update list: section, records, addresses, and the comparison with the installed files.
#include "common/files.h"
#include "common/programfolder.h"
#include "common/textcodec.h"
#include "updater/update_list.h"
#include "updater/updater_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The section runs from a start marker to the nearest end marker after it, with both matched
// without regard to case; "xx<BEGIN>inner<End>yy<end>" gives "inner". When either marker is
// missing, or an end appears only before the start, the result is the text 获取失败 rather than an
// empty string. That keeps an empty section between adjacent markers apart from a failure.
TEST(UpdateSection, ExtractsBetweenMarkersWithoutRegardToCase)
{
    struct Case {
        const char *text, *start, *end, *expected;
    };
    const Case cases[] = {
        {"head 更新明细（a|b）结束更新明细 tail", "更新明细（", "）结束更新明细", "a|b"},
        {"xx<BEGIN>inner<End>yy<end>", "<begin>", "<END>", "inner"},
        {"<end> first <begin>after", "<begin>", "<end>", "获取失败"},
        {"no markers here", "<begin>", "<end>", "获取失败"},
        {"<begin><end>", "<begin>", "<end>", ""},
        {"<begin>only the start", "<begin>", "<end>", "获取失败"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(extractSection(QString::fromUtf8(c.text), QString::fromUtf8(c.start), QString::fromUtf8(c.end)),
                  QString::fromUtf8(c.expected))
            << c.text;
    }
}

// A page is read as UTF-8 only when it declares charset=utf-8; otherwise its bytes are taken as
// GBK. That is why the GBK page is built with toGbk, and why undeclared UTF-8 bytes no longer
// contain the markers and yield the failure text.
TEST(UpdateSection, Utf8PageIsDecodedOnlyWhenItSaysSo)
{
    const QString page = QStringLiteral("<meta charset=utf-8>更新明细（文件|a|b|c|d|e）结束更新明细");
    EXPECT_EQ(extractUpdateSection(decodeListPage(page.toUtf8())), QStringLiteral("文件|a|b|c|d|e"));
    const QString gbkPage = QStringLiteral("<meta charset=gb2312>更新明细（文件|a|b|c|d|e）结束更新明细");
    EXPECT_EQ(extractUpdateSection(decodeListPage(toGbk(gbkPage))), QStringLiteral("文件|a|b|c|d|e"));
    // The same UTF-8 bytes without the declaration are read as GBK and the markers are not there.
    EXPECT_EQ(extractUpdateSection(decodeListPage(QStringLiteral("更新明细（x）结束更新明细").toUtf8())),
              extractionFailedText());
}

// Entities are replaced one after another in a fixed order, and spaces are removed, with &nbsp;
// dropped like a space. Because "&amp;" is replaced first, "&amp;lt;" turns into "&lt;" and then
// into "<", so a doubly escaped entity ends up decoded twice.
TEST(UpdateAddress, EntitiesDecodedInOrderAndSpacesDropped)
{
    struct Case {
        const char *field, *expected;
    };
    const Case cases[] = {
        {"http://h/f.exe?a=1&amp;b=2", "http://h/f.exe?a=1&b=2"},
        {"http://h/a b.exe", "http://h/ab.exe"},
        {"http://h/&lt;x&gt;&nbsp;y", "http://h/<x>y"},
        {"http://h/&amp;lt;", "http://h/<"}, // decoded in the list's order: "&amp;" first
        {"ftp://h/x.zip", "ftp://h/x.zip"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeAddress(QString::fromUtf8(c.field)), QString::fromUtf8(c.expected)) << c.field;
}

// Records are separated by "@" and fields by "|", and each field is trimmed, so " a.dll " becomes
// "a.dll" and the leading "\r\n" disappears. A piece with fewer than six fields, such as
// "short|x|" or the lone "|" at the end, is left out. Empty fields keep their place: in
// "b.tmp|u||D|||" the removed file is empty and "D" lands in the digest position.
TEST(UpdateRecords, SixFieldsEachAndShortRecordsLeftOut)
{
    const QList<UpdateRecord> records = parseUpdateRecords(
        QStringLiteral("\r\n a.dll |http://h/a| old.dll|abc| note|extra.txt|@|short|x|@|b.tmp|u||D|||@|"));
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].file, QStringLiteral("a.dll"));
    EXPECT_EQ(records[0].address, QStringLiteral("http://h/a"));
    EXPECT_EQ(records[0].removedFile, QStringLiteral("old.dll"));
    EXPECT_EQ(records[0].md5, QStringLiteral("abc"));
    EXPECT_EQ(records[0].note, QStringLiteral("note"));
    EXPECT_EQ(records[0].extraFile, QStringLiteral("extra.txt"));
    EXPECT_EQ(records[1].file, QStringLiteral("b.tmp"));
    EXPECT_EQ(records[1].removedFile, QString());
}

// A name ending in .tmp, in any letter case, stands for the program file of its stem, so a waiting
// copy is compared with the installed program. Any other name maps to itself.
TEST(UpdateRecords, WaitingCopyStandsForTheProgram)
{
    EXPECT_EQ(installedFileName(QStringLiteral("Vintrel系统.tmp")), programFileName(QStringLiteral("Vintrel系统")));
    EXPECT_EQ(installedFileName(QStringLiteral("update.TMP")), programFileName(QStringLiteral("update")));
    EXPECT_EQ(installedFileName(QStringLiteral("help.mht")), QStringLiteral("help.mht"));
}

// Links are resolved. "in" points into data and passes, while "out" points to the parent and
// fails. "data/../../x" passes its first component but climbs out, so the whole path is resolved
// rather than its first part checked. Absolute, drive-prefixed, backslash-rooted, "~", empty and
// "." names are refused.
TEST(SafeNames, OnlyNamesInsideTheFolderPass)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("program"));
    QDir().mkpath(folder + QStringLiteral("/data"));
    QFile::link(root.path(), folder + QStringLiteral("/out"));
    QFile::link(folder + QStringLiteral("/data"), folder + QStringLiteral("/in"));
    struct Case {
        const char *name;
        bool inside;
    };
    const Case cases[] = {
        {"update.tmp", true},    {"data/x.dat", true}, {"./a/b/c.txt", true}, {"in/x", true}, {"../x", false},
        {"data/../../x", false}, {"/etc/x", false},    {"\\etc\\x", false},   {"C:x", false}, {"c:\\windows\\x", false},
        {"..\\x", false},        {"out/x", false},     {"", false},           {".", false},   {"~/x", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(staysInsideFolder(folder, QString::fromUtf8(c.name)), c.inside) << c.name;
}

// A name counts as user data when it resolves to the data folder or anything under it, or to
// vintrel.ini. Case, backslashes, doubled separators, a leading "./" and a trailing dot or space
// on a component make no difference, and links are followed. The same names under another folder,
// such as lib/data/x or lib/vintrel.ini, are not user data.
TEST(SafeNames, TheUsersDataIsNeverAListedName)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("program"));
    QDir().mkpath(folder + QStringLiteral("/data"));
    QDir().mkpath(folder + QStringLiteral("/lib"));
#ifndef Q_OS_WIN
    QFile::link(folder + QStringLiteral("/data"), folder + QStringLiteral("/in"));
    QFile::link(folder + QStringLiteral("/vintrel.ini"), folder + QStringLiteral("/settings.lnk"));
#endif
    struct Case {
        const char *name;
        bool userData;
    };
    const Case cases[] = {
        {"data/morvex.db", true},  {"data/morvex.db.日备份", true}, {"data", true},
        {"DATA/morvex.db", true},  {"data\\morvex.db", true},       {"./data/x", true},
        {"data./morvex.db", true}, {"data /morvex.db", true},       {"data//morvex.db", true},
        {"vintrel.ini", true},     {"VINTREL.INI", true},           {"./vintrel.ini", true},
        {"vintrel.ini.", true},    {"lib/vintrel.ini", false},      {"database.dat", false},
        {"lib/data/x", false},     {"update.tmp", false},           {"Vintrel系统.tmp", false},
#ifndef Q_OS_WIN
        {"in/morvex.db", true},    {"settings.lnk", true},
#endif
    };
    for (const Case &c : cases)
        EXPECT_EQ(isUserDataName(folder, QString::fromUtf8(c.name)), c.userData) << c.name;
}

class ListDownloadsTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return QDir(folder.path()).filePath(name); }
    UpdateRecord record(const QString &file, const QByteArray &content, const QString &removed = QString()) const
    {
        // The address carries an escaped ampersand so that each row can be checked for its decoded
        // form. Field 3 is the file to remove, and field 6 is the extra file.
        return {file,
                QStringLiteral("http://h/") + file + QStringLiteral("?a=1&amp;b=2"),
                removed,
                md5Hex(content).toLower(),
                QStringLiteral("note"),
                QStringLiteral("extra.txt")};
    }
    QTemporaryDir folder;
};

// Six records are listed and two rows remain. The program's waiting copy is kept because its
// digest differs from the installed program, while the record matching the installed bytes is
// skipped. An existing update.tmp is already waiting, so it is skipped. same.dat exists, so it is
// not overwritten even with other content. data/new.dat is user data and is skipped. Only the new
// lib/new.dat is added.
TEST_F(ListDownloadsTest, ListsChangedFilesAndSkipsCurrentOrWaitingOnes)
{
    const QString program = programFileName(QStringLiteral("Vintrel系统"));
    writeFile(path(program), "installed program v1");
    writeFile(path(QStringLiteral("same.dat")), "same");
    writeFile(path(QStringLiteral("update.tmp")), "already downloaded");
    writeFile(path(QStringLiteral("old.dll")), "to be removed");

    const QList<UpdateRecord> records = {
        record(QStringLiteral("Vintrel系统.tmp"), "program v2", QStringLiteral("old.dll")),
        record(QStringLiteral("Vintrel系统.tmp"), "installed program v1"), // the installed one is current
        record(QStringLiteral("update.tmp"), "whatever"),                  // waiting to be installed
        record(QStringLiteral("same.dat"), "different"),                   // exists: never overwritten here
        record(QStringLiteral("lib/new.dat"), "new"),
        record(QStringLiteral("data/new.dat"), "new"), // the user's data: never
    };
    const QList<DownloadRow> rows = listDownloads(folder.path(), records);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].file, QStringLiteral("Vintrel系统.tmp"));
    EXPECT_EQ(rows[0].fullPath, path(QStringLiteral("Vintrel系统.tmp")));
    EXPECT_EQ(rows[0].address, QStringLiteral("http://h/Vintrel系统.tmp?a=1&b=2"));
    EXPECT_EQ(rows[0].md5, md5Hex("program v2"));
    EXPECT_EQ(rows[0].removedPath, path(QStringLiteral("old.dll")));
    EXPECT_EQ(rows[0].note, QStringLiteral("note"));
    EXPECT_EQ(rows[0].extraPath, path(QStringLiteral("extra.txt")));
    EXPECT_TRUE(rows[0].status.isEmpty());
    EXPECT_EQ(rows[1].file, QStringLiteral("lib/new.dat"));
    // Listing deletes nothing. removeReplacedFiles deletes each row's removed file afterwards and
    // returns how many went: here one, old.dll.
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("old.dll")))) << "field 3 stays until the downloads have arrived";
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("same.dat"))));
    EXPECT_EQ(removeReplacedFiles(folder.path(), rows), 1);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("old.dll"))));
}

// A record is dropped as a whole when its file, its removed file or its extra file leads outside
// the folder, even if its own name is fine. No row is left through which the victim could be
// deleted.
TEST_F(ListDownloadsTest, RecordsNamingPlacesOutsideAreSkippedAndTouchNothing)
{
    QTemporaryDir outside;
    const QString victim = QDir(outside.path()).filePath(QStringLiteral("victim.txt"));
    writeFile(victim, "keep me");
    // The victim is reached from the folder by a path starting with "..", which is used as field 3
    // of fine.dat; fine2.dat gives the absolute path instead.
    const QString relativeVictim = QDir(folder.path()).relativeFilePath(victim);
    ASSERT_TRUE(relativeVictim.startsWith(QStringLiteral("..")));

    const QList<UpdateRecord> records = {
        record(QStringLiteral("../x"), "x"),
        record(QStringLiteral("/etc/x"), "x"),
        record(QStringLiteral("fine.dat"), "x", relativeVictim), // field 3 leads out
        record(QStringLiteral("fine2.dat"), "x", victim),
        {QStringLiteral("fine3.dat"), QStringLiteral("http://h/"), QString(), md5Hex("y"), QString(),
         QStringLiteral("../y")},
    };
    EXPECT_TRUE(listDownloads(folder.path(), records).isEmpty());
    EXPECT_EQ(readFileBytes(victim), QByteArray("keep me"));
}

} // namespace
