/*
 * One computer of a sync test: a program folder, its database opened under the shipped key and
 * upgraded, and a FakeClock that both database connections stamp their edits with. The write
 * helpers first move the clock on, then run the same SQL the program's pages run, so each edit is
 * stamped later than the one before. The read helpers all go through rows(), which turns every
 * value into text and a NULL into "<null>". round() runs a SyncRound on the database file by its
 * path, while close, reopen and restoreDatabase free the file or replace it. dump and
 * dumpDifference give line sets that two devices can be compared by.
 */
#include "sync_devices.h"

#include "goals/goal_model.h"
#include "store/maintenance.h"
#include "store/recordset.h"

#include <QFile>
#include <gtest/gtest.h>

Device::Device(QDateTime now) : clock(std::move(now))
{
    openDatabase();
}

// The new folder's database file is removed first because QFile::copy does not overwrite. The copy
// then carries source's sync state, including its device id.
Device::Device(Device &source, QDateTime now) : clock(std::move(now))
{
    QFile::remove(folder.databasePath());
    source.copyDatabaseTo(folder.databasePath());
    openDatabase();
}

void Device::openDatabase()
{
    // The notifier collects the upgrade's messages, so a failed upgrade shows why it failed.
    db_ = std::make_unique<Database>(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()));
    EXPECT_TRUE(db_->openShared(notifier_));
    EXPECT_TRUE(upgradeDatabase(*db_, notifier_)) << notifier_.messages.join(QLatin1Char('\n')).toStdString();
    // The edits stamp their versions by this computer's clock, as the program's do by its own.
    db_->dataConnection.setClock(&clock);
    db_->systemConnection.setClock(&clock);
}

void Device::copyDatabaseTo(const QString &file)
{
    // Everything written is in the main file once the log is folded in.
    rows(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    QFile::remove(file);
    EXPECT_TRUE(QFile::copy(folder.databasePath(), file));
}

void Device::close()
{
    db_.reset();
}

void Device::reopen()
{
    openDatabase();
}

void Device::restoreDatabase(const QString &file)
{
    // The -wal and -shm files are removed together with the database. Otherwise a log left over
    // from the replaced database could be applied to the restored file.
    db_.reset();
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(folder.databasePath() + QLatin1String(suffix));
    EXPECT_TRUE(QFile::copy(file, folder.databasePath()));
    // Owner read and write are set so the reopened database can be written, whatever permissions
    // the copied file came with.
    QFile::setPermissions(folder.databasePath(), QFile::ReadOwner | QFile::WriteOwner);
    openDatabase();
}

SyncSettings testSettings(const QString &url, const QString &passphrase)
{
    // Only the address and passphrase are set; user, password and CA file keep their defaults.
    SyncSettings settings;
    settings.url = url;
    settings.passphrase = passphrase;
    return settings;
}

SyncOutcome Device::round(const QString &url, const QString &passphrase, const SyncRoundOptions &options)
{
    // The one-second step makes the round's stamps come after the last edit. The round opens the
    // database file itself, using the device's clock.
    clock.advanceSeconds(1);
    return SyncRound(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey()), testSettings(url, passphrase),
                     clock, options)
        .run();
}

QVector<QStringList> Device::rows(const QString &sql, const QVariantList &values)
{
    Recordset rs(connection());
    EXPECT_TRUE(rs.open(sql, values)) << rs.errorText().toStdString();
    QVector<QStringList> result;
    while (!rs.atEnd()) {
        QStringList row;
        // The number of columns is never asked for: the loop stops at the first column that
        // readText refuses. For example, "select 1, null" gives the row ["1", "<null>"].
        for (int column = 0;; ++column) {
            QString text;
            if (!rs.readText(column, text))
                break;
            row.append(rs.isNull(column) ? QStringLiteral("<null>") : text);
        }
        result.append(row);
        rs.next();
    }
    return result;
}

QString Device::scalar(const QString &sql, const QVariantList &values)
{
    const QVector<QStringList> found = rows(sql, values);
    // The result is empty only when there is no row or no column. A NULL value comes back as
    // "<null>", so toInt() on it gives 0.
    return found.isEmpty() || found.first().isEmpty() ? QString() : found.first().first();
}

