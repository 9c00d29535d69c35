#pragma once

#include "microblog/composition.h"
#include "microblog/oauth_client.h"
#include "store/store_result.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <functional>
#include <optional>

class Database;

// The sent state of today's shared items: one "0" to "4" per position of the content list,
// kept in the fweibo column of the day's rows.
namespace SentState {
// All eleven states "0", then the stored ones of the day (a missing value reads as "0").
QStringList noneSent();
StoreResult<QStringList> loadDay(Database &database, const QDate &day);
// Writes the states to the day's rows in position order; rows are never created. Stops at
// the first failure.
StoreStatus storeDay(Database &database, const QDate &day, const QDateTime &now, const QStringList &states);
// The states once a service has been handed the shared items: Sina 1->2, 3->4; Tencent 1->3,
// 2->4.
void markAsSent(Service service, QStringList &states);
} // namespace SentState

// What a posting run says, as values in the order it says them; the program shows them on the
// GUI thread.
struct PostingNote {
    enum class Kind {
        // The microblog balloon under the service's button (results).
        Result,
        // The input-hint balloon under the service's button (failures).
        Failure,
        // A message box (the client had no application).
        Message,
    };
    Kind kind;
    QString text;
    QString title;

    bool operator==(const PostingNote &other) const = default;
};

// What came of posting one piece.
struct PostingStep {
    QList<PostingNote> notes;
    // The service asks for the authorization again before the next piece.
    bool reauthorize = false;
    // The waits before the next piece, in turn.
    QList<int> pauses;
};

struct SinaPostingJob {
    QStringList pieces;
    OAuthClient client;
    QString postUrl;
};

struct TencentPostingJob {
    QStringList pieces;
    OAuthClient client;
    QString postUrl;
    QString openId;
    QString clientIp;
};

struct PostingOutcome {
    int sent = 0;
    int failed = 0;
    bool reauthorized = false;
    // Every note of the run, in order.
    QList<PostingNote> notes;
};

// A posting run, one piece at a time: the pieces go out from the last to the first. A piece is
// posted on any thread (the run holds copies of all it uses); between pieces whoever drives the
// run shows the notes, opens the authorization when asked and waits the pauses.
class PostingRun
{
public:
    virtual ~PostingRun() = default;
    bool finished() const { return finished_; }
    virtual PostingStep postNext(HttpTransport &transport) = 0;
    // After a step that asked for it: the client as the authorization left it.
    virtual void reauthorized(const OAuthClient &) {}
    const PostingOutcome &outcome() const { return outcome_; }

protected:
    // Adds the step's notes to the outcome too.
    PostingStep &noted(PostingStep &step);
    bool finished_ = false;
    PostingOutcome outcome_;
};

// Five seconds between pieces; a content error skips its piece, any other error asks for the
// authorization again and goes on with the new token.
class SinaPosting : public PostingRun
{
public:
    explicit SinaPosting(SinaPostingJob job);
    PostingStep postNext(HttpTransport &transport) override;
    void reauthorized(const OAuthClient &client) override { job_.client = client; }

private:
    SinaPostingJob job_;
    int next_;
};

// A second between pieces; content errors skip a piece, any other error reopens the
// authorization and ends the run, more than three failures end it.
class TencentPosting : public PostingRun
{
public:
    explicit TencentPosting(TencentPostingJob job);
    PostingStep postNext(HttpTransport &transport) override;

private:
    TencentPostingJob job_;
    ParameterList common_;
    int next_;
};

// What a run driven to its end on the calling thread needs from the caller.
struct PostingHooks {
    // Opens the service's authorization and returns when it is closed, with the client as it
    // is then (nothing when the program is going away).
    std::function<std::optional<OAuthClient>()> reauthorize;
    // Waits between pieces.
    std::function<void(int ms)> pause;
    // True once the program is ending: the run stops before its next piece.
    std::function<bool()> cancelled;
};

// The whole run on the calling thread.
PostingOutcome runPosting(PostingRun &run, HttpTransport &transport, const PostingHooks &hooks);
PostingOutcome runSinaPosting(const SinaPostingJob &job, HttpTransport &transport, const PostingHooks &hooks);
PostingOutcome runTencentPosting(const TencentPostingJob &job, HttpTransport &transport, const PostingHooks &hooks);
