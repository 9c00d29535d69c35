#pragma once

#include "microblog/gui/browser_view.h"
#include "microblog/microblog_accounts.h"
#include "microblog/posting.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class Clock;
class Database;
class Notifier;
class QAbstractButton;
class QCheckBox;
class QDialog;
class QWidget;

// The microblog sharing of the main program: the stored accounts, authorization, the notice
// page data, composition of today's diary into pieces, the two picture buttons and the posting
// threads with their balloons. Lives on the GUI thread; each posting thread works on its own
// copy of the pieces and of the client it posts with. Nothing here makes the program wait for
// the network when it ends: the notice fetch and the posting threads are left to finish on
// their own (their transfers are cancelled) and never touch the controller once it is gone.
class MicroblogController : public QObject
{
    Q_OBJECT

public:
    MicroblogController(Database &database, const Clock &clock, Notifier &notifier, MicroblogConfig config,
                        QWidget *window);
    ~MicroblogController() override;

    // The text of a diary item as the diary page shows it.
    void setItemTextSource(std::function<QString(int item)> source) { itemText_ = std::move(source); }
    // The number of days the diary holds; the pieces of a post carry it.
    void setDayCountSource(std::function<int()> source) { dayCount_ = std::move(source); }
    void setBrowserViewFactory(BrowserViewFactory factory) { browserFactory_ = std::move(factory); }
    // The wait between pieces; the real one sleeps and wakes early when the program ends.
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

    void buttonClicked(Service service);
    void postTo(Service service);
    // After today's diary was saved: every service switched on in the send list.
    void postAfterSave();

    void loadTodaySentState();
    QString compose(Service service);
    void split(const QString &text);

    // The post check boxes of the diary page (item number -> box).
    void loadPostCheckBoxes(const std::function<QCheckBox *(int item)> &boxOfItem);
    void postCheckBoxClicked(QCheckBox *box);
    void postCheckBoxHovered(QCheckBox *box);

    // Waits (keeping events flowing) until every posting thread has ended; false on time-out.
    // Only tests wait for the threads; the program never does.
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

private:
    struct Shared;
    bool prepareConnected(Service service);
    // A system parameter; a failed read is shown and reads as empty text.
    QString parameter(const QString &code);
    // Takes the notice page into notice_ once its background fetch is done, waiting for it.
    // False when the wait was cut short because the program is ending.
    bool settleNotice();
    // Keeps events flowing until done() holds; false when the program ends first.
    bool waitKeepingEventsFlowing(const std::function<bool()> &done);
    // Runs one posting flow of the service unless one is already under way; a click that
    // arrives meanwhile is taken up again once the first flow has stored its sent state.
    void runPostingFlow(Service service, const std::function<void()> &flow);
    void startPostingThread(Service service);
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

    std::function<QString(int)> itemText_;
    std::function<int()> dayCount_;
    std::function<void(int)> pause_;
    std::function<void(QWidget *)> authorizationOpened_;
    BrowserViewFactory browserFactory_;

    NoticePageData notice_;
    // The notice page is fetched in the background from start-up on, so that the start never
    // waits for the network; the first use of it waits for the fetch.
    std::shared_ptr<const QFuture<NoticePageData>> noticeFetch_;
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

    std::shared_ptr<Shared> shared_;
};
