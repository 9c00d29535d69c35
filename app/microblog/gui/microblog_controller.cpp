#include "microblog/gui/microblog_controller.h"

#include "common/clock.h"
#include "common/notifier.h"
#include "common/text_util.h"
#include "microblog/gui/authorization_window.h"
#include "microblog/microblog_log.h"
#include "store/store_result.h"
#include "store/system_parameters.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

const char kTagProperty[] = "tag";
const QString kNoConnection = QStringLiteral("未连接互联网！");

// A 32 x 32 picture button that sinks one pixel right and down while the left button is held.
class PictureButton : public QAbstractButton
{
public:
    PictureButton(const QColor &colour, const QString &mark, QWidget *parent)
        : QAbstractButton(parent), colour_(colour), mark_(mark)
    {
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(QRectF(1, 1, 30, 30));
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(6, 9, 20, 14));
        painter.setBrush(colour_.darker(130));
        painter.drawEllipse(QRectF(12, 12, 8, 8));
        painter.setPen(QPen(Qt::white, 2));
        QFont font = painter.font();
        font.setPixelSize(9);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRectF(0, 22, 32, 10), Qt::AlignCenter, mark_);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && !sunk_) {
            resting_ = pos();
            sunk_ = true;
            move(resting_ + QPoint(1, 1));
        }
        QAbstractButton::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && sunk_) {
            sunk_ = false;
            move(resting_);
        }
        // The click itself may open windows and wait: the button is back in place before.
        QAbstractButton::mouseReleaseEvent(event);
    }

private:
    QColor colour_;
    QString mark_;
    QPoint resting_;
    bool sunk_ = false;
};

// Passes a posting thread's messages on to the GUI thread.
class ForwardingNotifier : public Notifier
{
public:
    explicit ForwardingNotifier(std::function<void(const QString &, Icon, const QString &)> forward)
        : forward_(std::move(forward))
    {
    }
    void message(const QString &text, Icon icon = Icon::None, const QString &title = QString()) override
    {
        forward_(text, icon, title);
    }
    bool question(const QString &, const QString &) override { return false; }
    void balloon(const QString &, const QString &, QWidget *, std::optional<QPoint>) override {}

private:
    std::function<void(const QString &, Icon, const QString &)> forward_;
};

} // namespace

// What the GUI thread and the background work share. It outlives the controller as long as a
// thread holds it: the controller only lets go of it when it ends, so ending never waits.
struct MicroblogController::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    // The controller while it lives; cleared (under the mutex) as it goes away.
    MicroblogController *owner = nullptr;
    // Cancels every transfer made with the controller's settings once the program ends.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> postings{0};

    bool stopped()
    {
        std::lock_guard lock(mutex);
        return stopping;
    }
    void sleep(int ms)
    {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }
    // Runs work on the GUI thread with the controller, if it is still there when work's turn
    // comes (the events of a deleted object are dropped with it).
    void toController(std::function<void(MicroblogController &)> work)
    {
        std::lock_guard lock(mutex);
        if (!owner)
            return;
        MicroblogController *target = owner;
        QMetaObject::invokeMethod(
            target, [target, work = std::move(work)] { work(*target); }, Qt::QueuedConnection);
    }
};

MicroblogController::MicroblogController(Database &database, const Clock &clock, Notifier &notifier,
                                         MicroblogConfig config, QWidget *window)
    : QObject(window), database_(database), clock_(clock), notifier_(notifier),
      accounts_(database, notifier, std::move(config)), window_(window), sentStates_(11, QStringLiteral("0")),
      shared_(std::make_shared<Shared>())
{
    browserFactory_ = defaultBrowserViewFactory();
    shared_->owner = this;
    setConfig(accounts_.config());
}

MicroblogController::~MicroblogController()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->owner = nullptr;
    }
    shared_->cancel->store(true);
    shared_->wake.notify_all();
}

QString MicroblogController::parameter(const QString &code)
{
    return reportedValue(SystemParameters(database_).read(code), notifier_);
}

void MicroblogController::setConfig(const MicroblogConfig &config)
{
    MicroblogConfig withCancel = config;
    withCancel.http.cancel = shared_->cancel;
    accounts_.setConfig(withCancel);
}

