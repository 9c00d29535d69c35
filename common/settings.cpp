#include "settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QHash<QString, QString> &defaults()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("database/key"), QStringLiteral("@qvTK#5839")},
        {QStringLiteral("web/notice_url"), QStringLiteral("https://www.vintrel.com/notice.html")},
        {QStringLiteral("web/update_list_url"), QStringLiteral("https://www.vintrel.com/update.html")},
        {QStringLiteral("web/update_list_fallback_url"),
         QStringLiteral("https://update.vintrel.com/update.html")},
        {QStringLiteral("web/connectivity_url"), QStringLiteral("https://www.baidu.com/")},
        {QStringLiteral("web/home_url"), QStringLiteral("https://www.vintrel.com/")},
        {QStringLiteral("web/suggestion_url"), QStringLiteral("https://www.vintrel.com/bbs/")},
        {QStringLiteral("web/product_url"), QStringLiteral("https://www.vintrel.com/produst.asp")},
        {QStringLiteral("web/strengths_url"), QStringLiteral("https://www.vintrel.com/produst.asp?classid=3")},
        {QStringLiteral("web/share_id_url"), QStringLiteral("https://www.vintrel.com/tghz.asp")},
        {QStringLiteral("web/download_url"), QStringLiteral("https://www.vintrel.com/download/")},
        {QStringLiteral("web/support_chat_url"),
         QStringLiteral("tencent://message/?uin=800058126&Site=vintrel&Menu=yes")},
        {QStringLiteral("sina/api_base"), QStringLiteral("https://api.weibo.com")},
        {QStringLiteral("sina/app_key"), QStringLiteral("3029476185")},
        {QStringLiteral("sina/app_secret"), QStringLiteral("e07a9c3f5b1d8e4a6c2f0a3d6e5b4c18")},
        {QStringLiteral("sina/post_path"), QStringLiteral("/2/statuses/update.json")},
        {QStringLiteral("tencent/api_base"), QStringLiteral("https://open.t.qq.com")},
        {QStringLiteral("tencent/app_key"), QStringLiteral("475219368")},
        {QStringLiteral("tencent/app_secret"), QStringLiteral("3c5e0a7b1d94f6e2a8c03b5d7e1f9a46")},
        {QStringLiteral("tencent/client_ip"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("oauth/redirect_uri"), QStringLiteral("http://www.vintrel.com/api/callback.php")},
    };
    return table;
}

} // namespace

Settings Settings::load(const QString &folder)
{
    Settings settings;
    const QString path = QDir(folder).filePath(fileName());
    if (!QFileInfo::exists(path))
        return settings;
    QSettings ini(path, QSettings::IniFormat);
    for (const QString &key : ini.allKeys())
        settings.values_.insert(key, ini.value(key).toString());
    return settings;
}

QString Settings::value(const QString &key) const
{
    const auto found = values_.constFind(key);
    if (found != values_.constEnd())
        return found.value();
    return defaultValue(key);
}

QString Settings::defaultValue(const QString &key)
{
    return defaults().value(key);
}
