// Backing up on request and restoring: the checks before the switch, the switch itself under a
// kill, and the restore through the real window.
#include "backup/backup.h"
#include "backup/gui/restore_window.h"
#include "diary/gui/diary_page.h"
#include "search/gui/search_model.h"
#include "search/gui/search_window.h"
#include "shell/gui/main_window.h"
#include "store/connection.h"
#include "support/database_fixture.h"
#include "support/started_window.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <csignal>
#include <sqlite3.h>

namespace {

// SHA-256 of the whole file, or an empty array when the file cannot be opened. Two missing files
// therefore compare equal. In the "no file" case this is what lets the "only read" check pass for
// a path that never existed.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Every test opens, backs up and restores with the key the program ships with. A mismatch in any
// check therefore comes from the file and not from the key.
DatabaseKey shippedKey()
{
    return DatabaseKey(ProgramFolder::shippedKey());
}

// The text of one diary item in the database at path, read with the shipped key.
QString itemText(const QString &path, const QString &day, int item)
{
    // A failure to open is returned as text in angle brackets rather than as an empty string. A
    // failed EXPECT_EQ then shows the connection's own reason.
    Connection connection(QStringLiteral("read"));
    if (!connection.connect(path, shippedKey()))
        return QStringLiteral("<does not open: ") + connection.errorText() + QLatin1Char('>');
    Recordset rs(connection);
    if (!rs.open(QStringLiteral("select data from tb_cjrj where cjrjdate=? and dataid=?"), {day, item}))
        return QStringLiteral("<unreadable>");
    QString text;
    rs.readText(0, text);
    return text;
}

// After SetUp, the 2024-03-01 item reads "备份时的文字" in chosen.db and "现在的文字" in the live database.
// Reading that one item tells which of the two files a path holds.
class RestoreTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        exec(QStringLiteral(
            "insert into tb_cjrj (cjrjdate,dataid,data,opertime) values ('2024-03-01',1,'备份时的文字','')"));
        // The backup is taken before the update, so the backup and the database differ in exactly
        // that one item.
        ASSERT_TRUE(Backup::backUpTo(folder.databasePath(), shippedKey(), backupPath()).ok());
        exec(QStringLiteral("update tb_cjrj set data='现在的文字' where cjrjdate='2024-03-01'"));
        // Restoring needs every connection closed.
        db->closeAll(notifier);
        // Hashed only after every connection is closed. Each later "unchanged" check is a
        // byte-for-byte comparison against this state.
        before = fileHash(folder.databasePath());
        ASSERT_FALSE(before.isEmpty());
    }
    // The chosen backup lives in the test's own temporary folder, not beside the database, so it
    // never shows up in dataFiles().
    QString backupPath() const { return dir.filePath(QStringLiteral("chosen.db")); }
    // The files beside the database, but for the kept derivation of its built-in key.
    QStringList dataFiles() const
    {
        // Only files, sorted by name, so the expected lists below can be compared in order.
        QStringList files = QDir(QFileInfo(folder.databasePath()).absolutePath()).entryList(QDir::Files, QDir::Name);
        files.removeOne(QStringLiteral("morvex.db.kdf"));
        return files;
    }

    QTemporaryDir dir;
    QByteArray before;
};

