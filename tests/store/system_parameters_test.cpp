#include "support/database_fixture.h"
#include "store/maintenance.h"
#include "store/system_parameters.h"

namespace {

class SystemParametersTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        ASSERT_TRUE(upgradeDatabase(*db, notifier));
        notifier.clear();
    }
};

TEST_F(SystemParametersTest, ReadTrimsSpacesSoOneSpaceDefaultsReadAsEmpty)
{
    SystemParameters params(*db, notifier);
    EXPECT_EQ(params.read(ParameterCode::DiaryReminderHours), QStringLiteral("2"));
    EXPECT_EQ(params.read(ParameterCode::SinaAccessToken), QString());
    EXPECT_EQ(params.read(ParameterCode::ContentList), QStringLiteral("1|0|0|0|0|0|0|0|0|0|0"));
    EXPECT_EQ(params.read(QStringLiteral("99")), QString()) << "a code without a row";
    EXPECT_TRUE(notifier.messages.isEmpty());

    exec(QStringLiteral("update tb_sys set val=? where code='21'"), {QStringLiteral("  梦想 ID\t ")});
    EXPECT_EQ(params.read(ParameterCode::ShareId), QStringLiteral("梦想 ID\t")) << "only spaces are trimmed";
}

TEST_F(SystemParametersTest, WriteStoresAnyTextAndLeavesOtherCodesAlone)
{
    SystemParameters params(*db, notifier);
    const QString value = QStringLiteral("it's a 'quoted' token");
    EXPECT_TRUE(params.write(ParameterCode::SinaAccessToken, value, QString()));
    EXPECT_EQ(params.read(ParameterCode::SinaAccessToken), value);
    EXPECT_EQ(params.read(ParameterCode::TencentAccessToken), QString());
    EXPECT_TRUE(params.write(QStringLiteral("77"), QStringLiteral("x"), QString())) << "no row: nothing changes";
    EXPECT_EQ(count(QStringLiteral("select count(*) from tb_sys")), 19);
}

TEST_F(SystemParametersTest, FailuresShowTheirFixedMessagesAndActLikeEmptyValues)
{
    SystemParameters params(*db, notifier);
    exec(QStringLiteral("alter table tb_sys rename to tb_sys_gone"));
    EXPECT_EQ(params.read(ParameterCode::UserPassword), QString());
    EXPECT_FALSE(params.write(ParameterCode::ShareId, QStringLiteral("abc"), QStringLiteral("分享ID")));
    ASSERT_EQ(notifier.messages.size(), 2);
    EXPECT_EQ(notifier.messages.at(0),
              QStringLiteral("记录集1.打开失败。取终。[select val from tb_sys where code=?]no such table: tb_sys"));
    EXPECT_EQ(notifier.messages.at(1), QStringLiteral("数据库连接1._选择框自动启动_被单击.更新系统参数分享ID失败["
                                                      "update tb_sys set val=? where code=?]:no such table: tb_sys"));
}

TEST_F(SystemParametersTest, WriteFlagChangesOneCharacterAndWritesOnlyOnChange)
{
    SystemParameters params(*db, notifier);
    EXPECT_TRUE(params.writeFlag(ParameterCode::SendList, 3, QLatin1Char('1'), QStringLiteral("发送微博列表")));
    EXPECT_EQ(params.read(ParameterCode::SendList), QStringLiteral("0|1"));
    EXPECT_TRUE(params.writeFlag(ParameterCode::ContentList, 21, QLatin1Char('1'), QStringLiteral("微博内容列表")));
    EXPECT_EQ(params.read(ParameterCode::ContentList), QStringLiteral("1|0|0|0|0|0|0|0|0|0|1"));

    // Unchanged: not even a failing write is attempted.
    exec(QStringLiteral("create trigger no_writes before update on tb_sys begin select raise(fail, 'locked'); end"));
    EXPECT_TRUE(params.writeFlag(ParameterCode::SendList, 3, QLatin1Char('1'), QStringLiteral("发送微博列表")));
    EXPECT_TRUE(notifier.messages.isEmpty());
    EXPECT_FALSE(params.writeFlag(ParameterCode::SendList, 1, QLatin1Char('1'), QStringLiteral("发送微博列表")));
    EXPECT_EQ(notifier.messages.size(), 1);
    EXPECT_EQ(params.read(ParameterCode::SendList), QStringLiteral("0|1")) << "a failed write keeps the old value";
}

TEST_F(SystemParametersTest, CreateIfMissingKeepsOneRowPerCodeEvenForAnEmptyValue)
{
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
