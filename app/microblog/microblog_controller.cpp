/*
 * Drives microblog sharing from the main window. Two picture buttons and the post-after-save path
 * test connectivity, bind the account through a modal authorization window when needed, compose
 * and split today's post, and hand each service's pieces to a QThread that runs the posting loop.
 * The notice page (post tails, default share ID) is fetched on a std::async task and settled
 * lazily by notice(), which keeps events flowing while it waits. Posting threads reach the GUI
 * through queued invocations on this object for balloons, messages and reauthorization. They all
 * share one Shared stop flag, which the destructor raises before joining them. The sent state of
 * each content position is reloaded from the database and stored back around each post.
 */
#include "microblog_controller.h"

#include "app_state.h"
#include "authorization_window.h"
#include "clock.h"
#include "diary_store.h"
#include "notifier.h"
#include "system_parameters.h"
#include "text_util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Dynamic property on each post check box that holds its item number as text; postCheckBoxClicked
// turns it into a content position.
const char kTagProperty[] = "tag";
const QString kNoConnection = QStringLiteral("未连接互联网！");

// A 32 x 32 picture button that sinks one pixel right and down while the left button is held.
class PictureButton : public QAbstractButton
{
public:
    // The fixed size keeps the painted geometry (a 30-pixel circle, with the mark in the bottom
    // ten rows) matching the widget.
    PictureButton(const QColor &colour, const QString &mark, QWidget *parent)
        : QAbstractButton(parent), colour_(colour), mark_(mark)
    {
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Paints a circle in the service colour, a white oval with a darker centre dot, and the mark
    // in 9-pixel bold text along the bottom ten rows; checked and hover state change nothing.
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
    // Moves the widget itself, not just its drawing, and remembers where it rested; sunk_ stops a
    // second press from moving it further, e.g. a press at (8,8) moves it to (9,9) and a repeated
    // press leaves it there.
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
        // Only undoes a sink this button made, so a release without an earlier left press does not
        // move it.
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

// Passes a posting thread's messages to the GUI thread's notifier.
class ForwardingNotifier : public Notifier
{
public:
    // context_ must live on the GUI thread and outlive the queued calls; the lambda holds its own
    // copies of text and title, so the posting thread's strings may go away.
    ForwardingNotifier(QObject *context, Notifier &target) : context_(context), target_(target) {}
    void message(const QString &text, Icon icon = Icon::None, const QString &title = QString()) override
    {
        Notifier *target = &target_;
        QMetaObject::invokeMethod(
            context_, [target, text, icon, title] { target->message(text, icon, title); }, Qt::QueuedConnection);
    }
    // Posting threads cannot ask: every question answers no and balloons are dropped here, so the
    // posting hooks carry balloons instead.
    bool question(const QString &, const QString &) override { return false; }
    void balloon(const QString &, const QString &, QWidget *, std::optional<QPoint>) override {}

private:
    QObject *context_;
    Notifier &target_;
};

} // namespace

// What the GUI thread and the posting threads share: the stop flag that ends every wait.
struct MicroblogController::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;

    bool stopped()
    {
        std::lock_guard lock(mutex);
        return stopping;
    }
    // Waits up to ms milliseconds and returns early once stopping is set; the predicate also
    // covers spurious wakeups and a stop raised before the wait began.
    void sleep(int ms)
    {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }
};

// sentStates_ starts as eleven "0" entries, one per content position, until loadTodaySentState
// replaces it; shared_ is a shared_ptr so the hooks copied into threads keep it alive.
MicroblogController::MicroblogController(Database &database, const Clock &clock, Notifier &notifier,
                                         AppState &state, MicroblogConfig config, QWidget *window)
    : QObject(window), database_(database), clock_(clock), notifier_(notifier), state_(state),
      accounts_(database, notifier, std::move(config)), window_(window), sentStates_(11, QStringLiteral("0")),
      shared_(std::make_shared<Shared>())
{
    browserFactory_ = defaultBrowserViewFactory();
}

// Setting stopping under the mutex and then notifying wakes every sleep() and makes cancelled()
// and reauthorizeFromThread return, so each posting thread leaves its loop before it is joined and
// deleted.
MicroblogController::~MicroblogController()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->wake.notify_all();
    for (QThread *thread : threads_) {
        thread->wait();
        delete thread;
    }
}

void MicroblogController::setConfig(const MicroblogConfig &config)
{
    accounts_.setConfig(config);
}

// Does nothing once the buttons exist or when there is no window to hold them; Sina sits at (8,8)
// and Tencent 40 pixels to its right at (48,8).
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