TEST_F(RestoreTest, AGoodCopyReplacesTheDatabaseAndTheOldOneIsKept)
{
    // A fixed time makes the safety copy's path predictable through Backup::safetyCopyPath with
    // the same time.
    const QDateTime now(QDate(2024, 3, 10), QTime(9, 15, 30));
    // On success the result holds the path where the replaced database was kept.
    const auto restored = Backup::restore(backupPath(), folder.databasePath(), shippedKey(), now);
    ASSERT_TRUE(restored.ok()) << restored.failure().text().toStdString();
    EXPECT_EQ(itemText(folder.databasePath(), QStringLiteral("2024-03-01"), 1), QStringLiteral("备份时的文字"));
    EXPECT_EQ(*restored, Backup::safetyCopyPath(folder.databasePath(), now));
    // The database that was replaced survives whole in the safety copy, with the text it had
    // before the restore.
    EXPECT_EQ(itemText(*restored, QStringLiteral("2024-03-01"), 1), QStringLiteral("现在的文字"));
    // The group and other read bits are cleared on both the restored database and the kept copy.
    EXPECT_EQ(QFileInfo(folder.databasePath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(QFileInfo(*restored).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // Exactly two data files remain: no working copy is left over from the restore.
    EXPECT_EQ(dataFiles(), (QStringList{QStringLiteral("morvex.db"), QFileInfo(*restored).fileName()}));
}

TEST_F(RestoreTest, ABadCopyIsRefusedAndTheDatabaseStaysAsItWas)
{
    // The raw bytes of the good backup. Every damaged case below is derived from them.
    const QByteArray good = [&] {
        QFile file(backupPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }();
    struct Case {
        const char *name;
        std::function<void(const QString &path)> make;
        QString reason;
    };
    // An ASSERT inside this lambda only returns from the lambda. The restore is still tried on
    // whatever was written.
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    const Case cases[] = {
        {"a page overwritten in the middle",
         [&](const QString &path) {
             QByteArray bytes = good;
             const qsizetype page = 4096;
             // The offset is the file's midpoint rounded down to a page boundary. For example, a
             // 40960-byte file has 10 pages, and 40960 / 4096 / 2 * 4096 = 20480, so the sixth
             // page is overwritten whole.
             bytes.replace(bytes.size() / page / 2 * page, page, QByteArray(page, '\x5a'));
             write(path, bytes);
         },
         QStringLiteral("文件已损坏")},
        {"cut after the first page", [&](const QString &path) { write(path, good.left(4096)); },
         QStringLiteral("文件已损坏")},
        {"cut inside a page", [&](const QString &path) { write(path, good.left(good.size() - 100)); },
         QStringLiteral("文件已损坏")},
        {"another key",
         [&](const QString &path) {
             // Encrypted with another key, the file cannot be opened with the database key at all.
             ASSERT_TRUE(writeDatabase(path, ProgramFolder::schemaSql(), QStringLiteral("another key")));
         },
         QStringLiteral("文件不能用数据库密码打开")},
        {"a foreign SQLite file",
         [&](const QString &path) {
             // An empty key writes a plain SQLite file, which the database key also fails to open.
             ASSERT_TRUE(writeDatabase(path, QStringLiteral("create table notes (text);"), QString()));
         },
         QStringLiteral("文件不能用数据库密码打开")},
        {"an encrypted file of another program",
         [&](const QString &path) {
             // This file opens with the shipped key but lacks the program's tables. The refusal
             // lists the missing ones.
             ASSERT_TRUE(
                 writeDatabase(path, QStringLiteral("create table notes (text);"), ProgramFolder::shippedKey()));
         },
         QStringLiteral("文件不是本程序的数据库，缺少表：tb_plan,tb_targettype,tb_timetype,tb_cjrj,tb_warn")},
        {"a text file", [&](const QString &path) { write(path, QByteArray("not a database\n").repeated(400)); },
         QStringLiteral("这不是 Vintrel 的数据库文件")},
        {"a Markdown export",
         [&](const QString &path) {
             write(path, QStringLiteral("# 2024-03-01\n\n## 成功三事\n\n跑步\n").toUtf8().repeated(64));
         },
         QStringLiteral("这不是 Vintrel 的数据库文件")},
        {"no file", [](const QString &) {}, QStringLiteral("找不到文件")},
    };
    // Each case gets its own file named after the case. Its hash is taken before the restore so
    // the check can tell whether restore wrote to the chosen file.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        c.make(path);
        const QByteArray chosen = fileHash(path);
        const auto restored = Backup::restore(path, folder.databasePath(), shippedKey(), QDateTime::currentDateTime());
        ASSERT_FALSE(restored.ok());
        // Only the start of the message is compared, because the text may go on after the reason.
        EXPECT_TRUE(restored.failure().text().startsWith(c.reason)) << restored.failure().text().toStdString();
        EXPECT_EQ(fileHash(folder.databasePath()), before);
        EXPECT_EQ(fileHash(path), chosen) << "the chosen file is only read";
        // Even a refused restore leaves no copy beside the database.
        EXPECT_EQ(dataFiles(), QStringList(QStringLiteral("morvex.db"))) << "no copy left behind";
    }
    // After all nine refusals, the live database still holds the text it had before any of them.
    EXPECT_EQ(itemText(folder.databasePath(), QStringLiteral("2024-03-01"), 1), QStringLiteral("现在的文字"));
}

// A file from outside may carry SQL of its own: a trigger runs at every write to its table, a view
// at every read (an endless recursive one would hang every start). Only what the program makes
// comes in; anything else is named in the refusal.
TEST_F(RestoreTest, AFileWithSchemaObjectsOfItsOwnIsRefusedByName)
{
    // Each case applies its statements to a fresh copy of the good backup. The refusal must name
    // every object the program does not make.
    struct Case {
        const char *name;
        QStringList statements;
        QString reason;
    };
    // A recursive query with no end condition. Any read of a view built on it never finishes.
    const QString loop =
        QStringLiteral("with recursive n(x) as (select 1 union all select x+1 from n) select x from n");
    const Case cases[] = {
        {"an extra trigger",
         {QStringLiteral("create trigger tr_evil after insert on tb_cjrj begin update tb_sys set val='0' where "
                         "code='04'; end")},
         QStringLiteral("触发器 tr_evil")},
        {"an endless recursive view", {QStringLiteral("create view v_loop as ") + loop}, QStringLiteral("视图 v_loop")},
        {"the program's trigger with another text",
         {QStringLiteral("drop trigger tr_cjrjday_insert"),
          QStringLiteral("create trigger tr_cjrjday_insert after insert on tb_cjrj begin delete from tb_plan; end")},
         QStringLiteral("触发器 tr_cjrjday_insert")},
        {"the program's view with another text",
         {QStringLiteral("drop view v_targetidname"), QStringLiteral("create view v_targetidname as ") + loop},
         QStringLiteral("视图 v_targetidname")},
        {"a view in place of the program's table",
         {QStringLiteral("drop table tb_cjrjday"), QStringLiteral("create view tb_cjrjday as ") + loop},
         QStringLiteral("视图 tb_cjrjday")},
        {"an extra table and index",
         {QStringLiteral("create table notes (text)"), QStringLiteral("create index ix_evil on tb_plan (planname)")},
         QStringLiteral("表 notes、索引 ix_evil")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        // Each case copies the backup rather than editing it, so later cases and the older-file
        // check still start from the good file.
        ASSERT_TRUE(QFile::copy(backupPath(), path));
        {
            Connection edit(QStringLiteral("edit"));
            // This connection passes ForeignCode::Keep, while the edit of the older file below
            // connects without it.
            ASSERT_TRUE(edit.connect(path, shippedKey(), Connection::ForeignCode::Keep));
            for (const QString &statement : c.statements)
                ASSERT_TRUE(edit.execute(statement)) << edit.errorText().toStdString();
        }
        const auto restored = Backup::restore(path, folder.databasePath(), shippedKey(), QDateTime::currentDateTime());
        ASSERT_FALSE(restored.ok());
        // The whole text is compared: a fixed prefix, then the kind and name of each object. Two
        // objects are joined by "、", as in the last case.
        EXPECT_EQ(restored.failure().text(), QStringLiteral("文件不是本程序的数据库，含有本程序不会建立的") + c.reason);
        EXPECT_EQ(fileHash(folder.databasePath()), before);
        EXPECT_EQ(dataFiles(), QStringList(QStringLiteral("morvex.db"))) << "no copy left behind";
    }
    // The program's own file, as an older version left it (before the day table), still comes in.
    const QString older = dir.filePath(QStringLiteral("older.db"));
    ASSERT_TRUE(QFile::copy(backupPath(), older));
    {
        Connection edit(QStringLiteral("edit"));
        ASSERT_TRUE(edit.connect(older, shippedKey()));
        // Removing the day table with its three triggers and adding ix_plan_unfinished is still
        // expected to restore. An index as such is therefore not what refuses ix_evil above.
        for (const char *statement :
             {"drop trigger tr_cjrjday_insert", "drop trigger tr_cjrjday_delete", "drop trigger tr_cjrjday_update",
              "drop table tb_cjrjday", "create index ix_plan_unfinished on tb_plan (pace)"})
            ASSERT_TRUE(edit.execute(QString::fromLatin1(statement))) << statement;
    }
    const auto restored = Backup::restore(older, folder.databasePath(), shippedKey(), QDateTime::currentDateTime());
    EXPECT_TRUE(restored.ok()) << restored.failure().text().toStdString();
}

TEST_F(RestoreTest, ADatabaseInUseElsewhereIsNotReplaced)
{
    // One that has written since its last checkpoint, and one that has only read.
    for (const bool writes : {true, false}) {
        SCOPED_TRACE(writes);
        Connection other(QStringLiteral("other program"));
        ASSERT_TRUE(other.connect(folder.databasePath(), shippedKey()));
        if (writes) {
            // The other connection inserts a row, so it has a write since its last checkpoint.
            ASSERT_TRUE(other.execute(
                QStringLiteral("insert into tb_cjrj (cjrjdate,dataid,data) values ('2024-03-05',2,'x')")));
        }
        const auto restored = Backup::restore(backupPath(), folder.databasePath(), shippedKey(),
                                              QDateTime(QDate(2024, 3, 10), QTime(9, 0)));
        ASSERT_FALSE(restored.ok());
        // Both kinds of open connection produce the same refusal text.
        EXPECT_EQ(restored.failure().text(), QStringLiteral("恢复失败，数据库正被其他程序使用"));
        // A new connection still reads the row the other one wrote, so the refused restore did not
        // drop it.
        EXPECT_EQ(itemText(folder.databasePath(), QStringLiteral("2024-03-05"), 2), QStringLiteral("x"));
        Recordset rs(other);
        // The refused restore leaves the other connection able to run a query.
        EXPECT_TRUE(rs.open(QStringLiteral("select count(*) from tb_cjrj"))) << "the other connection still reads";
    }
}

// Killed at any moment of restoring, the database still opens, whole: either the old one or the
// restored one.
TEST_F(RestoreTest, AKillDuringRestoreLeavesADatabaseThatOpens)
{
    // Holds the database's current text. Whichever of chosen.db and this file is in place when the
    // kill lands, the item reads one of the two texts checked at the end.
    const QString second = dir.filePath(QStringLiteral("second.db"));
    QFile::copy(folder.databasePath(), second);
    // A fixed seed gives every run the same sequence of delays. bounded(5, 120) yields 5 to 119
    // ms.
    QRandomGenerator random(20240310);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        QProcess loop;
        loop.start(QStringLiteral(VINTREL_RESTORE_LOOP),
                   {folder.databasePath(), ProgramFolder::shippedKey(), backupPath(), second});
        ASSERT_TRUE(loop.waitForStarted());
        // Past the first restores, then somewhere inside one.
        while (!loop.readAllStandardOutput().contains("restored") && loop.state() == QProcess::Running)
            loop.waitForReadyRead(5000);
        QTest::qWait(random.bounded(5, 120));
        // The helper must still be running when it is killed, or the round tests nothing. Its
        // error output is shown when it has already ended.
        ASSERT_EQ(loop.state(), QProcess::Running) << loop.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(loop.processId()), SIGKILL);
        loop.waitForFinished();

        Connection after(QStringLiteral("after"));
        // The kill must never leave a file that the key fails to open.
        ASSERT_TRUE(after.connect(folder.databasePath(), shippedKey())) << after.errorText().toStdString();
        Recordset rs(after);
        ASSERT_TRUE(rs.open(QStringLiteral("PRAGMA integrity_check")));
        QString verdict;
        rs.readText(0, verdict);
        // integrity_check returns the single row "ok" only when the file has no damage it can
        // find.
        EXPECT_EQ(verdict, QStringLiteral("ok"));
        // Closed before itemText opens a connection of its own.
        after.close();
        const QString text = itemText(folder.databasePath(), QStringLiteral("2024-03-01"), 1);
        EXPECT_TRUE(text == QStringLiteral("备份时的文字") || text == QStringLiteral("现在的文字"))
            << text.toStdString();
    }
}

// Through the window: the file menu's "恢复备份", a file named in the restore window, and every
// page shows the restored database.
TEST_F(RestoreTest, RestoringFromTheMenuReloadsThePages)
{
    FakeClock clock(QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
    CurrentDirectory cwd(folder.path());
    std::unique_ptr<MainWindow> window;
    ASSERT_NO_FATAL_FAILURE(startActiveWindow(window, folder.path(), clock, notifier, WindowSize::Maximized));
    // This pointer is kept across the restore. The check at the end proves the same page was
    // reloaded in place.
    QTextEdit *successes = window->diaryPage()->itemBox(1);
    ASSERT_EQ(successes->toPlainText(), QStringLiteral("现在的文字"));
    // The search window holds a connection of its own: restoring must close it too.
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    SearchWindow *search = window->searchWindow();
    ASSERT_NE(search, nullptr);
    auto *box = search->findChild<QLineEdit *>(QStringLiteral("搜索框"));
    QAbstractItemModel *results = search->findChild<QListView *>(QStringLiteral("搜索结果"))->model();
    // Clears the box, types the text as one key event, and waits while a search is still running.
    // It returns the number of result rows. A timed-out wait records a failure and the loop
    // continues.
    const auto searchFor = [&](const QString &text) {
        QSignalSpy finished(search, &SearchWindow::searchFinished);
        box->clear();
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, text, Qt::NoModifier);
        while (search->isSearching())
            EXPECT_TRUE(finished.wait(5000));
        return results->rowCount();
    };
    ASSERT_EQ(searchFor(QStringLiteral("现在的")), 1);
    // The menu clicks below need the main window active again after the search window opened.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Cleared so that only the restore's question and message are counted below.
    notifier.clear();

    bool dialogSeen = false;
    // The restore window is modal, so the menu click below does not return while it is open. This
    // timer fires inside its event loop, 100 ms in, to name the file and press "恢复".
    QTimer::singleShot(100, window.get(), [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        // Set only when the active modal widget is the restore window itself.
        dialogSeen = dialog->objectName() == QStringLiteral("恢复窗口");
        auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("备份文件"));
        QTest::mouseClick(file, Qt::LeftButton);
        QTest::keyClicks(file, backupPath());
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("恢复")), Qt::LeftButton);
    });
    QMenuBar *bar = window->menuBar();
    QMenu *fileMenu = bar->actions().first()->menu();
    // Opens the bar's first menu by clicking the centre of its title.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions().first()).center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fileMenu));
    QAction *restore = nullptr;
    for (QAction *action : fileMenu->actions())
        if (action->objectName() == QStringLiteral("恢复备份"))
            restore = action;
    ASSERT_NE(restore, nullptr);
    // The restore window, the question and the restore all run before this click returns. The
    // checks below see their outcome.
    QTest::mouseClick(fileMenu, Qt::LeftButton, {}, fileMenu->actionGeometry(restore).center());
    EXPECT_TRUE(dialogSeen);
    // Exactly one question is asked, titled "恢复备份".
    EXPECT_EQ(notifier.questionTitles, QStringList(QStringLiteral("恢复备份")));
    ASSERT_EQ(notifier.messages.size(), 1);
    EXPECT_TRUE(notifier.messages.first().startsWith(QStringLiteral("恢复完成。")))
        << notifier.messages.first().toStdString();
    EXPECT_EQ(successes->toPlainText(), QStringLiteral("备份时的文字"));
    EXPECT_EQ(itemText(folder.databasePath(), QStringLiteral("2024-03-01"), 1), QStringLiteral("备份时的文字"));
    // The search window sees the restored database: the current text is gone and the backup's text
    // is found.
    EXPECT_EQ(searchFor(QStringLiteral("现在的")), 0);
    EXPECT_EQ(searchFor(QStringLiteral("备份时")), 1);
}

