#include "microblog/posting.h"

#include "common/clock.h"
#include "common/notifier.h"
#include "store/database.h"

namespace {

// The item number stored for each position, and the name its failure message uses.
struct StoredPosition {
    int item;
    const char16_t *name;
};
const StoredPosition kStoredPositions[11] = {
    {11, u"习惯执行"}, {1, u"成功三事"},  {14, u"梦想"}, {5, u"今日计划"}, {13, u"工作事业"}, {2, u"值得改善"},
    {16, u"人际"},     {10, u"睡觉时间"}, {15, u"成长"}, {3, u"健康"},     {4, u"投资"},
};

// Sina content errors: the post was refused for what it says (or, 20032, accepted and slow to
// show), not because the account needs authorizing again.
const char *const kSinaContentErrors[] = {"20008", "20016", "20017", "20018", "20019",
                                          "20020", "20021", "20022", "20032"};
const char *const kTencentContentErrors[] = {":75,", ":4,", ":9,", ":10,", ":12,", ":13,", ":16,", ":1004,"};
constexpr int kSinaPauseMs = 5000;
constexpr int kTencentPauseMs = 1000;
constexpr int kTencentSkipPauseMs = 5000;
constexpr int kTencentFailureLimit = 3;

bool containsAny(const QString &text, const char *const *markers, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (text.contains(QLatin1String(markers[i])))
            return true;
    }
    return false;
}

void call(const std::function<void(const QString &)> &hook, const QString &text)
{
    if (hook)
        hook(text);
}

void pause(const PostingHooks &hooks, int ms)
{
    if (hooks.pause)
        hooks.pause(ms);
}

bool cancelled(const PostingHooks &hooks)
{
    return hooks.cancelled && hooks.cancelled();
}

} // namespace

namespace SentState {

QStringList noneSent()
{
    return QStringList(11, QStringLiteral("0"));
}

StoreResult<QStringList> loadDay(Database &database, const QDate &day)
{
    QStringList states = noneSent();
    Recordset rs(database.dataConnection);
    if (!rs.open(QStringLiteral(" select dataid,ifnull(fweibo,'0') from tb_cjrj where cjrjdate=? order by dataid"),
                 {dayText(day)})) {
        return StoreFailure::open(QStringLiteral("记录集2.打开失败。取微博发送情况。["), rs.statement(),
                                  rs.errorText());
    }
    while (!rs.atEnd()) {
        int item = 0;
        QString state;
        rs.readInt(0, item);
        rs.readText(1, state);
        const int position = contentPositionOfItem(item);
        if (position > 0)
            states[position - 1] = state;
        rs.next();
    }
    rs.close();
    return states;
}

StoreStatus storeDay(Database &database, const QDate &day, const QDateTime &now, const QStringList &states)
{
    Connection &connection = database.systemConnection;
    for (int p = 0; p < 11; ++p) {
        const QString state = p < states.size() ? states.at(p) : QStringLiteral("0");
        if (!connection.execute(QStringLiteral("update tb_cjrj set fweibo=?,opertime=? where cjrjdate=? and dataid=?"),
                                {state, timeText(now), dayText(day), kStoredPositions[p].item})) {
            return StoreFailure::execute(QStringLiteral("数据库连接1.更新晨间日记表微博发送情况.") +
                                             QString::fromUtf16(kStoredPositions[p].name) + QStringLiteral("失败["),
                                         connection.lastStatement(), connection.errorText());
        }
    }
    return storeDone();
}

void markAsSent(Service service, QStringList &states)
{
    for (QString &state : states) {
        if (service == Service::Sina) {
            if (state == QLatin1String("1"))
                state = QStringLiteral("2");
            else if (state == QLatin1String("3"))
                state = QStringLiteral("4");
        } else {
            if (state == QLatin1String("1"))
                state = QStringLiteral("3");
            else if (state == QLatin1String("2"))
                state = QStringLiteral("4");
        }
    }
}

} // namespace SentState