void MicroblogController::createButtons()
{
    if (sinaButton_ || !window_)
        return;
    sinaButton_ = new PictureButton(QColor(230, 22, 45), QStringLiteral("新浪"), window_);
    sinaButton_->setObjectName(QStringLiteral("超级按钮新浪"));
    sinaButton_->setToolTip(QStringLiteral("发送新浪微博"));
    sinaButton_->move(8, 8);
    tencentButton_ = new PictureButton(QColor(31, 120, 209), QStringLiteral("腾讯"), window_);
    tencentButton_->setObjectName(QStringLiteral("超级按钮腾讯"));
    tencentButton_->setToolTip(QStringLiteral("发送腾讯微博"));
    tencentButton_->move(48, 8);
    connect(sinaButton_, &QAbstractButton::clicked, this, [this] { buttonClicked(Service::Sina); });
    connect(tencentButton_, &QAbstractButton::clicked, this, [this] { buttonClicked(Service::Tencent); });
}

QAbstractButton *MicroblogController::button(Service service) const
{
    return service == Service::Sina ? sinaButton_ : tencentButton_;
}

void MicroblogController::loadStoredAccounts()
{
    accounts_.loadStored();
    loadTodaySentState();
}

bool MicroblogController::connectivityTest()
{
    if (!::connectivityTest(accounts_.config()) || !settleNotice())
        return false;
    if (notice_.tails.isEmpty())
        loadNoticePage();
    return true;
}

void MicroblogController::loadNoticePage()
{
    noticeAsked_ = true;
    const QString shareId = parameter(ParameterCode::ShareId);
    // Whoever waits for it, the end of the program does not: its transfer is cancelled then, and
    // it only writes into its own future.
    noticeFetch_ = std::make_shared<const QFuture<NoticePageData>>(QtConcurrent::run(
        &microblogThreads(), [config = accounts_.config(), shareId] { return ::loadNoticePage(config, shareId); }));
}

void MicroblogController::prefetchNotice()
{
    if (!noticeAsked_)
        loadNoticePage();
}

const NoticePageData &MicroblogController::notice()
{
    settleNotice();
    return notice_;
}

bool MicroblogController::settleNotice()
{
    // The page is asked for when it is first needed: most starts never post, and the transfer
    // would load the whole network library at every start.
    if (!noticeAsked_)
        loadNoticePage();
    // The events that flow meanwhile may ask for the notice too: each waits on its own copy,
    // and whichever comes back first takes the result.
    const std::shared_ptr<const QFuture<NoticePageData>> fetch = noticeFetch_;
    if (!fetch)
        return true;
    if (!fetch->isFinished() && !waitKeepingEventsFlowing([fetch] { return fetch->isFinished(); }))
        return false;
    if (noticeFetch_ == fetch) {
        notice_ = fetch->result();
        noticeFetch_.reset();
    }
    return true;
}

bool MicroblogController::waitKeepingEventsFlowing(const std::function<bool()> &done)
{
    if (ending_)
        return false;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start();
    // The loop also ends (at once, or when already asked) when the program leaves its event
    // loop: then the result is not waited for.
    loop.exec();
    if (done())
        return true;
    ending_ = true;
    return false;
}

bool MicroblogController::prepare(Service service)
{
    if (!connectivityTest()) {
        if (ending_)
            return false;
        notifier_.balloon(QString(), kNoConnection, inputHint_ ? inputHint_ : QApplication::widgetAt(QCursor::pos()),
                          QCursor::pos());
        return false;
    }
    return prepareConnected(service);
}

bool MicroblogController::prepareConnected(Service service)
{
    accounts_.setApplication(service);
    if (!accounts_.isBound(service))
        openAuthorization(service);
    accounts_.applyToken(service);
    return true;
}

void MicroblogController::replaceShareIdInTails(const QString &oldId, const QString &newId)
{
    settleNotice();
    const QString from = trimSpaces(oldId).isEmpty() ? notice_.defaultShareId : oldId;
    if (from.isEmpty())
        return;
    for (QString &tail : notice_.tails)
        tail.replace(from, newId);
}

