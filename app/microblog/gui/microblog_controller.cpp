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
#include <QCursor>
#include <QDialog>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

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

} // namespace

MicroblogController::MicroblogController(Database &database, const Clock &clock, Notifier &notifier,
                                         MicroblogConfig config, QWidget *window)
    : QObject(window), database_(database), clock_(clock), notifier_(notifier),
      accounts_(database, notifier, std::move(config)), window_(window), sentStates_(11, QStringLiteral("0"))
{
    browserFactory_ = defaultBrowserViewFactory();
    setConfig(accounts_.config());
}

MicroblogController::~MicroblogController()
{
    cancel_->store(true);
}

QString MicroblogController::parameter(const QString &code)
{
    return reportedValue(SystemParameters(database_).read(code), notifier_);
}

void MicroblogController::setConfig(const MicroblogConfig &config)
{
    MicroblogConfig withCancel = config;
    withCancel.http.cancel = cancel_;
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
    connect(sinaButton_, &QAbstractButton::clicked, this, [this] { emit postRequested(Service::Sina); });
    connect(tencentButton_, &QAbstractButton::clicked, this, [this] { emit postRequested(Service::Tencent); });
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
    const int fetch = ++noticeFetches_;
    // Whoever waits for it, the end of the program does not: its transfer is cancelled then.
    noticeFetch_ = Async::run(
        this, [config = accounts_.config(), shareId] { return ::loadNoticePage(config, shareId); },
        [this, fetch](const NoticePageData &page) {
            if (fetch == noticeFetches_)
                notice_ = page;
        },
        &Async::unwaitedPool());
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
    // The events that flow meanwhile may ask for the notice too: every waiter wakes when it
    // comes.
    const Async::Task fetch = noticeFetch_;
    if (fetch.hasEnded())
        return true;
    if (ending_)
        return false;
    fetch.wait();
    if (fetch.hasEnded())
        return true;
    // The wait ended because the program leaves its event loop: the page is not waited for.
    ending_ = true;
    return false;
}

bool MicroblogController::waitForAuthorizationWindow()
{
    if (ending_)
        return false;
    QEventLoop loop;
    connect(authorizationWindow_, &QDialog::finished, &loop, &QEventLoop::quit);
    connect(authorizationWindow_, &QObject::destroyed, &loop, &QEventLoop::quit);
    // The loop also ends (at once, or when already asked) when the program leaves its event
    // loop: then the window is not waited for.
    loop.exec();
    if (!authorizationWindow_ || !authorizationWindow_->isVisible())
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
    if (authorizationWindow_ && authorizationWindow_->isVisible() && !waitForAuthorizationWindow())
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
            if (service == Service::Sina)
                accounts_.exchangeSina(code, verifier);
            else
                accounts_.exchangeTencent(code, verifier);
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
        // Asked again: the diary may show more by now.
        if (!ending_)
            QTimer::singleShot(0, this, [this, service] { emit postRequested(service); });
    }
}

void MicroblogController::buttonClicked(Service service, const PostSource &source)
{
    // prepare() has just proved the connection; one test per click is enough.
    runPostingFlow(service, [this, service, &source] {
        if (prepare(service))
            postTo(service, source);
    });
}

void MicroblogController::postAfterSave(const QDate &day, const PostSource &source)
{
    if (day != clock_.today() || !connectivityTest())
        return;
    const QStringList flags = parameter(ParameterCode::SendList).split(QLatin1Char('|'));
    for (const Service service : {Service::Sina, Service::Tencent}) {
        if (flags.value(service == Service::Sina ? 0 : 1) != QLatin1String("1"))
            continue;
        runPostingFlow(service, [this, service, &source] {
            if (prepareConnected(service))
                postTo(service, source);
        });
    }
}

void MicroblogController::postTo(Service service, const PostSource &source)
{
    if (ending_)
        return;
    const QString text = compose(service, source);
    if (trimSpaces(text).isEmpty()) {
        balloonUnder(service,
                     service == Service::Sina ? QStringLiteral("<p>您今天已经发送过新浪微博。</p>")
                                              : QStringLiteral("<p>您今天已经发送过腾讯微博。</p>"),
                     microblogBalloon_);
        return;
    }
    split(text, source.dayCount);
    if (ending_)
        return;
    SentState::markAsSent(service, sentStates_);
    startPosting(service);
    reported(SentState::storeDay(database_, clock_.today(), clock_.now(), sentStates_), notifier_);
}

