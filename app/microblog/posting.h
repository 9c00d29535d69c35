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
class Notifier;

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

// What a posting thread needs from the rest of the program. Every member may be called from the
// posting thread; the program forwards them to the GUI thread.
struct PostingHooks {
    // The microblog balloon under the service's button (results).
    std::function<void(const QString &)> resultBalloon;
    // The input-hint balloon under the service's button (failures).
    std::function<void(const QString &)> failureBalloon;
    // Opens the service's authorization and returns when it is closed, with the client as it
    // is then (nothing when the program is going away).
    std::function<std::optional<OAuthClient>()> reauthorize;
    // Waits between pieces; returns early when the program ends.
    std::function<void(int ms)> pause;
    // True once the program is ending: the thread stops at its next step.
    std::function<bool()> cancelled;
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
};

// Pieces go out from the last to the first, five seconds apart.
PostingOutcome runSinaPosting(const SinaPostingJob &job, HttpTransport &transport, Notifier &notifier,
                              const PostingHooks &hooks);
// Pieces go out from the last to the first, a second apart; content errors skip a piece, any
// other error reopens the authorization and ends the run, more than three failures end it.
PostingOutcome runTencentPosting(const TencentPostingJob &job, HttpTransport &transport, Notifier &notifier,
                                 const PostingHooks &hooks);