void MicroblogController::openAuthorization(Service service)
{
    // One window at a time: a second request (the other service's posting thread, say) waits
    // until the open window has closed and then opens its own. The open one may be further down
    // this very stack, so its closing, not its return, ends the wait.
    if (authorizationWindow_ && authorizationWindow_->isVisible() &&
        !waitKeepingEventsFlowing([this] { return !authorizationWindow_ || !authorizationWindow_->isVisible(); }))
        return;
    if (ending_)
        return;
    const MicroblogConfig &config = accounts_.config();
    // Each window asks with a new state and PKCE verifier; only the way back that carries the
    // state gives a code, and the code is exchanged with the verifier.
    const AuthorizationRequest request = AuthorizationRequest::create();
    const QString start =
        service == Service::Sina ? config.sinaAuthorizeUrl(request) : config.tencentAuthorizeUrl(request);
    AuthorizationWindow window(
        start, config.redirectUri, request.state, browserFactory_,
        [this, service, verifier = request.codeVerifier](const QString &code) {
            CurlTransport transport(accounts_.config().http);
            if (service == Service::Sina)
                accounts_.exchangeSina(code, transport, verifier);
            else
                accounts_.exchangeTencent(code, transport, verifier);
        },
        window_);
    if (authorizationOpened_)
        QTimer::singleShot(0, &window, [this, &window] { authorizationOpened_(&window); });
    authorizationWindow_ = &window;
    window.exec();
}

void MicroblogController::runPostingFlow(Service service, const std::function<void()> &flow)
{
    const int s = service == Service::Sina ? 0 : 1;
    if (posting_[s]) {
        // The first flow waits for the network with events flowing: composing again now would
        // read the sent state it has not stored yet and post the same items a second time.
        clickWaiting_[s] = true;
        return;
    }
    posting_[s] = true;
    flow();
    posting_[s] = false;
    if (clickWaiting_[s]) {
        clickWaiting_[s] = false;
        if (!ending_)
            QTimer::singleShot(0, this, [this, service] { buttonClicked(service); });
    }
}

void MicroblogController::buttonClicked(Service service)
{
    // prepare() has just proved the connection; one test per click is enough.
    runPostingFlow(service, [this, service] {
        if (prepare(service))
            postTo(service);
    });
}

void MicroblogController::postAfterSave()
{
    if (!connectivityTest())
        return;
    const QStringList flags = parameter(ParameterCode::SendList).split(QLatin1Char('|'));
    for (const Service service : {Service::Sina, Service::Tencent}) {
        if (flags.value(service == Service::Sina ? 0 : 1) != QLatin1String("1"))
            continue;
        runPostingFlow(service, [this, service] {
            if (prepareConnected(service))
                postTo(service);
        });
    }
}

void MicroblogController::postTo(Service service)
{
    if (ending_)
        return;
    const QString text = compose(service);
    if (trimSpaces(text).isEmpty()) {
        balloonUnder(service,
                     service == Service::Sina ? QStringLiteral("<p>您今天已经发送过新浪微博。</p>")
                                              : QStringLiteral("<p>您今天已经发送过腾讯微博。</p>"),
                     microblogBalloon_);
        return;
    }
    split(text);
    if (ending_)
        return;
    SentState::markAsSent(service, sentStates_);
    startPostingThread(service);
    reported(SentState::storeDay(database_, clock_.today(), clock_.now(), sentStates_), notifier_);
}

void MicroblogController::loadTodaySentState()
{
    sentStates_ = reportedValue(SentState::loadDay(database_, clock_.today()), notifier_, SentState::noneSent());
}

QString MicroblogController::compose(Service service)
{
    loadTodaySentState();
    const QString contentList = parameter(ParameterCode::ContentList);
    const auto itemText = [this](int item) { return itemText_ ? itemText_(item) : QString(); };
    return composePost(service, contentList, sentStates_, itemText);
}

void MicroblogController::split(const QString &text)
{
    const int dayCount = dayCount_ ? dayCount_() : 0;
    pieces_ = splitPost(text, dayCount, notice().tails);
    tencentPieces_ = pieces_;
}

void MicroblogController::balloonUnder(Service service, const QString &text, QWidget *balloon)
{
    QWidget *under = button(service);
    const std::optional<QPoint> at =
        under ? std::optional<QPoint>(under->mapToGlobal(QPoint(under->width() / 2, under->height()))) : std::nullopt;
    notifier_.balloon(QString(), text, balloon ? balloon : under, at);
}

