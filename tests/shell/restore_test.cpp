// Restoring a backup from the file menu while pages show the database that is about to be
// replaced: a goal under the property editor, a habit month on the habit page.
#include "backup/backup.h"
#include "goals/goal_model.h"
#include "goals/gui/goal_grids.h"
#include "goals/gui/goal_pages.h"
#include "goals/gui/property_editor.h"
#include "habits/gui/habit_page.h"
#include "shell/gui/main_window.h"
#include "store/recordset.h"
#include "support/database_fixture.h"
#include "support/started_window.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString kEditingText = QStringLiteral("还有正在编辑的目标或习惯，请完成编辑后再恢复备份");

QString cell(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}

QPoint centre(const QTableWidget *grid, int row, int column)
{
    return grid->visualRect(grid->model()->index(row, column)).center();
}

// The database written before the window starts; backUp() copies it as it is then.
class RestoreWindowTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        folder.writeSettings({{QStringLiteral("web/notice_url"), QStringLiteral("http://127.0.0.1:9/notice")},
                              {QStringLiteral("web/update_list_url"), QStringLiteral("http://127.0.0.1:9/list")},
                              {QStringLiteral("web/update_list_fallback_url"), QStringLiteral("http://127.0.0.1:9/l")},
                              {QStringLiteral("web/connectivity_url"), QStringLiteral("http://127.0.0.1:9/")}});
        clock.set(QDateTime(QDate(2026, 12, 13), QTime(9, 30)));
    }
    void TearDown() override
    {
        window.reset();
        cwd.reset();
    }
    void addPlan(int id, const QString &name, int level, int type, const QString &start = QStringLiteral("2026-12-01"))
    {
        exec(QStringLiteral("insert into tb_plan(planid,planname,plancontent,timetypeid,targettypeid,pid,path,"
                            "startdate,state,pace,problem,solution,profit,method,opertime)"
                            " values(?,?,'',?,?,0,?,?,'正常',0,'','','',?,'')"),
             {id, name, level, type, goals::newPlanPath(QString(), id), start, QString(93, QLatin1Char('0'))});
    }
    void backUp() { ASSERT_TRUE(Backup::backUpTo(folder.databasePath(), shippedKey(), backupPath()).ok()); }
    QString backupPath() const { return dir.filePath(QStringLiteral("chosen.db")); }
    static DatabaseKey shippedKey() { return DatabaseKey(ProgramFolder::shippedKey()); }

    void startWindow()
    {
        db->closeAll(notifier);
        cwd = std::make_unique<CurrentDirectory>(folder.path());
        ASSERT_NO_FATAL_FAILURE(startActiveWindow(window, folder.path(), clock, notifier, WindowSize::AsBuilt));
        window->resize(1100, 800);
        window->flushLayout();
    }
    QString windowScalar(const QString &sql, const QVariantList &values = {})
    {
        Recordset rs(window->database().dataConnection);
        EXPECT_TRUE(rs.open(sql, values)) << rs.errorText().toStdString();
        QString value;
        rs.readText(0, value);
        return value;
    }
    // "恢复备份" in the file menu, the backup named in the restore window if that comes up.
    // Whether it came up.
    bool restoreFromMenu()
    {
        bool dialogSeen = false;
        QTimer answer;
        answer.setInterval(50);
        QObject::connect(&answer, &QTimer::timeout, window.get(), [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog || dialog->objectName() != QStringLiteral("恢复窗口"))
                return;
            answer.stop();
            dialogSeen = true;
            auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("备份文件"));
            QTest::mouseClick(file, Qt::LeftButton);
            QTest::keyClicks(file, backupPath());
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("恢复")), Qt::LeftButton);
        });
        answer.start();
        QMenuBar *bar = window->menuBar();
        QMenu *fileMenu = bar->actions().first()->menu();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions().first()).center());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(fileMenu));
        QAction *restore = nullptr;
        for (QAction *action : fileMenu->actions())
            if (action->objectName() == QStringLiteral("恢复备份"))
                restore = action;
        EXPECT_NE(restore, nullptr);
        if (restore)
            QTest::mouseClick(fileMenu, Qt::LeftButton, {}, fileMenu->actionGeometry(restore).center());
        QTest::qWait(100);
        answer.stop();
        return dialogSeen;
    }

    QTemporaryDir dir;
    std::unique_ptr<CurrentDirectory> cwd;
    std::unique_ptr<MainWindow> window;
};