// The restore window checks the chosen file before it closes: a wrong file is named for what it
// is in the window, which stays open; the question to replace the database only follows a file
// that passed.
TEST_F(RestoreTest, TheRestoreWindowChecksTheFileBeforeItCloses)
{
    const QString notes = dir.filePath(QStringLiteral("diary.md"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("# 2024-03-01\n\n## 成功三事\n\n跑步\n").toUtf8());
    }
    // Built for the live database. checkBeforeAccepting makes the window check a chosen file with
    // the key before it accepts.
    RestoreWindow window(folder.databasePath());
    window.checkBeforeAccepting(shippedKey());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *file = window.findChild<QLineEdit *>(QStringLiteral("备份文件"));
    auto *restore = window.findChild<QPushButton *>(QStringLiteral("恢复"));
    auto *verdict = window.findChild<QLabel *>(QStringLiteral("检查结果"));
    ASSERT_NE(verdict, nullptr);
    QTest::mouseClick(file, Qt::LeftButton);
    QTest::keyClicks(file, notes);
    // The Markdown file fails the check. The window stays open, is not accepted, and shows the
    // reason with the path.
    QTest::mouseClick(restore, Qt::LeftButton);
    EXPECT_TRUE(window.isVisible());
    EXPECT_NE(window.result(), QDialog::Accepted);
    EXPECT_TRUE(verdict->isVisible());
    EXPECT_EQ(verdict->text(), QStringLiteral("这个文件不能恢复：这不是 Vintrel 的数据库文件：") + notes);

    // Selects the typed path so the next keys replace it rather than append to it.
    file->selectAll();
    QTest::keyClicks(file, backupPath());
    QTest::mouseClick(restore, Qt::LeftButton);
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(window.chosenFile(), backupPath());
    // The copy that passed is what a restore puts in place, whatever happens to the chosen file.
    ASSERT_FALSE(window.checkedCopy().isEmpty());
    // The checked copy sits beside the database as a second file. Its bytes equal the chosen
    // backup.
    EXPECT_EQ(dataFiles(), (QStringList{QStringLiteral("morvex.db"), QFileInfo(window.checkedCopy()).fileName()}));
    EXPECT_EQ(fileHash(window.checkedCopy()), fileHash(backupPath()));
    // Discarding the unused checked copy leaves only the database, still unchanged.
    Backup::discardCheckedCopy(window.checkedCopy());
    EXPECT_EQ(dataFiles(), QStringList(QStringLiteral("morvex.db")));
    EXPECT_EQ(fileHash(folder.databasePath()), before);
}