void Device::exec(const QString &sql, const QVariantList &values)
{
    ASSERT_TRUE(connection().execute(sql, values)) << connection().errorText().toStdString();
}

void Device::setDiary(const QString &day, int item, const QString &text)
{
    // Seven seconds per edit give every edit a distinct opertime and version stamp, in the order
    // the test made the edits.
    clock.advanceSeconds(7);
    const QString now = timeText(clock.now());
    exec(QStringLiteral("update tb_cjrj set data=?, opertime=? where cjrjdate=? and dataid=?"), {text, now, day, item});
    // Zero changed rows means that day has no item with this number yet, so the same save turns
    // into an insert.
    if (connection().changes() == 0)
        exec(QStringLiteral("insert into tb_cjrj (cjrjdate, dataid, data, opertime) values (?, ?, ?, ?)"),
             {day, item, text, now});
}

QString Device::diary(const QString &day, int item)
{
    return scalar(QStringLiteral("select data from tb_cjrj where cjrjdate=? and dataid=?"), {day, item});
}

int Device::addPlan(const QString &name, int parent, int level)
{
    clock.advanceSeconds(7);
    // The next id is one more than the largest planid.
    const int id = scalar(QStringLiteral("select max(planid)+1 from tb_plan")).toInt();
    // A parent of 0 builds the path from an empty parent path.
    const QString parentPath = parent == 0 ? QString() : pathOf(parent);
    exec(QStringLiteral("insert into tb_plan (planid, planname, plancontent, timetypeid, targettypeid, pid, path, "
                        "startdate, state, pace, problem, solution, profit, method, opertime) "
                        "values (?, ?, ?, ?, 1, ?, ?, '2026-12-13', '正常', 0, '', '', '', '', ?)"),
         {id, name, name, level, parent, goals::newPlanPath(parentPath, id), timeText(clock.now())});
    return id;
}

int Device::addHabit(const QString &name, const QDate &month)
{
    clock.advanceSeconds(7);
    const int id = scalar(QStringLiteral("select max(planid)+1 from tb_plan")).toInt();
    exec(QStringLiteral("insert into tb_plan (planid, planname, plancontent, timetypeid, targettypeid, pid, path, "
                        "startdate, state, pace, problem, solution, profit, method, opertime) "
                        "values (?, ?, '', 0, 100, 0, ?, ?, '正常', 0, '', '', '', ?, ?)"),
         {id, name, goals::newPlanPath(QString(), id), QDate(month.year(), month.month(), 1).toString(Qt::ISODate),
          QString(93, QLatin1Char('0')), timeText(clock.now())});
    return id;
}

void Device::tickHabit(int id, int day)
{
    clock.advanceSeconds(7);
    QString days = habitDays(id);
    // day counts from 1, so day 3 sets the third character. Only method is written; opertime is
    // left as it is.
    days[day - 1] = QLatin1Char('1');
    exec(QStringLiteral("update tb_plan set method=? where planid=?"), {days, id});
}

void Device::untickHabit(int id, int day)
{
    clock.advanceSeconds(7);
    QString days = habitDays(id);
    days[day - 1] = QLatin1Char('0');
    exec(QStringLiteral("update tb_plan set method=? where planid=?"), {days, id});
}

void Device::setPlanContent(int id, const QString &text)
{
    clock.advanceSeconds(7);
    exec(QStringLiteral("update tb_plan set plancontent=?, opertime=? where planid=?"),
         {text, timeText(clock.now()), id});
}

QString Device::planContent(const QString &name)
{
    return scalar(QStringLiteral("select plancontent from tb_plan where planname=?"), {name});
}

void Device::movePlan(int id, int newParent)
{
    clock.advanceSeconds(7);
    // Both paths are read before anything is updated, since the second update rewrites them.
    const QString oldPath = pathOf(id);
    const QString newPath = goals::newPlanPath(newParent == 0 ? QString() : pathOf(newParent), id);
    exec(QStringLiteral("update tb_plan set pid=?, opertime=? where planid=?"), {newParent, timeText(clock.now()), id});
    // The old prefix is swapped for the new one on the plan and on every descendant: with old path
    // P and new path N, P-x becomes N-x. The pattern P-% skips a plan whose path only starts with
    // the same characters as P.
    exec(QStringLiteral("update tb_plan set path=? || substr(path, length(?)+1) where path=? or path like ? || '-%'"),
         {newPath, oldPath, oldPath, oldPath});
}