PostingOutcome runSinaPosting(const SinaPostingJob &job, HttpTransport &transport, Notifier &notifier,
                              const PostingHooks &hooks)
{
    PostingOutcome outcome;
    OAuthClient client = job.client;
    const int count = static_cast<int>(job.pieces.size());
    for (int n = count; n > 0; --n) {
        if (cancelled(hooks))
            break;
        ParameterList list;
        addParameter(list, QStringLiteral("status"), job.pieces.at(n - 1));
        const Response response =
            client.callApi(job.postUrl, 2, QStringLiteral("POST"), list, false, transport, notifier);
        bool sent = true;
        if (response.text.isEmpty()) {
            // No reply at all (dead network, time-out): a failure, but not the account's fault.
            sent = false;
            call(hooks.failureBalloon, QStringLiteral("<p>新浪微博发送失败:(</p>"));
        } else if (response.text.contains(QLatin1String("error_code"))) {
            const bool contentError = containsAny(response.text, kSinaContentErrors, std::size(kSinaContentErrors));
            // 20032: accepted, only slow to show; it counts as sent.
            sent = response.text.contains(QLatin1String("20032"));
            if (!sent)
                call(hooks.failureBalloon, QStringLiteral("<p>新浪微博发送失败:(</p>"));
            if (!contentError && hooks.reauthorize && !cancelled(hooks)) {
                outcome.reauthorized = true;
                if (const std::optional<OAuthClient> renewed = hooks.reauthorize())
                    client = *renewed;
            }
        }
        if (sent) {
            ++outcome.sent;
            if (n == 1)
                call(hooks.resultBalloon,
                     QStringLiteral("<p>新浪微博发送成功,共发送%1条微博。</p>").arg(count - outcome.failed));
        } else {
            pause(hooks, kSinaPauseMs);
            ++outcome.failed;
        }
        pause(hooks, kSinaPauseMs);
    }
    return outcome;
}

PostingOutcome runTencentPosting(const TencentPostingJob &job, HttpTransport &transport, Notifier &notifier,
                                 const PostingHooks &hooks)
{
    PostingOutcome outcome;
    ParameterList common;
    addParameter(common, QStringLiteral("oauth_consumer_key"), job.client.keyOrSecret(0));
    addParameter(common, QStringLiteral("access_token"), job.client.accessToken());
    addParameter(common, QStringLiteral("oauth_version"), QStringLiteral("2.a"));
    addParameter(common, QStringLiteral("scope"), QStringLiteral("all"));
    addParameter(common, QStringLiteral("openid"), job.openId);
    addParameter(common, QStringLiteral("format"), QStringLiteral("json"));
    addParameter(common, QStringLiteral("clientip"), job.clientIp);
    const QString failed = QStringLiteral("<p>腾讯微博发送失败,仅发送了%1条微博:(</p>");
    int r = static_cast<int>(job.pieces.size());
    while (r > 0) {
        if (cancelled(hooks))
            break;
        // Only the piece being posted: the service should never see the earlier ones again.
        ParameterList list = common;
        addParameter(list, QStringLiteral("content"), job.pieces.at(r - 1));
        const Response response =
            job.client.callApi(job.postUrl, 2, QStringLiteral("POST"), list, false, transport, notifier);
        if (response.text.contains(QLatin1String("msg\":\"ok"))) {
            ++outcome.sent;
            if (r == 1)
                call(hooks.resultBalloon, QStringLiteral("<p>腾讯微博发送成功,共发送%1条微博。</p>").arg(outcome.sent));
            --r;
        } else {
            ++outcome.failed;
            if (response.text.isEmpty()) {
                // No reply at all: retrying or authorizing again cannot help while the network
                // is away.
                call(hooks.resultBalloon, failed.arg(outcome.sent));
                break;
            }
            if (outcome.failed > kTencentFailureLimit) {
                call(hooks.resultBalloon, failed.arg(outcome.sent));
                break;
            }
            if (!containsAny(response.text, kTencentContentErrors, std::size(kTencentContentErrors))) {
                outcome.reauthorized = true;
                if (hooks.reauthorize && !cancelled(hooks))
                    hooks.reauthorize();
                break;
            }
            --r;
            pause(hooks, kTencentSkipPauseMs);
        }
        pause(hooks, kTencentPauseMs);
    }
    return outcome;
}