// "立即备份" from the file menu: the file is named in the file dialog, the copy is written beside
// the program's open connections and opens with the key.
TEST_F(RestoreTest, BackUpNowFromTheMenuWritesACopyThatOpens)
{
    FakeClock clock(QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
    CurrentDirectory cwd(folder.path());
    std::unique_ptr<MainWindow> window;
    ASSERT_NO_FATAL_FAILURE(startActiveWindow(window, folder.path(), clock, notifier, WindowSize::Maximized));
    // A person answers the file dialog here.
    const QByteArray autoAnswer = qgetenv("VINTREL_AUTO_ANSWER");
    // Saved and removed for the duration of the click, then put back once the click returns.
    qunsetenv("VINTREL_AUTO_ANSWER");
    const QString target = dir.filePath(QStringLiteral("now.db"));
    // Fires 300 ms in, inside the modal file dialog's own event loop. It types the target into the
    // dialog's file name edit and confirms with Return.
    QTimer::singleShot(300, window.get(), [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->selectAll();
        QTest::keyClicks(name, target);
        QTest::keyClick(name, Qt::Key_Return);
    });
    QMenuBar *bar = window->menuBar();
    QMenu *fileMenu = bar->actions().first()->menu();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions().first()).center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fileMenu));
    QAction *backup = nullptr;
    for (QAction *action : fileMenu->actions())
        if (action->objectName() == QStringLiteral("立即备份"))
            backup = action;
    ASSERT_NE(backup, nullptr);
    // The file dialog opens and is answered before this click returns.
    QTest::mouseClick(fileMenu, Qt::LeftButton, {}, fileMenu->actionGeometry(backup).center());
    qputenv("VINTREL_AUTO_ANSWER", autoAnswer);
    // The copy is written on a pool thread; its message comes when it is done.
    for (int waited = 0; waited < 100 && notifier.messages.isEmpty(); ++waited)
        QTest::qWait(100);
    ASSERT_EQ(notifier.messages.size(), 1);
    EXPECT_EQ(notifier.messages.first(), QStringLiteral("备份完成：") + target);
    // The copy opens with the shipped key and holds the database's current text.
    EXPECT_EQ(itemText(target, QStringLiteral("2024-03-01"), 1), QStringLiteral("现在的文字"));
    // The group and other read bits are cleared on the backup file as well.
    EXPECT_EQ(QFileInfo(target).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

} // namespace