// Any value other than Sina gives the Tencent button; either may be null before createButtons.
QAbstractButton *MicroblogController::button(Service service) const
{
    return service == Service::Sina ? sinaButton_ : tencentButton_;
}

// Returns without waiting for the notice page, because loadNoticePage only starts a background
// fetch.
void MicroblogController::loadStoredAccounts()
{
    accounts_.loadStored();
    loadTodaySentState();
    authorizationMode_ = 0;
    state_.requestedOptionsTab = 0;
    loadNoticePage();
}

// A successful test also fetches the notice page again when the settled one has no tails; calling
// notice() here may wait for a fetch that is still running.
bool MicroblogController::connectivityTest()
{
    if (!::connectivityTest(accounts_.config()))
        return false;
    if (notice().tails.isEmpty())
        loadNoticePage();
    return true;
}

// The share ID is read before the task starts, and the task gets copies of it and of the
// configuration, so it touches no member. Waiting on the earlier fetch keeps only one running;
// share() lets settleNotice give copies to nested waits.
void MicroblogController::loadNoticePage()
{
    const QString shareId = SystemParameters(database_, notifier_).read(ParameterCode::ShareId);
    if (noticeFetch_.valid())
        noticeFetch_.wait();
    noticeFetch_ = std::async(std::launch::async, [config = accounts_.config(), shareId] {
                       return ::loadNoticePage(config, shareId);
                   }).share();
}

const NoticePageData &MicroblogController::notice()
{
    settleNotice();
    return notice_;
}

