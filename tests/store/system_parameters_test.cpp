/*
 * Checks SystemParameters against the tb_sys rows that upgradeDatabase fills in, with nineteen
 * rows expected after each upgrade. The fixture's read helper turns a failed read into text, so a
 * single comparison covers both the value and the failure, and its writeFlag passes the current
 * value back in as the old one. The tests cover trimming on read, writes that touch only their own
 * code, the exact failure texts and how reported and reportedValue hand them to the notifier, flag
 * writes skipped when nothing changes, and missing rows recreated by a second upgrade.
 */
#include "store/maintenance.h"
#include "store/system_parameters.h"
#include "support/database_fixture.h"

namespace {

class SystemParametersTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // The upgrade has to run first so that every code has its default row, and clearing the
        // notifier afterwards lets tests assert that the store itself added no messages.
        ASSERT_TRUE(upgradeDatabase(*db, notifier));
        notifier.clear();
    }
    // The value read, or the failure's message in its place.
    QString read(const QString &code)
    {
        // The "failed: " prefix keeps a failure apart from an empty stored value, which reads as
        // an empty string.
        const StoreResult<QString> value = SystemParameters(*db).read(code);
        return value.ok() ? *value : QStringLiteral("failed: ") + value.failure().text();
    }
    static QString failureText(const StoreStatus &status) { return status.ok() ? QString() : status.failure().text(); }
    StoreStatus writeFlag(const QString &code, int position, QChar flag, const QString &name)
    {
        return SystemParameters(*db).writeFlag(code, read(code), position, flag, name);
    }
};

TEST_F(SystemParametersTest, ReadTrimsSpacesSoOneSpaceDefaultsReadAsEmpty)
{
    EXPECT_EQ(read(ParameterCode::DiaryReminderHours), QStringLiteral("2"));
    EXPECT_EQ(read(ParameterCode::SinaAccessToken), QString());
    EXPECT_EQ(read(ParameterCode::ContentList), QStringLiteral("1|0|0|0|0|0|0|0|0|0|0"));
    // A missing row is not a failure: it reads the same as an empty value.
    EXPECT_EQ(read(QStringLiteral("99")), QString()) << "a code without a row";
    EXPECT_TRUE(notifier.messages.isEmpty());

    exec(QStringLiteral("update tb_sys set val=? where code='21'"), {QStringLiteral("  梦想 ID\t ")});
    // Only spaces are trimmed: "  梦想 ID\t " loses its two leading spaces and one trailing space
    // but keeps the tab.
    EXPECT_EQ(read(ParameterCode::ShareId), QStringLiteral("梦想 ID\t")) << "only spaces are trimmed";
}

TEST_F(SystemParametersTest, WriteStoresAnyTextAndLeavesOtherCodesAlone)
{
    const QString value = QStringLiteral("it's a 'quoted' token");
    EXPECT_TRUE(SystemParameters(*db).write(ParameterCode::SinaAccessToken, value, QString()).ok());
    EXPECT_EQ(read(ParameterCode::SinaAccessToken), value);
    EXPECT_EQ(read(ParameterCode::TencentAccessToken), QString());
    // Updating a code that has no row still reports success, and the row count below shows that no
    // row was inserted.
    EXPECT_TRUE(SystemParameters(*db).write(QStringLiteral("77"), QStringLiteral("x"), QString()).ok())
        << "no row: nothing changes";
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_sys")), 19);
}

TEST_F(SystemParametersTest, FailuresComeBackInTheirFixedMessageShapes)
{
    // Once the table is renamed, every statement fails with the same SQLite error, so the full
    // message texts can be compared exactly.
    exec(QStringLiteral("alter table tb_sys rename to tb_sys_gone"));
    EXPECT_EQ(
        read(ParameterCode::UserPassword),
        QStringLiteral("failed: 记录集1.打开失败。取终。[select val from tb_sys where code=?]no such table: tb_sys"));
    EXPECT_EQ(failureText(
                  SystemParameters(*db).write(ParameterCode::ShareId, QStringLiteral("abc"), QStringLiteral("分享ID"))),
              QStringLiteral("数据库连接1._选择框自动启动_被单击.更新系统参数分享ID失败["
                             "update tb_sys set val=? where code=?]:no such table: tb_sys"));
    EXPECT_TRUE(notifier.messages.isEmpty()) << "the store shows nothing itself";

    // The widget side shows them as they are, and a failed read stands for empty text.
    EXPECT_EQ(reportedValue(SystemParameters(*db).read(ParameterCode::ShareId), notifier), QString());
    // reported returns false for a failed status and passes its text on unchanged; the read's
    // message comes first because it was reported first.
    EXPECT_FALSE(
        reported(SystemParameters(*db).write(ParameterCode::ShareId, QStringLiteral("abc"), QStringLiteral("分享ID")),
                 notifier));
    EXPECT_EQ(notifier.messages,
              QStringList(
                  {QStringLiteral("记录集1.打开失败。取终。[select val from tb_sys where code=?]no such table: tb_sys"),
                   QStringLiteral("数据库连接1._选择框自动启动_被单击.更新系统参数分享ID失败["
                                  "update tb_sys set val=? where code=?]:no such table: tb_sys")}));
}

TEST_F(SystemParametersTest, WriteFlagChangesOneCharacterAndWritesOnlyOnChange)
{
    // Positions count characters from 1, separators included: position 21 of the 21-character
    // ContentList value is its last flag.
    EXPECT_TRUE(writeFlag(ParameterCode::SendList, 3, QLatin1Char('1'), QStringLiteral("发送微博列表")).ok());
    EXPECT_EQ(read(ParameterCode::SendList), QStringLiteral("0|1"));
    EXPECT_TRUE(writeFlag(ParameterCode::ContentList, 21, QLatin1Char('1'), QStringLiteral("微博内容列表")).ok());
    EXPECT_EQ(read(ParameterCode::ContentList), QStringLiteral("1|0|0|0|0|0|0|0|0|0|1"));

    // Unchanged: not even a failing write is attempted.
    exec(QStringLiteral("create trigger no_writes before update on tb_sys begin select raise(fail, 'locked'); end"));
    // The trigger fails every update, so this success shows that writing '1' over an existing '1'
    // skips the update entirely.
    EXPECT_TRUE(writeFlag(ParameterCode::SendList, 3, QLatin1Char('1'), QStringLiteral("发送微博列表")).ok());
    // Position 1 still holds '0', so a real update is attempted and the trigger's message ends the
    // failure text.
    const StoreStatus refused = writeFlag(ParameterCode::SendList, 1, QLatin1Char('1'), QStringLiteral("发送微博列表"));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.failure().text().endsWith(QStringLiteral("]:locked")))
        << refused.failure().text().toStdString();
    EXPECT_EQ(read(ParameterCode::SendList), QStringLiteral("0|1")) << "a failed write keeps the old value";
}

TEST_F(SystemParametersTest, CreateIfMissingKeepsOneRowPerCodeEvenForAnEmptyValue)
{
    // The emptied row 21 must stay empty and single after the upgrade, while the deleted row 07
    // comes back with its default.
    exec(QStringLiteral("update tb_sys set val='' where code='21'"));
    exec(QStringLiteral("delete from tb_sys where code='07'"));
    ASSERT_TRUE(upgradeDatabase(*db, notifier));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_sys where code='21'")), 1);
    EXPECT_EQ(scalar(QStringLiteral("select val from tb_sys where code='21'")), QString());
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_sys where code='07'")), 1);
    EXPECT_EQ(scalar(QStringLiteral("select val from tb_sys where code='07'")), QStringLiteral("2"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_sys")), 19);
}

} // namespace