namespace {

// The restore window offers the rotating backups that exist, each with the time it was copied,
// and a click on one chooses it.
TEST(RestoreWindowTest, ListsTheRotatingBackupsWithTheirTimes)
{
    // No fixture here. The files only need to exist, so each holds a single byte.
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("morvex.db"));
    const QDateTime day(QDate(2024, 3, 10), QTime(9, 0, 5));
    const QDateTime month(QDate(2024, 3, 1), QTime(8, 30, 0));
    for (const auto &[suffix, time] :
         {std::pair{QStringLiteral(".日备份"), day}, std::pair{QStringLiteral(".月备份"), month}}) {
        QFile file(database + suffix);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        // setFileTime works on an open file, so each file is reopened after writing to set its
        // modification time.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }
    // Two earlier restores kept the databases they replaced.
    for (const char *stamp : {"20240305-101500", "20240307-203000"}) {
        // Two empty safety copies, named through safetyCopyPath from the times in the stamps.
        QFile kept(Backup::safetyCopyPath(
            database, QDateTime::fromString(QString::fromLatin1(stamp), QStringLiteral("yyyyMMdd-HHmmss"))));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    }
    RestoreWindow window(database);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *list = window.findChild<QListWidget *>(QStringLiteral("备份列表"));
    // Four entries in this order: the day backup, the month backup, then the safety copies with
    // the newest first. Each shows the time its path or file time gives.
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("日备份  2024-03-10 09:00:05"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("月备份  2024-03-01 08:30:00"));
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("恢复前  2024-03-07 20:30:00"));
    EXPECT_EQ(list->item(3)->text(), QStringLiteral("恢复前  2024-03-05 10:15:00"));
    // Each item carries the full path in Qt::UserRole. For a safety copy that is
    // "<database>.<stamp>.恢复前".
    EXPECT_EQ(list->item(3)->data(Qt::UserRole).toString(), database + QStringLiteral(".20240305-101500.恢复前"));
    // Clicking the month backup and then "恢复" accepts the window with that file's path.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("恢复")), Qt::LeftButton);
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(window.chosenFile(), database + QStringLiteral(".月备份"));
}

} // namespace
