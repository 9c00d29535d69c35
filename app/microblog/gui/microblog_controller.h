#pragma once

#include "common/async.h"
#include "microblog/gui/browser_view.h"
#include "microblog/microblog_accounts.h"
#include "microblog/posting.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class Clock;
class Database;
class Notifier;
class QAbstractButton;
class QDialog;
class QWidget;

// The microblog sharing of the main program: the stored accounts, authorization, the notice
// page data, composition of today's diary into pieces, the two picture buttons and the posting
// runs with their balloons. Lives on the GUI thread; the network calls run in the background on
// copies of what they need, one posting piece at a time, and come back here as values. Nothing
// here makes the program wait for the network when it ends: the calls still under way have their
// transfers cancelled and never call back once the controller is gone.
class MicroblogController : public QObject
{
    Q_OBJECT

public:
    MicroblogController(Database &database, const Clock &clock, Notifier &notifier, MicroblogConfig config,
                        QWidget *window);
    ~MicroblogController() override;

    void setBrowserViewFactory(BrowserViewFactory factory) { browserFactory_ = std::move(factory); }
    // Told each wait between pieces instead of waiting it (tests).
    void setPause(std::function<void(int ms)> pause) { pause_ = std::move(pause); }
    void setConfig(const MicroblogConfig &config);
    // Called with each authorization window as it opens (tests drive the fake browser there).
    void setAuthorizationWindowOpened(std::function<void(QWidget *window)> observer)
    {
        authorizationOpened_ = std::move(observer);
    }

    // The picture buttons 超级按钮新浪 and 超级按钮腾讯 on the window, at their design places.
    void createButtons();
    QAbstractButton *button(Service service) const;
    // The window's balloon controls: the input-hint balloon (`提示框输入提示`: connection and
    // failure hints) and the microblog balloon (`提示框微博`: sending results).
    void setBalloons(QWidget *inputHint, QWidget *microblogBalloon)
    {
        inputHint_ = inputHint;
        microblogBalloon_ = microblogBalloon;
    }

    // Start-up: parameters 15 to 18 and today's sent state. The notice page is fetched in the
    // background when it is first needed.
    void loadStoredAccounts();
    bool connectivityTest();
    void loadNoticePage();
    // Starts fetching the notice page unless that has been done: for when a post is likely soon
    // (the user has begun to write the day's diary).
    void prefetchNotice();
    // The user's new share ID goes into every post tail in place of the old one (or of the
    // default share ID that the tails carry while the user has none).
    void replaceShareIdInTails(const QString &oldId, const QString &newId);
    // Credentials into the service's client, authorization when no account is bound, then the
    // token. False when there is no connection (after the balloon).
    bool prepare(Service service);
    // The service's authorization window; returns when the window is closed.
    void openAuthorization(Service service);

    // A picture button was clicked (postRequested), with what the diary page shows now.
    void buttonClicked(Service service, const PostSource &source);
    void postTo(Service service, const PostSource &source);
    // After a diary day was saved: when it is today, to every service switched on in the send
    // list.
    void postAfterSave(const QDate &day, const PostSource &source);

    void loadTodaySentState();
    QString compose(Service service, const PostSource &source);
    void split(const QString &text, int dayCount);

    // The diary's post check boxes as the content list has them (item number -> ticked).
    QMap<int, bool> postSelection();
    // The user ticked or cleared the post check box of a diary item.
    void postItemToggled(int item, bool checked);
    // The pointer is over the post check box of an item, at the box's lower left corner minus 15
    // pixels (screen coordinates).
    void postBoxHovered(const QPoint &at);

    // Waits (keeping events flowing) until every posting run has ended; false on time-out.
    // Only tests wait for the runs; the program never does.
    bool waitForPostings(int timeoutMs);

    MicroblogAccounts &accounts() { return accounts_; }
    const QStringList &sentStates() const { return sentStates_; }
    const QStringList &pieces() const { return pieces_; }
    // The notice page's tails and default share ID; waits (events flowing) for a fetch that is
    // still under way.
    const NoticePageData &notice();

signals:
    // The user wants to change the settings now; tab is the options page to open on (1 to 4).
    void optionsRequested(int tab);
    // A picture button asks for a post of what the diary shows (answered with buttonClicked).
    void postRequested(Service service);
    // The last posting run under way has ended.
    void postingsEnded();

private:
    bool prepareConnected(Service service);
    // A system parameter; a failed read is shown and reads as empty text.
    QString parameter(const QString &code);
    // Takes the notice page into notice_ once its background fetch is done, waiting for it.
    // False when the wait was cut short because the program is ending.
    bool settleNotice();
    // Keeps events flowing until the open authorization window has closed; false when the
    // program ends first.
    bool waitForAuthorizationWindow();
    // Runs one posting flow of the service unless one is already under way; a click that
    // arrives meanwhile is taken up again once the first flow has stored its sent state.
    void runPostingFlow(Service service, const std::function<void()> &flow);
    void startPosting(Service service);
    // Posts the run's next piece in the background; its notes come back here.
    void postNextPiece(Service service, const std::shared_ptr<PostingRun> &run);
    void pieceDone(Service service, const std::shared_ptr<PostingRun> &run, const PostingStep &step);
    void postingEnded(Service service, const PostingRun &run);
    void balloonUnder(Service service, const QString &text, QWidget *balloon);

    Database &database_;
    const Clock &clock_;
    Notifier &notifier_;
    MicroblogAccounts accounts_;
    QPointer<QWidget> window_;
    QAbstractButton *sinaButton_ = nullptr;
    QWidget *inputHint_ = nullptr;
    QWidget *microblogBalloon_ = nullptr;
    QAbstractButton *tencentButton_ = nullptr;

    std::function<void(int)> pause_;
    std::function<void(QWidget *)> authorizationOpened_;
    BrowserViewFactory browserFactory_;

    NoticePageData notice_;
    // The notice page is fetched in the background, so that the start never waits for the
    // network; the first use of it waits for the fetch. Only the latest fetch counts.
    Async::Task noticeFetch_;
    int noticeFetches_ = 0;
    bool noticeAsked_ = false;
    QStringList sentStates_;
    QStringList pieces_;
    QStringList tencentPieces_;
    QPointer<QDialog> authorizationWindow_;
    // Per service: a posting flow is running, and a click came in while it ran.
    bool posting_[2] = {false, false};
    bool clickWaiting_[2] = {false, false};
    // A wait was cut short by the end of the program: nothing new is started.
    bool ending_ = false;

    // Posting runs under way.
    int postings_ = 0;
    // Cuts every transfer made with the controller's settings short once it is gone: nothing
    // waits for them.
    Async::CancelFlag cancel_ = std::make_shared<std::atomic<bool>>(false);
};
