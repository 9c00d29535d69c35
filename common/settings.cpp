/*
 * Reads deployment values from an INI file into a hash and answers lookups from it, falling back
 * to a built-in table. load() takes every key of the file as a string. value() looks there first
 * and then asks defaultValue(), which reads the table. Nothing is written back, and a missing file
 * leaves every key at its built-in value.
 */
#include "common/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QHash<QString, QString> &defaults()
{
    // A function-local static is built once, on first use; C++ runs that first initialisation only
    // once even when several threads call in.
    static const QHash<QString, QString> table = {
        {QStringLiteral("database/key"), QStringLiteral("@qvTK#5839")},
        {QStringLiteral("web/notice_url"), QStringLiteral("https://www.vintrel.com/notice.html")},
        {QStringLiteral("web/update_list_url"), QStringLiteral("https://www.vintrel.com/update.html")},
        {QStringLiteral("web/update_list_fallback_url"), QStringLiteral("https://update.vintrel.com/update.html")},
        // The publisher's Ed25519 public key: the update list counts only with its signature.
        {QStringLiteral("update/public_key"), QStringLiteral("0SWoiqtpBPz4RpBLpYsly3GQbWNlm/JYjBoo7JKONdU=")},
        {QStringLiteral("web/connectivity_url"), QStringLiteral("https://www.baidu.com/")},
        {QStringLiteral("web/home_url"), QStringLiteral("https://www.vintrel.com/")},
        {QStringLiteral("web/suggestion_url"), QStringLiteral("https://www.vintrel.com/bbs/")},
        {QStringLiteral("web/product_url"), QStringLiteral("https://www.vintrel.com/produst.asp")},
        {QStringLiteral("web/strengths_url"), QStringLiteral("https://www.vintrel.com/produst.asp?classid=3")},
        {QStringLiteral("web/share_id_url"), QStringLiteral("https://www.vintrel.com/tghz.asp")},
        {QStringLiteral("web/download_url"), QStringLiteral("https://www.vintrel.com/download/")},
        {QStringLiteral("web/support_chat_url"),
         QStringLiteral("tencent://message/?uin=800058126&Site=vintrel&Menu=yes")},
        {QStringLiteral("maker/name"), QStringLiteral("维特尔时间管理工作室")},
        {QStringLiteral("product/first_name"), QStringLiteral("《目标与时间管理》实践手册")},
        {QStringLiteral("product/first_text"),
         QStringLiteral("《目标与时间管理》实践手册\n\n"
                        "把人生目标拆成十年、五年、三年目标，再落到年、季度、月、周计划和每天的晨间日记里。"
                        "手册用二十个练习带你走完一遍：写下终极目标，找出达成它的关键结果，"
                        "每周回顾一次进度，每天早上用十分钟写晨间日记。\n\n"
                        "书中的表格和Vintrel系统的页面一一对应，边读边填，一个月就能养成计划的习惯。")},
        {QStringLiteral("product/second_name"), QStringLiteral("21天习惯养成训练营")},
        {QStringLiteral("product/second_text"),
         QStringLiteral("21天习惯养成训练营\n\n"
                        "每月选一到三个想养成的好习惯，给自己定下目标、奖励和惩罚，"
                        "每天在晨间日记里打勾，训练营的教练每周点评一次你的执行统计。\n\n"
                        "课程包括：为什么习惯难以坚持、如何设计微小的第一步、如何应对中断、"
                        "如何用奖励巩固新习惯。适合想早起、运动、阅读、戒掉拖延的每一个人。")},
        {QStringLiteral("product/strengths_name"), QStringLiteral("个人优势测评工具")},
        {QStringLiteral("sina/api_base"), QStringLiteral("https://api.weibo.com")},
        {QStringLiteral("sina/app_key"), QStringLiteral("3029476185")},
        {QStringLiteral("sina/app_secret"), QStringLiteral("e0feddacfd6bd5cf4689c4ce86baa6dc")},
        {QStringLiteral("sina/post_path"), QStringLiteral("/2/statuses/update.json")},
        {QStringLiteral("tencent/api_base"), QStringLiteral("https://open.t.qq.com")},
        {QStringLiteral("tencent/app_key"), QStringLiteral("475219368")},
        {QStringLiteral("tencent/app_secret"), QStringLiteral("3c30c1949a132e429e701f78b1b5b28a")},
        {QStringLiteral("tencent/client_ip"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("oauth/redirect_uri"), QStringLiteral("https://www.vintrel.com/api/callback.php")},
    };
    return table;
}

} // namespace

// Each call reads the file afresh, so later edits to the file are seen only by a new load().
Settings Settings::load(const QString &folder)
{
    Settings settings;
    const QString path = QDir(folder).filePath(fileName());
    // A missing file is not an error: the empty Settings answers every key from the built-in
    // table.
    if (!QFileInfo::exists(path))
        return settings;
    QSettings ini(path, QSettings::IniFormat);
    // QSettings names a key by its group and key, so a line key=... under [database] arrives as
    // "database/key", the same form the table uses.
    for (const QString &key : ini.allKeys())
        settings.values_.insert(key, ini.value(key).toString());
    return settings;
}

QString Settings::value(const QString &key) const
{
    // A key present in the file wins even when it is empty: key= under its group gives an empty
    // value, not the built-in one.
    const auto found = values_.constFind(key);
    if (found != values_.constEnd())
        return found.value();
    return defaultValue(key);
}

QString Settings::defaultValue(const QString &key)
{
    // QHash::value gives an empty QString for a key the table does not hold.
    return defaults().value(key);
}