void MicroblogController::settleNotice()
{
    if (noticeFetch_.valid()) {
        // The events that flow meanwhile may ask for the notice too: each waits on its own copy,
        // and whichever comes back first takes the result.
        const std::shared_future<NoticePageData> fetch = noticeFetch_;
        if (fetch.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            runKeepingEventsFlowing([fetch] { fetch.wait(); });
        // Checked again after the wait: a nested settleNotice run by the flowing events may
        // already have taken the result and cleared noticeFetch_, and get() on an empty future
        // would be invalid.
        if (noticeFetch_.valid()) {
            notice_ = noticeFetch_.get();
            noticeFetch_ = {};
        }
    }
}

// The no-connection balloon appears at the cursor, over inputHint_ when it is set or else over
// whatever widget is under the cursor.
bool MicroblogController::prepare(Service service)
{
    if (!connectivityTest()) {
        notifier_.balloon(QString(), kNoConnection,
                          inputHint_ ? inputHint_ : QApplication::widgetAt(QCursor::pos()), QCursor::pos());
        return false;
    }
    return prepareConnected(service);
}

// Always returns true. An unbound account opens the authorization window (mode 1 for Sina, 2 for
// Tencent), which blocks until it is closed; then the in-memory token is applied, and applyToken
// ignores an empty one.
bool MicroblogController::prepareConnected(Service service)
{
    accounts_.setApplication(service);
    if (!accounts_.isBound(service))
        openAuthorization(service == Service::Sina ? 1 : 2);
    accounts_.applyToken(service);
    return true;
}

// An empty or all-space old ID falls back to the page's default share ID, and with neither there
// is nothing to replace; e.g. old " ", default "7" and new "42" turn a tail "x?id=7" into
// "x?id=42".
void MicroblogController::replaceShareIdInTails(const QString &oldId, const QString &newId)
{
    settleNotice();
    const QString from = trimSpaces(oldId).isEmpty() ? notice_.defaultShareId : oldId;
    if (from.isEmpty())
        return;
    for (QString &tail : notice_.tails)
        tail.replace(from, newId);
}

void MicroblogController::openAuthorization(int mode)
{
    // One window at a time: a second request while it is open waits for the same window.
    if (authorizing_)
        return;
    authorizing_ = true;
    authorizationMode_ = mode;
    const MicroblogConfig &config = accounts_.config();
    // Mode 1 opens Sina's page, 2 Tencent's, and any other mode an empty start address; the code
    // callback reads authorizationMode_ when it runs, so the exchange goes to the service that
    // opened the window.
    const QString start = mode == 1 ? config.sinaAuthorizeUrl() : mode == 2 ? config.tencentAuthorizeUrl() : QString();
    AuthorizationWindow window(start, browserFactory_, [this](const QString &code) {
        CurlTransport transport(accounts_.config().http);
        if (authorizationMode_ == 1)
            accounts_.exchangeSina(code, transport);
        else
            accounts_.exchangeTencent(code, transport);
    }, window_);
    // singleShot(0) fires from inside exec()'s loop, so the hook sees a shown window; with the
    // window as context, the call is dropped if the window is already gone.
    if (authorizationOpened_)
        QTimer::singleShot(0, &window, [this, &window] { authorizationOpened_(&window); });
    // exec() runs a nested event loop, so clicks and the threads' queued calls are handled
    // meanwhile; authorizing_ stays true until it returns.
    window.exec();
    authorizing_ = false;
}

void MicroblogController::buttonClicked(Service service)
{
    // prepare() has just proved the connection; one test per click is enough.
    if (prepare(service))
        postTo(service);
}

// Send list flags are '|'-separated: field 0 is Sina and field 1 is Tencent, each "1" to send.
// E.g. "1|0" posts to Sina only, and a missing field reads as empty and sends nothing. One
// connectivity test covers both.
void MicroblogController::postAfterSave()
{
    if (!connectivityTest())
        return;
    const QStringList flags = SystemParameters(database_, notifier_).read(ParameterCode::SendList).split(QLatin1Char('|'));
    if (flags.value(0) == QLatin1String("1") && prepareConnected(Service::Sina))
        postTo(Service::Sina);
    if (flags.value(1) == QLatin1String("1") && prepareConnected(Service::Tencent))
        postTo(Service::Tencent);
}

void MicroblogController::postTo(Service service)
{
    const QString text = compose(service);
    // An empty or all-space composition is reported as already sent today, under that service's
    // button.
    if (trimSpaces(text).isEmpty()) {
        balloonUnder(service, service == Service::Sina ? QStringLiteral("<p>您今天已经发送过新浪微博。</p>")
                                                       : QStringLiteral("<p>您今天已经发送过腾讯微博。</p>"),
                     microblogBalloon_);
        return;
    }
    // The order is split, mark, start, store: the states are marked sent before the thread's
    // result is known, and stored with today's date and the current time.
    split(text);
    SentState::markAsSent(service, sentStates_);
    startPostingThread(service);
    SentState::storeDay(database_, notifier_, clock_.today(), clock_.now(), sentStates_);
}

void MicroblogController::loadTodaySentState()
{
    sentStates_ = SentState::loadDay(database_, notifier_, clock_.today());
}

QString MicroblogController::compose(Service service)
{
    // Reloads today's states first, so items already marked sent are taken into account; item
    // texts come from itemText_ and are empty while it is unset.
    loadTodaySentState();
    const QString contentList = SystemParameters(database_, notifier_).read(ParameterCode::ContentList);
    const auto itemText = [this](int item) { return itemText_ ? itemText_(item) : QString(); };
    return composePost(service, contentList, sentStates_, itemText);
}

void MicroblogController::split(const QString &text)
{
    // Both services start from the same pieces, built from the diary's day count and the notice
    // tails, so this may wait for the notice fetch.
    const int dayCount = DiaryStore(database_, clock_, notifier_).dayCount();
    pieces_ = splitPost(text, dayCount, notice().tails);
    tencentPieces_ = pieces_;
}

void MicroblogController::balloonUnder(Service service, const QString &text, QWidget *balloon)
{
    QWidget *under = button(service);
    // Anchors at the middle of the button's bottom edge, local (16,32) for a 32x32 button mapped
    // to global coordinates; with no button there is no point, and the balloon widget or null
    // becomes the parent.
    const std::optional<QPoint> at =
        under ? std::optional<QPoint>(under->mapToGlobal(QPoint(under->width() / 2, under->height()))) : std::nullopt;
    notifier_.balloon(QString(), text, balloon ? balloon : under, at);
}

std::optional<OAuthClient> MicroblogController::reauthorizeFromThread(Service service)
{
    // The window belongs to the GUI thread: ask it there and wait, waking when the program ends.
    struct Call {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        OAuthClient client;
    };
    // Held by shared_ptr so the GUI-side lambda can still finish and write into it after the
    // thread has given up and returned.
    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(this, [this, call, service] {
        openAuthorization(service == Service::Sina ? 1 : 2);
        accounts_.applyToken(service);
        std::lock_guard lock(call->mutex);
        // Copied under the lock after applyToken, so the thread gets the client as it stands once
        // the window has closed.
        call->client = service == Service::Sina ? accounts_.sina : accounts_.tencent;
        call->finished = true;
        call->done.notify_all();
    }, Qt::QueuedConnection);
    std::unique_lock lock(call->mutex);
    // Polls every 50 ms rather than waiting once, because the destructor wakes only Shared and
    // cannot notify this Call; nullopt then lets runPosting go on with the old client.
    while (!call->finished) {
        if (shared_->stopped())
            return std::nullopt;
        call->done.wait_for(lock, std::chrono::milliseconds(50));
    }
    return call->client;
}

void MicroblogController::startPostingThread(Service service)
{
    // The configuration, the pieces and the current OAuth client are copied into the thread's
    // lambda and job, so later changes on the GUI thread do not reach a running post.
    const MicroblogConfig config = accounts_.config();
    std::shared_ptr<Shared> shared = shared_;
    PostingHooks hooks;
    hooks.resultBalloon = [this, service](const QString &text) {
        QMetaObject::invokeMethod(
            this, [this, service, text] { balloonUnder(service, text, microblogBalloon_); }, Qt::QueuedConnection);
    };
    hooks.failureBalloon = [this, service](const QString &text) {
        QMetaObject::invokeMethod(
            this, [this, service, text] { balloonUnder(service, text, inputHint_); }, Qt::QueuedConnection);
    };
    hooks.reauthorize = [this, service] { return reauthorizeFromThread(service); };
    std::function<void(int)> pause = pause_;
    // When pause_ is set it replaces Shared::sleep, which is the only pause here that ends early
    // on stop.
    hooks.pause = [shared, pause](int ms) {
        if (pause)
            pause(ms);
        else
            shared->sleep(ms);
    };
    hooks.cancelled = [shared] { return shared->stopped(); };

    QThread *thread = nullptr;
    if (service == Service::Sina) {
        SinaPostingJob job{pieces_, accounts_.sina, config.sinaPostUrl()};
        thread = QThread::create([this, job, hooks, config] {
            CurlTransport transport(config.http);
            ForwardingNotifier notifier(this, notifier_);
            runSinaPosting(job, transport, notifier, hooks);
        });
    } else {
        TencentPostingJob job{tencentPieces_, accounts_.tencent, config.tencentPostUrl(), accounts_.tencentOpenId,
                              config.tencentClientIp};
        thread = QThread::create([this, job, hooks, config] {
            CurlTransport transport(config.http);
            ForwardingNotifier notifier(this, notifier_);
            runTencentPosting(job, transport, notifier, hooks);
        });
    }
    threads_.push_back(thread);
    thread->start();
}

// Processes events on every pass so the threads' queued balloons and reauthorization calls can
// run; the elapsed test is strict, so with 100 it gives up after 101 ms, leaving the threads
// running.
bool MicroblogController::waitForPostings(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        bool running = false;
        for (QThread *thread : threads_)
            running = running || !thread->isFinished();
        if (!running) {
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
    const QStringList flags = SystemParameters(database_, notifier_).read(ParameterCode::ContentList).split(QLatin1Char('|'));
    // Flag p-1 belongs to content position p, and at most eleven positions are read; e.g. "1|0|1"
    // checks positions 1 and 3 and clears 2. Positions whose box the callback does not return are
    // skipped.
    for (int p = 1; p <= qMin<qsizetype>(11, flags.size()); ++p) {
        if (QCheckBox *box = boxOfItem(itemOfContentPosition(p)))
            box->setChecked(flags.at(p - 1) == QLatin1String("1"));
    }
}

void MicroblogController::postCheckBoxClicked(QCheckBox *box)
{
    // A position below 1 means the tagged item is not in the content list.
    const int position = contentPositionOfItem(box->property(kTagProperty).toString().toInt());
    if (position < 1)
        return;
    SystemParameters parameters(database_, notifier_);
    const bool checked = box->isChecked();
    // 2p-1 is where position p's flag sits when counting characters from 1, e.g. position 3 gives
    // 5, the last "1" of "1|0|1".
    parameters.writeFlag(ParameterCode::ContentList, 2 * position - 1, checked ? QLatin1Char('1') : QLatin1Char('0'),
                         QStringLiteral("微博内容列表"));
    if (!checked)
        return;
    // Only on checking: when no service is on in the send list, the user is offered the options
    // window on tab 4.
    const QStringList services = parameters.read(ParameterCode::SendList).split(QLatin1Char('|'));
    if (services.contains(QStringLiteral("1")))
        return;
    if (notifier_.question(QString(), QStringLiteral("您还没设置自动发送微博功能，马上就去设置请按确定按钮。"))) {
        state_.requestedOptionsTab = 4;
        if (openOptionsWindow_)
            openOptionsWindow_();
    }
}

void MicroblogController::postCheckBoxHovered(QCheckBox *box)
{
    // At the box's lower left corner, 15 pixels above its bottom edge.
    notifier_.balloon(QString(), QStringLiteral("选中时表示发送微博时发送本内容"), inputHint_ ? inputHint_ : box,
                      box->mapToGlobal(QPoint(0, box->height() - 15)));
}