void Device::deletePlan(int id)
{
    const QString path = pathOf(id);
    // The plan itself and everything under its path go; the clock is not moved.
    exec(QStringLiteral("delete from tb_plan where planid=? or path like ? || '-%'"), {id, path});
}

void Device::setParameter(const QString &code, const QString &value)
{
    // Only a code that already exists is changed; an unknown code is never inserted.
    exec(QStringLiteral("update tb_sys set val=? where code=?"), {value, code});
}

int Device::planIdNamed(const QString &name)
{
    return scalar(QStringLiteral("select planid from tb_plan where planname=?"), {name}).toInt();
}

QString Device::pathOf(int id)
{
    return scalar(QStringLiteral("select path from tb_plan where planid=?"), {id});
}

QString Device::habitDays(int id)
{
    return scalar(QStringLiteral("select method from tb_plan where planid=?"), {id});
}

QStringList Device::planIds()
{
    QStringList ids;
    for (const QStringList &row : rows(QStringLiteral("select planid from tb_plan where planid<>0 order by planid")))
        ids.append(row.first());
    return ids;
}

QStringList Device::dump()
{
    QStringList lines;
    const auto add = [&](const QString &kind, const QString &sql) {
        for (const QStringList &row : rows(sql))
            lines.append(kind + QLatin1Char(' ') + row.join(QLatin1Char('|')));
    };
    // Plans are ordered by uid and reminders joined to the plan's uid, so the lines do not depend
    // on the order in which rows arrived. Only the listed parameter codes are compared.
    add(QStringLiteral("diary"), QStringLiteral("select cjrjdate, dataid, data, opertime from tb_cjrj order by 1, 2"));
    add(QStringLiteral("plan"),
        QStringLiteral("select uid, planid, pid, path, planname, plancontent, timetypeid, targettypeid, startdate, "
                       "state, pace, problem, solution, profit, method from tb_plan order by uid"));
    add(QStringLiteral("parameter"),
        QStringLiteral("select code, val from tb_sys where code in ('06','07',"
                       "'08','09','10','11','12','13','14','19','20','21') order by 1, 2"));
    add(QStringLiteral("reminder"), QStringLiteral("select p.uid, w.oprtime from tb_warn w join tb_plan p on "
                                                   "p.planid=w.PLANID order by 1"));
    return lines;
}

QStringList Device::lostTexts()
{
    QStringList texts;
    for (const QStringList &row : rows(QStringLiteral("select lost from tb_syncconflict order by id")))
        texts.append(row.first());
    return texts;
}

QStringList Device::badPaths()
{
    QStringList bad;
    for (const QStringList &row :
         rows(QStringLiteral("select p.planid, p.path, q.path from tb_plan p left join tb_plan q on q.planid=p.pid "
                             "where p.planid<>0"))) {
        // A plan whose parent row is gone always gives a mismatch line, because its expected path
        // is "(parent missing)".
        const QString expected = row.at(2) == QStringLiteral("<null>")
                                     ? QStringLiteral("(parent missing)")
                                     : goals::newPlanPath(row.at(2), row.at(0).toInt());
        if (row.at(1) != expected)
            bad.append(row.at(0) + QStringLiteral(": ") + row.at(1) + QStringLiteral(" != ") + expected);
    }
    return bad;
}

QString Device::deviceId()
{
    // Empty until a round has stored a device id.
    return scalar(QStringLiteral("select val from tb_syncstate where key='device'"));
}

QStringList dumpDifference(Device &first, Device &second)
{
    const QStringList one = first.dump();
    const QStringList two = second.dump();
    QStringList difference;
    // The difference is taken with contains, so a line that appears twice on one side and once on
    // the other shows no difference. A line only in first is marked "- ", and a line only in
    // second "+ ".
    for (const QString &line : one)
        if (!two.contains(line))
            difference.append(QStringLiteral("- ") + line);
    for (const QString &line : two)
        if (!one.contains(line))
            difference.append(QStringLiteral("+ ") + line);
    return difference;
}
