/*
 * Keeps the per-day sent state of the eleven content positions and runs the posting of the split
 * pieces to each service. SentState reads and writes the fweibo column of tb_cjrj per item, and
 * markAsSent advances each state for one service. SinaPosting and TencentPosting make one
 * PostingStep per postNext call (notes, pauses, a reauthorize request), and PostingRun::noted
 * folds each step into the outcome. runPosting loops over the steps and calls the hooks for
 * reauthorization and pauses until the run finishes or is cancelled; pieces go out from the last
 * to the first.
 */
#include "microblog/posting.h"

#include "common/clock.h"
#include "store/database.h"

namespace {

// The item number stored for each position, and the name its failure message uses.
struct StoredPosition {
    int item;
    const char16_t *name;
};
// Indexed by content position minus one: storeDay writes position p's state to the row whose
// dataid is this entry's item.
const StoredPosition kStoredPositions[11] = {
    {11, u"习惯执行"}, {1, u"成功三事"},  {14, u"梦想"}, {5, u"今日计划"}, {13, u"工作事业"}, {2, u"值得改善"},
    {16, u"人际"},     {10, u"睡觉时间"}, {15, u"成长"}, {3, u"健康"},     {4, u"投资"},
};

// Sina content errors: the post was refused for what it says (or, 20032, accepted and slow to
// show), not because the account needs authorizing again.
const char *const kSinaContentErrors[] = {"20008", "20016", "20017", "20018", "20019",
                                          "20020", "20021", "20022", "20032"};
// Matched as ":n," fragments of the JSON reply, so ":4," does not match a value such as 14 or 40.
const char *const kTencentContentErrors[] = {":75,", ":4,", ":9,", ":10,", ":12,", ":13,", ":16,", ":1004,"};
// A refused Sina piece waits twice 5000 ms before the next; a skipped Tencent piece waits 5000 and
// then 1000 ms.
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

PostingNote result(const QString &text)
{
    return {PostingNote::Kind::Result, text, QString()};
}

PostingNote failure(const QString &text)
{
    return {PostingNote::Kind::Failure, text, QString()};
}

// The call's own note, when it could not be made.
void noteCall(const Response &response, PostingStep &step)
{
    if (response.noApplication)
        step.notes.append(
            {PostingNote::Kind::Message, OAuthClient::noApplicationText(), OAuthClient::noApplicationTitle()});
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
    // Rows whose item has no content position are ignored, positions without a row stay "0", and a
    // null fweibo reads as "0"; rows are taken in dataid order, so a later row overwrites an
    // earlier one for the same position.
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
    // Updates one position at a time through the system connection and stops at the first failure,
    // leaving earlier positions written; a list shorter than eleven stores "0" for the rest.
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

// Sina moves 1 to 2 and 3 to 4, Tencent moves 1 to 3 and 2 to 4, so marking both services in
// either order ends at 4; 0 and other values stay as they are.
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

// Appends and never clears: once any step asks for reauthorization, the outcome keeps reauthorized
// true.
PostingStep &PostingRun::noted(PostingStep &step)
{
    outcome_.notes.append(step.notes);
    if (step.reauthorize)
        outcome_.reauthorized = true;
    return step;
}

// next_ counts down from the piece count, so an empty job is finished at once.
SinaPosting::SinaPosting(SinaPostingJob job) : job_(std::move(job)), next_(static_cast<int>(job_.pieces.size()))
{
    finished_ = next_ <= 0;
}

PostingStep SinaPosting::postNext(HttpTransport &transport)
{
    PostingStep step;
    if (finished_)
        return step;
    // n is the 1-based piece sent now: with three pieces the order is 3, 2, 1, and n == 1 is the
    // last call.
    const int n = next_--;
    finished_ = next_ <= 0;
    ParameterList list;
    addParameter(list, QStringLiteral("status"), job_.pieces.at(n - 1));
    const Response response = job_.client.call(job_.postUrl, 2, QStringLiteral("POST"), list, false, transport);
    noteCall(response, step);
    bool sent = true;
    if (response.text.isEmpty()) {
        // No reply at all (dead network, time-out): a failure, but not the account's fault.
        sent = false;
        step.notes.append(failure(QStringLiteral("<p>新浪微博发送失败:(</p>")));
    } else if (response.text.contains(QLatin1String("error_code"))) {
        const bool contentError = containsAny(response.text, kSinaContentErrors, std::size(kSinaContentErrors));
        // 20032: accepted, only slow to show; it counts as sent.
        sent = response.text.contains(QLatin1String("20032"));
        if (!sent)
            step.notes.append(failure(QStringLiteral("<p>新浪微博发送失败:(</p>")));
        // E.g. 20016 fails without reauthorization, 20032 counts as sent, and an unlisted code
        // fails and asks for it; a reply without error_code counts as sent.
        step.reauthorize = !contentError;
    }
    if (sent) {
        ++outcome_.sent;
        // The success note comes only with piece 1 and counts the pieces minus the failures, e.g.
        // 3 pieces with one failed gives 2; if piece 1 itself fails there is no success note.
        if (n == 1)
            step.notes.append(result(
                QStringLiteral("<p>新浪微博发送成功,共发送%1条微博。</p>").arg(job_.pieces.size() - outcome_.failed)));
    } else {
        step.pauses.append(kSinaPauseMs);
        ++outcome_.failed;
    }
    step.pauses.append(kSinaPauseMs);
    return noted(step);
}

TencentPosting::TencentPosting(TencentPostingJob job)
    : job_(std::move(job)), next_(static_cast<int>(job_.pieces.size()))
{
    finished_ = next_ <= 0;
    // keyOrSecret(0) gives the application key; these parameters go with every piece of the run.
    addParameter(common_, QStringLiteral("oauth_consumer_key"), job_.client.keyOrSecret(0));
    addParameter(common_, QStringLiteral("access_token"), job_.client.accessToken());
    addParameter(common_, QStringLiteral("oauth_version"), QStringLiteral("2.a"));
    addParameter(common_, QStringLiteral("scope"), QStringLiteral("all"));
    addParameter(common_, QStringLiteral("openid"), job_.openId);
    addParameter(common_, QStringLiteral("format"), QStringLiteral("json"));
    addParameter(common_, QStringLiteral("clientip"), job_.clientIp);
}

PostingStep TencentPosting::postNext(HttpTransport &transport)
{
    PostingStep step;
    if (finished_)
        return step;
    const QString failed = QStringLiteral("<p>腾讯微博发送失败,仅发送了%1条微博:(</p>");
    // Only the piece being posted: the service should never see the earlier ones again.
    ParameterList list = common_;
    addParameter(list, QStringLiteral("content"), job_.pieces.at(next_ - 1));
    const Response response = job_.client.call(job_.postUrl, 2, QStringLiteral("POST"), list, false, transport);
    noteCall(response, step);
    // Success is known only from the ok message text, and only then does the run move on to the
    // next piece without a skip pause.
    if (response.text.contains(QLatin1String("msg\":\"ok"))) {
        ++outcome_.sent;
        if (next_ == 1)
            step.notes.append(result(QStringLiteral("<p>腾讯微博发送成功,共发送%1条微博。</p>").arg(outcome_.sent)));
        --next_;
        step.pauses.append(kTencentPauseMs);
    } else {
        ++outcome_.failed;
        // failed > 3 means the fourth failure ends the run, even a content error; the note counts
        // only the pieces sent so far.
        if (response.text.isEmpty() || outcome_.failed > kTencentFailureLimit) {
            // No reply at all (retrying or authorizing again cannot help while the network is
            // away), or too many failures.
            step.notes.append(result(failed.arg(outcome_.sent)));
            finished_ = true;
            return noted(step);
        }
        // A failure with none of the content markers asks for reauthorization and ends the run; a
        // content error skips the piece and goes on.
        if (!containsAny(response.text, kTencentContentErrors, std::size(kTencentContentErrors))) {
            step.reauthorize = true;
            finished_ = true;
            return noted(step);
        }
        --next_;
        step.pauses.append(kTencentSkipPauseMs);
        step.pauses.append(kTencentPauseMs);
    }
    finished_ = next_ <= 0;
    return noted(step);
}

PostingOutcome runPosting(PostingRun &run, HttpTransport &transport, const PostingHooks &hooks)
{
    // Cancellation is checked before each step and before reauthorizing, but the step's pauses are
    // still taken, so hooks.pause must end early on stop by itself; without a client from
    // reauthorize the run keeps its old one.
    const auto cancelled = [&hooks] { return hooks.cancelled && hooks.cancelled(); };
    while (!run.finished() && !cancelled()) {
        const PostingStep step = run.postNext(transport);
        if (step.reauthorize && hooks.reauthorize && !cancelled()) {
            if (const std::optional<OAuthClient> renewed = hooks.reauthorize())
                run.reauthorized(*renewed);
        }
        for (const int ms : step.pauses) {
            if (hooks.pause)
                hooks.pause(ms);
        }
    }
    return run.outcome();
}

PostingOutcome runSinaPosting(const SinaPostingJob &job, HttpTransport &transport, const PostingHooks &hooks)
{
    // A fresh run per call, so counts and position always start from the job's full piece list.
    SinaPosting run(job);
    return runPosting(run, transport, hooks);
}

PostingOutcome runTencentPosting(const TencentPostingJob &job, HttpTransport &transport, const PostingHooks &hooks)
{
    TencentPosting run(job);
    return runPosting(run, transport, hooks);
}