void MicroblogController::loadTodaySentState()
{
    sentStates_ = reportedValue(SentState::loadDay(database_, clock_.today()), notifier_, SentState::noneSent());
}

QString MicroblogController::compose(Service service, const PostSource &source)
{
    loadTodaySentState();
    const QString contentList = parameter(ParameterCode::ContentList);
    const auto itemText = [&source](int item) { return source.itemTexts.value(item); };
    return composePost(service, contentList, sentStates_, itemText);
}

void MicroblogController::split(const QString &text, int dayCount)
{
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

void MicroblogController::startPosting(Service service)
{
    const MicroblogConfig &config = accounts_.config();
    std::shared_ptr<PostingRun> run;
    if (service == Service::Sina)
        run = std::make_shared<SinaPosting>(SinaPostingJob{pieces_, accounts_.sina, config.sinaPostUrl()});
    else
        run = std::make_shared<TencentPosting>(TencentPostingJob{tencentPieces_, accounts_.tencent,
                                                                 config.tencentPostUrl(), accounts_.tencentOpenId,
                                                                 config.tencentClientIp});
    // The controller never waits for a posting run: a piece under way holds its run and the
    // settings it posts with, and its result is dropped once the controller is gone.
    ++postings_;
    postNextPiece(service, run);
}

void MicroblogController::postNextPiece(Service service, const std::shared_ptr<PostingRun> &run)
{
    if (run->finished() || ending_) {
        postingEnded(service, *run);
        return;
    }
    Async::run(
        this,
        [run, http = accounts_.config().http] {
            CurlTransport transport(http);
            return run->postNext(transport);
        },
        [this, service, run](const PostingStep &step) { pieceDone(service, run, step); }, &Async::unwaitedPool());
}

void MicroblogController::pieceDone(Service service, const std::shared_ptr<PostingRun> &run, const PostingStep &step)
{
    for (const PostingNote &note : step.notes) {
        if (note.kind == PostingNote::Kind::Message)
            notifier_.message(note.text, Notifier::Icon::Error, note.title);
        else
            balloonUnder(service, note.text, note.kind == PostingNote::Kind::Result ? microblogBalloon_ : inputHint_);
    }
    if (step.reauthorize && !ending_) {
        openAuthorization(service);
        accounts_.applyToken(service);
        run->reauthorized(service == Service::Sina ? accounts_.sina : accounts_.tencent);
    }
    int wait = 0;
    for (const int ms : step.pauses) {
        if (pause_)
            pause_(ms);
        else
            wait += ms;
    }
    QTimer::singleShot(wait, this, [this, service, run] { postNextPiece(service, run); });
}

void MicroblogController::postingEnded(Service service, const PostingRun &run)
{
    qCDebug(lcMicroblog) << (service == Service::Sina ? "Sina" : "Tencent") << "posting ended:" << run.outcome().sent
                         << "sent," << run.outcome().failed << "failed";
    if (--postings_ == 0)
        emit postingsEnded();
}

bool MicroblogController::waitForPostings(int timeoutMs)
{
    if (postings_ == 0)
        return true;
    QEventLoop loop;
    connect(this, &MicroblogController::postingsEnded, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return postings_ == 0;
}

QMap<int, bool> MicroblogController::postSelection()
{
    QMap<int, bool> selection;
    const QStringList flags = parameter(ParameterCode::ContentList).split(QLatin1Char('|'));
    for (int p = 1; p <= qMin<qsizetype>(11, flags.size()); ++p)
        selection.insert(itemOfContentPosition(p), flags.at(p - 1) == QLatin1String("1"));
    return selection;
}

void MicroblogController::postItemToggled(int item, bool checked)
{
    const int position = contentPositionOfItem(item);
    if (position < 1)
        return;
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

void MicroblogController::postBoxHovered(const QPoint &at)
{
    notifier_.balloon(QString(), QStringLiteral("选中时表示发送微博时发送本内容"),
                      inputHint_ ? inputHint_ : window_.data(), at);
}