void MicroblogController::startPostingThread(Service service)
{
    const MicroblogConfig config = accounts_.config();
    std::shared_ptr<Shared> shared = shared_;
    PostingHooks hooks;
    hooks.resultBalloon = [shared, service](const QString &text) {
        shared->toController(
            [service, text](MicroblogController &self) { self.balloonUnder(service, text, self.microblogBalloon_); });
    };
    hooks.failureBalloon = [shared, service](const QString &text) {
        shared->toController(
            [service, text](MicroblogController &self) { self.balloonUnder(service, text, self.inputHint_); });
    };
    // The window belongs to the GUI thread: ask it there and wait, waking when the program ends.
    hooks.reauthorize = [shared, service]() -> std::optional<OAuthClient> {
        struct Call {
            std::mutex mutex;
            bool finished = false;
            OAuthClient client;
        };
        auto call = std::make_shared<Call>();
        shared->toController([call, service](MicroblogController &self) {
            self.openAuthorization(service);
            self.accounts_.applyToken(service);
            std::lock_guard lock(call->mutex);
            call->client = service == Service::Sina ? self.accounts_.sina : self.accounts_.tencent;
            call->finished = true;
        });
        for (;;) {
            {
                std::lock_guard lock(call->mutex);
                if (call->finished)
                    return call->client;
            }
            if (shared->stopped())
                return std::nullopt;
            shared->sleep(50);
        }
    };
    std::function<void(int)> pause = pause_;
    hooks.pause = [shared, pause](int ms) {
        if (pause)
            pause(ms);
        else
            shared->sleep(ms);
    };
    hooks.cancelled = [shared] { return shared->stopped(); };
    const auto forward = [shared](const QString &text, Notifier::Icon icon, const QString &title) {
        shared->toController(
            [text, icon, title](MicroblogController &self) { self.notifier_.message(text, icon, title); });
    };

    // The controller never waits for a posting run. The run holds everything it uses (its job,
    // the shared state) and reaches the controller only through the shared state.
    ++shared->postings;
    if (service == Service::Sina) {
        SinaPostingJob job{pieces_, accounts_.sina, config.sinaPostUrl()};
        microblogThreads().start([shared, job, hooks, config, forward] {
            CurlTransport transport(config.http);
            ForwardingNotifier notifier(forward);
            const PostingOutcome outcome = runSinaPosting(job, transport, notifier, hooks);
            qCDebug(lcMicroblog) << "Sina posting ended:" << outcome.sent << "sent," << outcome.failed << "failed";
            --shared->postings;
        });
    } else {
        TencentPostingJob job{tencentPieces_, accounts_.tencent, config.tencentPostUrl(), accounts_.tencentOpenId,
                              config.tencentClientIp};
        microblogThreads().start([shared, job, hooks, config, forward] {
            CurlTransport transport(config.http);
            ForwardingNotifier notifier(forward);
            const PostingOutcome outcome = runTencentPosting(job, transport, notifier, hooks);
            qCDebug(lcMicroblog) << "Tencent posting ended:" << outcome.sent << "sent," << outcome.failed << "failed";
            --shared->postings;
        });
    }
}

bool MicroblogController::waitForPostings(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (shared_->postings.load() == 0) {
            // Deliver what the threads left queued (their last balloons).
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            return true;
        }
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

void MicroblogController::loadPostCheckBoxes(const std::function<QCheckBox *(int)> &boxOfItem)
{
    const QStringList flags = parameter(ParameterCode::ContentList).split(QLatin1Char('|'));
    for (int p = 1; p <= qMin<qsizetype>(11, flags.size()); ++p) {
        if (QCheckBox *box = boxOfItem(itemOfContentPosition(p)))
            box->setChecked(flags.at(p - 1) == QLatin1String("1"));
    }
}

void MicroblogController::postCheckBoxClicked(QCheckBox *box)
{
    const int position = contentPositionOfItem(box->property(kTagProperty).toString().toInt());
    if (position < 1)
        return;
    const bool checked = box->isChecked();
    reported(SystemParameters(database_).writeFlag(ParameterCode::ContentList, parameter(ParameterCode::ContentList),
                                                   2 * position - 1, checked ? QLatin1Char('1') : QLatin1Char('0'),
                                                   QStringLiteral("微博内容列表")),
             notifier_);
    if (!checked)
        return;
    const QStringList services = parameter(ParameterCode::SendList).split(QLatin1Char('|'));
    if (services.contains(QStringLiteral("1")))
        return;
    // The sending is switched on in the options window's microblog page.
    if (notifier_.question(QString(), QStringLiteral("您还没设置自动发送微博功能，马上就去设置请按确定按钮。")))
        emit optionsRequested(4);
}

void MicroblogController::postCheckBoxHovered(QCheckBox *box)
{
    // At the box's lower left corner, 15 pixels above its bottom edge.
    notifier_.balloon(QString(), QStringLiteral("选中时表示发送微博时发送本内容"), inputHint_ ? inputHint_ : box,
                      box->mapToGlobal(QPoint(0, box->height() - 15)));
}
