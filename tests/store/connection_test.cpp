/*
 * Tests the storage layer: PBKDF2-HMAC-SHA1 key derivation, opening the encrypted file with
 * Connection, bound values and the texts of failures, Recordset reads and table opens, Transaction
 * rollback, the shipped schema, and the putting back of the program's triggers and views when a
 * file is opened. The tests that need an open file use the DatabaseTest fixture. Its db holds two
 * connections to one file, a system one and a data one, and its exec, scalar and count helpers run
 * statements on that file.
 */
#include "store/maintenance.h"
#include "support/database_fixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <openssl/evp.h>
#include <sqlite3.h>

namespace {

// The published PBKDF2-HMAC-SHA1 vectors, and passwords past one SHA-1 block (hashed first) and
// sizes of more than one block checked against OpenSSL's own derivation.
TEST(DatabaseKeyDerivation, GivesThePublishedVectorsAndOpenSslsBytes)
{
    struct Case {
        QByteArray password;
        QByteArray salt;
        int rounds;
        QByteArray expectedHex; // empty: compare with OpenSSL
        int size;
    };
    const QByteArray longPassword(100, 'k');
    // The first five rows carry fixed expected bytes; the password with NULs is built with an
    // explicit length of 9, so its lengths never come from C strings. Among the last three, a
    // 100-byte password is longer than SHA-1's 64-byte block, so HMAC hashes it first. A 41-byte
    // output needs three 20-byte blocks with the last cut to 1 byte (20 + 20 + 1), and an empty
    // password is taken as is.
    const Case cases[] = {
        {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6", 20},
        {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066", 20},
        {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633", 20},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038", 25},
        {QByteArray("pass\0word", 9), QByteArray("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3", 16},
        {longPassword, "0123456789abcdef", 64000, {}, 32},
        {QByteArray(64, 'x'), "0123456789abcdef", 3, {}, 41},
        {"", "0123456789abcdef", 10, {}, 32},
    };
    for (const Case &c : cases) {
        // The trace names the case in any failure report, since one loop runs all eight cases.
        SCOPED_TRACE(c.password.toStdString() + " rounds " + std::to_string(c.rounds));
        QByteArray expected = QByteArray::fromHex(c.expectedHex);
        // Only then is OpenSSL asked. It fills c.size bytes of the resized buffer and returns 1 on
        // success.
        if (expected.isEmpty()) {
            expected.resize(c.size);
            ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1(c.password.constData(), static_cast<int>(c.password.size()),
                                             reinterpret_cast<const unsigned char *>(c.salt.constData()),
                                             static_cast<int>(c.salt.size()), c.rounds, c.size,
                                             reinterpret_cast<unsigned char *>(expected.data())),
                      1);
        }
        // Compared as hex, so a mismatch prints in readable form.
        EXPECT_EQ(pbkdf2HmacSha1(c.password, c.salt, c.rounds, c.size).toHex(), expected.toHex());
    }
}

TEST(ConnectionConnect, ShippedFileIsEncryptedAndOpensOnlyWithItsKey)
{
    ProgramFolder folder;
    QFile file(folder.databasePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A plain SQLite file begins with a fixed 16-byte header, so an encrypted file must differ in
    // those bytes.
    EXPECT_NE(file.read(16), QByteArray("SQLite format 3\0", 16)) << "the shipped file must not be plain";
    file.close();

    Connection right(QStringLiteral("数据库连接1"));
    EXPECT_TRUE(right.connect(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey())));

    Connection wrong(QStringLiteral("数据库连接2"));
    // A wrong key fails at connect itself. The connection is left closed and its errorText set.
    EXPECT_FALSE(wrong.connect(folder.databasePath(), DatabaseKey(QStringLiteral("not the key"))));
    EXPECT_FALSE(wrong.isOpen());
    EXPECT_FALSE(wrong.errorText().isEmpty());
}

TEST(ConnectionConnect, MissingFileFailsAndIsNeverCreated)
{
    ProgramFolder folder(ProgramFolder::Database::None);
    Connection connection(QStringLiteral("数据库连接1"));
    // The file is opened only if it exists; connect never creates an empty one.
    EXPECT_FALSE(connection.connect(folder.databasePath(), DatabaseKey(ProgramFolder::shippedKey())));
    EXPECT_FALSE(QFile::exists(folder.databasePath()));
}

class ConnectionTest : public DatabaseTest
{
};

TEST_F(ConnectionTest, ValuesAreBoundSoQuotesAndPercentSignsAreStoredAsTheyAre)
{
    // The value holds quotes, a percent sign, a comment marker and a semicolon. Bound through ?,
    // it is stored and read back character for character.
    const QString name = QStringLiteral("it's 100% \"done\" -- ; drop table tb_plan");
    exec(QStringLiteral("insert into tb_plan (planid, planname, path) values (?, ?, ?)"),
         {7, name, QStringLiteral("0-07")});
    EXPECT_EQ(scalar(QStringLiteral("select planname from tb_plan where planid=7")), name);
    // In the LIKE pattern, the % of the bound value is a wildcard, so "it's%" matches the stored
    // name by its prefix. The count is 1.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan where planname like ?"), {QStringLiteral("it's%")}),
              1);
}

TEST_F(ConnectionTest, FailureMessageShowsTheStatementAsExecutedWithItsValues)
{
    Connection &connection = db->dataConnection;
    // The shipped tb_plan already holds planid 0 as its root row, so this insert fails on UNIQUE.
    ASSERT_FALSE(connection.execute(QStringLiteral("insert into tb_plan (planid, planname) values (?, ?)"),
                                    {0, QStringLiteral("o'clock")}));
    // lastStatement shows the statement with its values put in: numbers bare, and text in single
    // quotes with each quote doubled, as in 'o''clock'.
    EXPECT_EQ(connection.lastStatement(),
              QStringLiteral("insert into tb_plan (planid, planname) values (0, 'o''clock')"));
    // The text is the prefix, then the statement, then "]:" and the error text.
    const QString text = executeFailureText(QStringLiteral("数据库连接2._高表目标周_结束编辑.插入失败["),
                                            connection.lastStatement(), connection.errorText());
    EXPECT_TRUE(text.startsWith(QStringLiteral("数据库连接2._高表目标周_结束编辑.插入失败[insert into tb_plan")));
    EXPECT_TRUE(text.contains(QStringLiteral("'o''clock')]:")));
    EXPECT_TRUE(text.contains(QStringLiteral("UNIQUE")));

    Recordset rs(db->dataConnection);
    ASSERT_FALSE(rs.open(QStringLiteral("select nothing from tb_nowhere where code=?"), {QStringLiteral("03")}));
    // Unlike the failure of execute, the failure of open shows the statement with its ? unfilled,
    // and the error follows the bracket with no colon.
    EXPECT_EQ(openFailureText(QStringLiteral("记录集2.打开失败。取晨间日记表内容。["), rs.statement(), rs.errorText()),
              QStringLiteral("记录集2.打开失败。取晨间日记表内容。[select nothing from tb_nowhere where code=?]"
                             "no such table: tb_nowhere"));
}

TEST_F(ConnectionTest, ReadsOfAnEmptyResultGiveEmptyTextAndKeepThePresetNumber)
{
    Recordset rs(db->dataConnection);
    ASSERT_TRUE(rs.open(QStringLiteral("select planid, planname from tb_plan where planid=?"), {12345}));
    EXPECT_EQ(rs.recordCount(), 0);
    QString text = QStringLiteral("old");
    int number = 42;
    // On an empty result, readText fails and clears its target, while readInt fails and leaves its
    // target as it was. That is why a preset such as 42 here survives.
    EXPECT_FALSE(rs.readText(1, text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(rs.readInt(0, number));
    EXPECT_EQ(number, 42);
    EXPECT_FALSE(rs.next());
}

TEST_F(ConnectionTest, RecordsetWalksEveryRowInOrderAndReadsNumbersAsText)
{
    // Together with the shipped root row (planid 0, pace 0), these inserts make three rows.
    exec(QStringLiteral("insert into tb_plan (planid, planname, pace) values (1, 'a', 0.25), (2, 'b', 1)"));
    Recordset rs(db->dataConnection);
    ASSERT_TRUE(rs.open(QStringLiteral("select planid, pace from tb_plan order by planid")));
    ASSERT_EQ(rs.recordCount(), 3);
    QStringList seen;
    // The recordset starts on its first row, so the loop reads before it calls next, and next
    // returns false after the last row.
    do {
        QString id, pace;
        ASSERT_TRUE(rs.readText(0, id));
        ASSERT_TRUE(rs.readText(1, pace));
        seen << id + QLatin1Char('=') + pace;
    } while (rs.next());
    // Numbers come back as text, with no padding: 0.25 reads as "0.25" and 1 reads as "1".
    EXPECT_EQ(seen, QStringList({QStringLiteral("0=0"), QStringLiteral("1=0.25"), QStringLiteral("2=1")}));
}

TEST_F(ConnectionTest, OpenTableFailsForAMissingTableAndRefusesAnythingButAName)
{
    // tb_cjrj is in the shipped file, but tb_sys is not, so a plain name of a missing table fails
    // too.
    EXPECT_TRUE(Recordset(db->systemConnection).openTable(QStringLiteral("tb_cjrj")));
    EXPECT_FALSE(Recordset(db->systemConnection).openTable(QStringLiteral("tb_sys")));
    // A name with a statement attached is refused, and tb_plan still has its one row afterwards.
    EXPECT_FALSE(Recordset(db->systemConnection).openTable(QStringLiteral("tb_plan; delete from tb_plan")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_plan")), 1);
    // Refused before any statement is made; a plain name of a missing table gets SQLite's answer.
    for (const QString &name : {QString(), QStringLiteral("1tb"), QStringLiteral("tb-plan"), QStringLiteral("tb_plan "),
                                QStringLiteral("tb_plan\""), QStringLiteral("计划表"), QStringLiteral("tb_planｘ")}) {
        // From these refusals, a name may hold only ASCII letters, digits and underscores, and
        // must not begin with a digit. An empty name, a hyphen, a trailing space, a quote, CJK
        // characters and a fullwidth letter are all refused.
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(Recordset(db->systemConnection).openTable(name));
        EXPECT_EQ(db->systemConnection.errorText(), QStringLiteral("invalid table name"));
    }
    // _tb_9 passes the name check, so the failure comes from SQLite and errorText says something
    // else.
    EXPECT_FALSE(Recordset(db->systemConnection).openTable(QStringLiteral("_tb_9")));
    EXPECT_NE(db->systemConnection.errorText(), QStringLiteral("invalid table name"));
}

TEST_F(ConnectionTest, TransactionRollsBackUnlessCommitted)
{
    {
        // If the transaction is destroyed without a commit, the update made inside it is rolled
        // back and the root keeps its name.
        Transaction transaction(db->dataConnection);
        ASSERT_TRUE(transaction.isActive());
        exec(QStringLiteral("update tb_plan set planname='changed' where planid=0"));
    }
    EXPECT_EQ(scalar(QStringLiteral("select planname from tb_plan where planid=0")), QStringLiteral("无上级计划"));
    {
        Transaction transaction(db->dataConnection);
        exec(QStringLiteral("update tb_plan set planname='changed' where planid=0"));
        EXPECT_TRUE(transaction.commit());
    }
    EXPECT_EQ(scalar(QStringLiteral("select planname from tb_plan where planid=0")), QStringLiteral("changed"));
}

TEST_F(ConnectionTest, WritesOfOneConnectionAreSeenByTheOther)
{
    // The write goes through the system connection, and the fixture's read afterwards sees it.
    ASSERT_TRUE(
        db->systemConnection.execute(QStringLiteral("insert into tb_cjrj (cjrjdate, dataid, data) values (?, ?, ?)"),
                                     {QStringLiteral("2026-12-13"), 5, QStringLiteral("写计划")}));
    EXPECT_EQ(scalar(QStringLiteral("select data from tb_cjrj where cjrjdate=? and dataid=?"),
                     {QStringLiteral("2026-12-13"), 5}),
              QStringLiteral("写计划"));
}

TEST_F(ConnectionTest, ShippedSchemaHoldsTheFixedRowsAndTheTypeLabelView)
{
    EXPECT_EQ(scalar(QStringLiteral("select path from tb_plan where planid=0")), QStringLiteral("0"));
    // The shipped file holds 8 time types, and no habit type 100 until a start adds one.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_timetype")), 8);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_targettype where targettypeid=100")), 0);
    Recordset rs(db->dataConnection);
    ASSERT_TRUE(rs.open(QStringLiteral("select * from v_targetidname")));
    QStringList labels;
    // The view has at least one row, so reading before next is sound here. Each label is the id
    // and the name joined by a colon.
    do {
        QString label;
        rs.readText(0, label);
        labels << label;
    } while (rs.next());
    EXPECT_EQ(labels,
              QStringList({QStringLiteral("1:事业"), QStringLiteral("2:财富"), QStringLiteral("3:家庭生活"),
                           QStringLiteral("4:学习成长"), QStringLiteral("5:人际关系"), QStringLiteral("6:健康休闲")}));
    EXPECT_FALSE(Recordset(db->systemConnection).openTable(QStringLiteral("tb_sys")));
}

// A trigger or view under one of the program's names whose text is another's (a file restored
// by an older version, or edited by hand) is put back at the next open: the program's statements
// never set it off, and the upgrade's "if not exists" cannot keep it. A recursive view under the
// program's name of a table no longer hangs the reads of that table.
TEST_F(ConnectionTest, TheProgramsTriggersAndViewsArePutBackOnOpen)
{
    // The upgrade is run first, so that the program's own triggers and view exist and their texts
    // can be kept as the reference.
    ASSERT_TRUE(upgradeDatabase(*db, notifier));
    const auto textOf = [this](const QString &name) {
        return scalar(QStringLiteral("select sql from sqlite_master where name=?"), {name});
    };
    const QString dayTrigger = textOf(QStringLiteral("tr_cjrjday_insert"));
    const QString syncTrigger = textOf(QStringLiteral("tr_sync_cjrj_insert"));
    const QString labels = textOf(QStringLiteral("v_targetidname"));
    ASSERT_FALSE(dayTrigger.isEmpty());
    ASSERT_FALSE(syncTrigger.isEmpty());
    // Each one is replaced under the same name with another text. The day trigger now resets code
    // 04, the sync trigger deletes every plan but the root, and the view counts without end.
    exec(QStringLiteral("drop trigger tr_cjrjday_insert"));
    exec(QStringLiteral("create trigger tr_cjrjday_insert after insert on tb_cjrj begin "
                        "update tb_sys set val='0' where code='04'; end"));
    exec(QStringLiteral("drop trigger tr_sync_cjrj_insert"));
    exec(QStringLiteral("create trigger tr_sync_cjrj_insert after insert on tb_cjrj begin "
                        "delete from tb_plan where planid<>0; end"));
    exec(QStringLiteral("drop view v_targetidname"));
    exec(QStringLiteral("create view v_targetidname as with recursive n(x) as (select 1 union all select x+1 from n) "
                        "select x from n"));
    // A fault planted by a test of its own name stays: only the program's names are its own.
    exec(QStringLiteral("create trigger test_only after insert on tb_warn begin select 1; end"));
    // Code 04 is set to "1", so a run of the planted day trigger would show up later as "0".
    exec(QStringLiteral("update tb_sys set val='1' where code='04'"));
    db->closeAll(notifier);

    Connection reopened(QStringLiteral("数据库连接2"));
    // The putting back happens at connect, on the reopened file.
    ASSERT_TRUE(reopened.connect(folder.databasePath(), db->key())) << reopened.errorText().toStdString();
    // Should the view still loop, the read ends with an error instead of hanging the test.
    QDeadlineTimer deadline(5000);
    // SQLite calls the handler about every 1000 virtual machine steps, and a nonzero return
    // interrupts the statement. Past the 5000 ms deadline, a looping read therefore fails instead
    // of running on.
    sqlite3_progress_handler(
        reopened.handle(), 1000, [](void *timer) { return static_cast<QDeadlineTimer *>(timer)->hasExpired() ? 1 : 0; },
        &deadline);
    // This insert fires whatever triggers tb_cjrj has at this point.
    ASSERT_TRUE(
        reopened.execute(QStringLiteral("insert into tb_cjrj (cjrjdate, dataid, data) values ('2024-05-01', 1, 'x')")));
    const auto read = [&reopened](const QString &sql) {
        Recordset rs(reopened);
        QStringList rows;
        if (!rs.open(sql))
            return QStringList(QStringLiteral("<failed: ") + reopened.errorText() + QLatin1Char('>'));
        // The loop checks atEnd before each read, so an empty result gives an empty list instead
        // of a read of a missing row.
        for (; !rs.atEnd(); rs.next()) {
            QString text;
            rs.readText(0, text);
            rows << text;
        }
        return rows;
    };
    // None of the planted texts ran. Code 04 stays "1", tb_plan keeps its root row, the day
    // trigger copied the insert into tb_cjrjday, and the view gives its six labels.
    EXPECT_EQ(read(QStringLiteral("select val from tb_sys where code='04'")), QStringList(QStringLiteral("1")));
    EXPECT_EQ(read(QStringLiteral("select count(*) from tb_plan")), QStringList(QStringLiteral("1")));
    EXPECT_EQ(read(QStringLiteral("select cjrjdate from tb_cjrjday")), QStringList(QStringLiteral("2024-05-01")));
    EXPECT_EQ(read(QStringLiteral("select count(*) from v_targetidname")), QStringList(QStringLiteral("6")));
    // The same statements, laid out as the upgrade writes them.
    QStringList putBack =
        read(QStringLiteral("select sql from sqlite_master where name in "
                            "('tr_cjrjday_insert','tr_sync_cjrj_insert','v_targetidname') order by name"));
    // simplified collapses runs of whitespace, so only layout may differ from the texts recorded
    // after the upgrade.
    for (QString &text : putBack)
        text = text.simplified();
    EXPECT_EQ(putBack, (QStringList{dayTrigger.simplified(), syncTrigger.simplified(), labels.simplified()}));
    // test_only is not one of the program's names, so it is still there.
    EXPECT_EQ(read(QStringLiteral("select count(*) from sqlite_master where name='test_only'")),
              QStringList(QStringLiteral("1")));
}

} // namespace