// The backup holds goal 1 in the wealth block; the database now holds a career goal 1. While the
// property editor is open on it the restore is refused, so the editor's OK cannot delete the
// plan that the restore would have brought back under its emptied cell. Once the editor is
// closed the restore goes through and the page shows the backup.
TEST_F(RestoreWindowTest, ARestoreWaitsForThePropertyEditor)
{
    addPlan(1, QStringLiteral("备份里的目标"), 2, 2);
    backUp();
    exec(QStringLiteral("update tb_plan set planname='现在的目标', targettypeid=1 where planid=1"));
    ASSERT_NO_FATAL_FAILURE(startWindow());
    window->tabs()->setCurrentIndex(goals::pageOfLevel(2));
    LevelGrid *tenYear = window->goalPages()->grid(2);
    ASSERT_EQ(cell(tenYear, 1, 0), QStringLiteral("1.现在的目标"));
    const QPoint at = centre(tenYear, 1, 0);
    QTest::mousePress(tenYear->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(tenYear->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tenYear->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(tenYear->viewport(), Qt::LeftButton, {}, at);
    PropertyEditor *editor = window->goalPages()->editor();
    ASSERT_FALSE(editor->isHidden());
    notifier.clear();

    EXPECT_FALSE(restoreFromMenu());
    EXPECT_TRUE(notifier.balloons.contains(kEditingText)) << notifier.balloons.join(u'|').toStdString();
    EXPECT_FALSE(editor->isHidden());
    auto *ok = window->findChild<QPushButton *>(QStringLiteral("目标属性确定按钮"));
    QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    ASSERT_TRUE(editor->isHidden());
    EXPECT_EQ(windowScalar(QStringLiteral("select planname||'|'||targettypeid from tb_plan where planid=1")),
              QStringLiteral("现在的目标|1"));

    notifier.clear();
    EXPECT_TRUE(restoreFromMenu());
    ASSERT_EQ(notifier.messages.size(), 1) << notifier.messages.join(u'|').toStdString();
    EXPECT_TRUE(notifier.messages.first().startsWith(QStringLiteral("恢复完成。")));
    EXPECT_EQ(windowScalar(QStringLiteral("select planname||'|'||targettypeid from tb_plan where planid=1")),
              QStringLiteral("备份里的目标|2"));
    const int b1 = window->goalPages()->blocks().b1;
    EXPECT_EQ(cell(tenYear, 1, 0), QString());
    EXPECT_EQ(cell(tenYear, b1 + 1, 0), QStringLiteral("1.备份里的目标"));
}

// The backup holds 3-year goal 5 and no habit this month; the database now holds habit 5 this
// month, shown on the habit page. After the restore the page shows the month of the backup
// (empty blocks, the year and month set), and a habit typed there is a new habit of the month:
// goal 5 is left alone.
TEST_F(RestoreWindowTest, ARestoreEmptiesTheHabitBlocksOfAMonthWithoutHabits)
{
    addPlan(5, QStringLiteral("读完一百本书"), 4, 1, QStringLiteral("2026-01-05"));
    backUp();
    exec(QStringLiteral("delete from tb_plan where planid=5"));
    addPlan(5, QStringLiteral("早起"), 0, 100);
    ASSERT_NO_FATAL_FAILURE(startWindow());
    window->tabs()->setCurrentIndex(9);
    HabitPage *page = window->habitPage();
    ASSERT_NE(page, nullptr);
    QTableWidget *grid = page->grid();
    ASSERT_EQ(cell(grid, 1, 3), QStringLiteral("早起"));
    notifier.clear();

    EXPECT_TRUE(restoreFromMenu());
    ASSERT_EQ(notifier.messages.size(), 1) << notifier.messages.join(u'|').toStdString();
    EXPECT_TRUE(notifier.messages.first().startsWith(QStringLiteral("恢复完成。")))
        << notifier.messages.first().toStdString();
    EXPECT_EQ(page->displayedMonth(), QStringLiteral("2026/12"));
    EXPECT_EQ(page->findChild<QComboBox *>(QStringLiteral("组合框习惯"))->currentText(), QStringLiteral("2026年"));
    for (const int nameRow : {1, 7, 13}) {
        EXPECT_EQ(cell(grid, nameRow, 3), QString()) << nameRow;
        EXPECT_EQ(cell(grid, nameRow + 5, 7), QString()) << nameRow;
    }

    // The user names a habit in the first block.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre(grid, 1, 3));
    ASSERT_EQ(QApplication::focusWidget(), grid);
    for (const char c : QByteArray("sleep"))
        QTest::keyClick(QApplication::focusWidget(), c);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The cell editor hands its text over from the event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(windowScalar(QStringLiteral("select planname||'|'||timetypeid||'|'||targettypeid from tb_plan"
                                          " where planid=5")),
              QStringLiteral("读完一百本书|4|1"));
    EXPECT_EQ(windowScalar(QStringLiteral("select planid>5 and startdate='2026-12-01' and targettypeid=100 from"
                                          " tb_plan where planname='sleep'")),
              QStringLiteral("1"));
    EXPECT_TRUE(notifier.messages.size() == 1) << notifier.messages.join(u'|').toStdString();
}

// The file restored is the very copy that passed the check: a chosen file that changes while
// the user is asked is not what comes in. Whatever the answer, the checked copy goes away, and
// "no" leaves the database as it was.
TEST_F(RestoreWindowTest, TheCheckedCopyIsWhatComesInAndNothingIsLeftBehind)
{
    addPlan(1, QStringLiteral("备份里的目标"), 2, 2);
    backUp();
    const QString original = dir.filePath(QStringLiteral("original.db"));
    ASSERT_TRUE(QFile::copy(backupPath(), original));
    exec(QStringLiteral("update tb_plan set planname='换进来的文件' where planid=1"));
    const QString swapped = dir.filePath(QStringLiteral("swapped.db"));
    ASSERT_TRUE(Backup::backUpTo(folder.databasePath(), shippedKey(), swapped).ok());
    exec(QStringLiteral("update tb_plan set planname='现在的目标' where planid=1"));
    ASSERT_NO_FATAL_FAILURE(startWindow());
    const QString checked = Backup::checkedCopyPath(folder.databasePath());

    struct Case {
        bool agree;
        QString planAfter;
    };
    for (const Case &c : {Case{false, QStringLiteral("现在的目标")}, Case{true, QStringLiteral("备份里的目标")}}) {
        SCOPED_TRACE(c.agree);
        notifier.clear();
        notifier.answerNext(c.agree);
        notifier.whileAsking = [&] {
            EXPECT_TRUE(QFileInfo::exists(checked));
            QFile::remove(backupPath());
            ASSERT_TRUE(QFile::copy(swapped, backupPath()));
        };
        ASSERT_TRUE(restoreFromMenu());
        notifier.whileAsking = nullptr;
        ASSERT_EQ(notifier.questions.size(), 1);
        EXPECT_EQ(windowScalar(QStringLiteral("select planname from tb_plan where planid=1")), c.planAfter);
        EXPECT_FALSE(QFileInfo::exists(checked));
        EXPECT_EQ(Backup::safetyCopies(folder.databasePath()).size(), c.agree ? 1 : 0);
        QFile::remove(backupPath());
        ASSERT_TRUE(QFile::copy(original, backupPath()));
    }
}

// An open cell editor on the habit page holds the restore back too.
TEST_F(RestoreWindowTest, ARestoreWaitsForAHabitCellBeingTyped)
{
    addPlan(5, QStringLiteral("读完一百本书"), 4, 1, QStringLiteral("2026-01-05"));
    backUp();
    ASSERT_NO_FATAL_FAILURE(startWindow());
    window->tabs()->setCurrentIndex(9);
    QTableWidget *grid = window->habitPage()->grid();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre(grid, 1, 3));
    QTest::keyClick(QApplication::focusWidget(), 'r');
    ASSERT_TRUE(window->habitPage()->cellEditorOpen());
    notifier.clear();
    EXPECT_FALSE(restoreFromMenu());
    EXPECT_TRUE(notifier.balloons.contains(kEditingText)) << notifier.balloons.join(u'|').toStdString();
    EXPECT_TRUE(notifier.messages.isEmpty()) << notifier.messages.join(u'|').toStdString();
}

} // namespace
