/*
 * Builds the options pages as hand-placed widgets and fills them from the system parameters in
 * load(). Values are written back at different moments. The auto-start and protection boxes act at
 * once, through a hook or the password gate. The microblog choices are saved on every service
 * click and again on close. The share ID is saved each time its box loses focus. The reminder
 * intervals are saved only on close, and only when the change marker says one was edited. All
 * reads and writes go through parameter() and writeParameter(), which report failures to the
 * notifier.
 */
#include "shell/gui/options_window.h"

#include "common/notifier.h"
#include "shell/gui/login_window.h"
#include "shell/password_gate.h"
#include "shell/shell_log.h"
#include "store/database.h"
#include "store/store_result.h"
#include "store/system_parameters.h"

#include <QCheckBox>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QUrl>

namespace {

// The marker label holds one of these two texts, and saveIntervals compares against kUnchanged, so
// these strings are the edited flag itself.
const QString kUnchanged = QStringLiteral("未修改");
const QString kChanged = QStringLiteral("已修改");

// One row of the reminder page: the box's object name, its caption, its unit caption, the
// parameter code read and written, and the text the box holds until load() replaces it. load() and
// saveIntervals() index kIntervals and intervals_ in parallel, so the two must keep the same
// order.
struct IntervalRow {
    const char *box;
    const char *label;
    const char *unit;
    const QString &code;
    const char *shownBeforeLoading;
};

// Nine rows. buildReminderPage puts the first five in the left column and the other four in the
// right.
const IntervalRow kIntervals[] = {
    {"编辑框晨", "晨间日记:", "小时", ParameterCode::DiaryReminderHours, "2"},
    {"编辑框周", "周计划:", "天", ParameterCode::WeekReminderDays, "2"},
    {"编辑框月", "月计划:", "天", ParameterCode::MonthReminderDays, "5"},
    {"编辑框季度", "季度计划:", "天", ParameterCode::QuarterReminderDays, "10"},
    {"编辑框年", "年计划:", "月", ParameterCode::YearReminderMonths, "1"},
    {"编辑框近期", "3年目标:", "月", ParameterCode::ThreeYearReminderMonths, "2"},
    {"编辑框中期", "5年目标:", "月", ParameterCode::FiveYearReminderMonths, "5"},
    {"编辑框远期", "10年目标:", "月", ParameterCode::TenYearReminderMonths, "8"},
    {"编辑框终极", "终极目标:", "年", ParameterCode::UltimateReminderYears, "1"},
};

// The content list shows these in this order. The content parameter stores one "1" or "0" per
// entry by position, so reordering them moves the stored ticks onto other entries.
const char *const kContentEntries[] = {"习惯执行",       "成功三事",       "梦想/人生",     "今日计划",
                                       "工作/事业",      "值得改善",       "人际",          "睡眠时间",
                                       "成长/咨询/阅读", "健康/饮食/锻炼", "投资/理财/金钱"};

// Shown in a balloon each time the share ID box gains focus.
const QString kShareIdHint = QStringLiteral("梦想ID是Vintrel会员计划分配给会员的16位会员编号。\r\n"
                                            "填写后，本软件发送的微博都会带上含有您梦想ID的链接。\r\n"
                                            "朋友通过这个链接注册或购买Vintrel的产品，\r\n"
                                            "您将获得相应的佣金。\r\n"
                                            "点击“获取梦想ID”按钮可以免费申请。");

// An empty name leaves the label's object name unset; the reminder page's captions are made this
// way.
QLabel *label(const QString &name, const QString &text, QWidget *parent, const QRect &at)
{
    auto *widget = new QLabel(text, parent);
    if (!name.isEmpty())
        widget->setObjectName(name);
    widget->setGeometry(at);
    return widget;
}

QLineEdit *passwordBox(const QString &name, QWidget *parent, const QRect &at)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setGeometry(at);
    makePasswordBox(box);
    return box;
}

// The caption is drawn into a 96 by 24 pixmap and used as the button's icon. buildMicroblogPage
// sets the same icon size, so the icon shows unscaled.
QIcon tencentAccountIcon()
{
    QPixmap pixmap(96, 24);
    pixmap.fill(QColor(30, 120, 200));
    QPainter painter(&pixmap);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("更换腾讯账户"));
    return QIcon(pixmap);
}

} // namespace

// The pages are built before load(tab) because load fills their widgets and picks the current page
// by index. The sync page is added as a fifth page only when the hook supplies one.
OptionsWindow::OptionsWindow(Database &database, Notifier &notifier, OptionsHooks hooks, int tab, QWidget *parent)
    : QDialog(parent), database_(database), notifier_(notifier), hooks_(std::move(hooks)),
      gate_(std::make_unique<PasswordGate>(database))
{
    setObjectName(QStringLiteral("选项窗口"));
    setWindowTitle(QStringLiteral("选项"));
    resize(480, 328);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("选项选择夹"));
    tabs_->addTab(buildSystemPage(), QStringLiteral("系统"));
    tabs_->addTab(buildPasswordPage(), QStringLiteral("设置密码"));
    tabs_->addTab(buildReminderPage(), QStringLiteral("提醒"));
    tabs_->addTab(buildMicroblogPage(), QStringLiteral("微博"));
    if (hooks_.syncPage)
        tabs_->addTab(hooks_.syncPage(), QStringLiteral("同步"));
    placeTabs();
    load(tab);
}

// The tab control fills the client area whatever size the window is given.
void OptionsWindow::placeTabs()
{
    tabs_->setGeometry(1, 1, width(), height());
}

void OptionsWindow::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    placeTabs();
}

OptionsWindow::~OptionsWindow() = default;

QWidget *OptionsWindow::buildSystemPage()
{
    auto *page = new QWidget;
    autoStart_ = new QCheckBox(QStringLiteral("开机后自动启动"), page);
    autoStart_->setObjectName(QStringLiteral("选择框自动启动"));
    autoStart_->setGeometry(30, 30, 200, 24);
    // The tick goes to the hook at once, not on close. With no hook set, the box changes but
    // nothing else does.
    connect(autoStart_, &QCheckBox::clicked, this, [this](bool ticked) {
        if (hooks_.switchAutoStart)
            hooks_.switchAutoStart(ticked);
    });
    return page;
}

QWidget *OptionsWindow::buildPasswordPage()
{
    auto *page = new QWidget;
    protection_ = new QCheckBox(QStringLiteral("启用密码保护"), page);
    protection_->setObjectName(QStringLiteral("选择框启用密码保护"));
    protection_->setGeometry(30, 16, 200, 24);
    // Protection is switched through the password gate as soon as the box is clicked, and a
    // failure is reported to the notifier.
    connect(protection_, &QCheckBox::clicked, this,
            [this](bool ticked) { reported(gate_->setProtection(ticked), notifier_); });

    label(QStringLiteral("标签原密码"), QStringLiteral("原密码"), page, QRect(30, 56, 80, 24));
    oldPassword_ = passwordBox(QStringLiteral("编辑框原密码"), page, QRect(110, 56, 160, 24));
    oldHint_ = label(QStringLiteral("标签原密码提示"), QStringLiteral("默认morvex"), page, QRect(280, 56, 170, 24));
    label(QStringLiteral("标签新密码"), QStringLiteral("新密码"), page, QRect(30, 96, 80, 24));
    newPassword_ = passwordBox(QStringLiteral("编辑框新密码"), page, QRect(110, 96, 160, 24));
    newHint_ = label(QStringLiteral("标签新密码提示"), QString(), page, QRect(280, 96, 170, 24));
    label(QStringLiteral("标签原密码2"), QStringLiteral("确认新密码"), page, QRect(30, 136, 80, 24));
    confirmPassword_ = passwordBox(QStringLiteral("编辑框确认新密码"), page, QRect(110, 136, 160, 24));
    confirmHint_ = label(QStringLiteral("标签确认新密码提示"), QString(), page, QRect(280, 136, 170, 24));
    // The dialog filters focus-out on these three boxes to show the hints beside them.
    for (QLineEdit *box : {oldPassword_, newPassword_, confirmPassword_})
        box->installEventFilter(this);

    auto *save = new QPushButton(QStringLiteral("确认修改密码"), page);
    save->setObjectName(QStringLiteral("按钮确认修改密码"));
    save->setGeometry(110, 180, 160, 28);
    connect(save, &QPushButton::clicked, this, &OptionsWindow::savePassword);
    return page;
}

QWidget *OptionsWindow::buildReminderPage()
{
    auto *page = new QWidget;
    label(QStringLiteral("标签晨间1"), QStringLiteral("设置未完成计划提醒间隔"), page, QRect(20, 8, 300, 24));
    // Accepts digits only, and also empty text, so a box can be saved empty.
    static const QRegularExpression wholeNumber(QStringLiteral("\\d*"));
    int row = 0;
    for (const IntervalRow &interval : kIntervals) {
        // Worked case: row 6 gives column 1, y = 40 + 1 × 36 = 76 and x = 240, so its box sits at
        // x 320 and its unit caption at x 386.
        const int column = row < 5 ? 0 : 1;
        const int y = 40 + (row % 5) * 36;
        const int x = 20 + column * 220;
        label(QString(), QString::fromUtf8(interval.label), page, QRect(x, y, 80, 24));
        auto *box = new QLineEdit(QString::fromUtf8(interval.shownBeforeLoading), page);
        box->setObjectName(QString::fromUtf8(interval.box));
        box->setGeometry(x + 80, y, 60, 24);
        box->setValidator(new QRegularExpressionValidator(wholeNumber, box));
        label(QString(), QString::fromUtf8(interval.unit), page, QRect(x + 146, y, 40, 24));
        // Any text change, including the fills in load(), sets the marker to changed. The lambda
        // reads modifiedMarker_ only when called, after the marker has been made below.
        connect(box, &QLineEdit::textChanged, this, [this] { modifiedMarker_->setText(kChanged); });
        intervals_.append(box);
        ++row;
    }
    modifiedMarker_ = label(QStringLiteral("标签提醒选项修改标志"), kUnchanged, page, QRect(260, 220, 120, 24));
    return page;
}

QWidget *OptionsWindow::buildMicroblogPage()
{
    auto *page = new QWidget;
    label(QStringLiteral("标签梦想ID"), QStringLiteral("梦想ID："), page, QRect(10, 8, 60, 24));
    shareId_ = new QLineEdit(page);
    shareId_->setObjectName(QStringLiteral("编辑框梦想ID"));
    shareId_->setGeometry(70, 8, 200, 24);
    // Filtered for focus-in, which shows the hint balloon, and for focus-out, which saves the ID.
    shareId_->installEventFilter(this);
    auto *getId = new QPushButton(QStringLiteral("获取梦想ID"), page);
    getId->setObjectName(QStringLiteral("按钮获取梦想ID"));
    getId->setGeometry(280, 8, 100, 24);
    connect(getId, &QPushButton::clicked, this, [this] {
        if (hooks_.openUrl)
            hooks_.openUrl(QUrl(hooks_.shareIdPageUrl));
    });

    sina_ = new QCheckBox(QStringLiteral("允许自动发送新浪微博"), page);
    sina_->setObjectName(QStringLiteral("选择框新浪微博"));
    sina_->setGeometry(10, 40, 180, 24);
    tencent_ = new QCheckBox(QStringLiteral("允许自动发送腾讯微博"), page);
    tencent_->setObjectName(QStringLiteral("选择框腾讯微博"));
    tencent_->setGeometry(10, 70, 180, 24);
    connect(sina_, &QCheckBox::clicked, this, &OptionsWindow::serviceClicked);
    connect(tencent_, &QCheckBox::clicked, this, &OptionsWindow::serviceClicked);

    auto *sinaAccount = new QPushButton(QStringLiteral("更换新浪微博账户"), page);
    sinaAccount->setObjectName(QStringLiteral("按钮更换新浪微博账户"));
    sinaAccount->setGeometry(200, 40, 130, 24);
    // true selects the sina_ hooks and false the tencent_ ones in accountClicked.
    connect(sinaAccount, &QPushButton::clicked, this, [this] { accountClicked(true); });
    auto *tencentAccount = new QPushButton(page);
    tencentAccount->setObjectName(QStringLiteral("按钮更换新浪微博账户1"));
    tencentAccount->setGeometry(200, 70, 130, 24);
    tencentAccount->setIcon(tencentAccountIcon());
    tencentAccount->setIconSize(QSize(96, 24));
    connect(tencentAccount, &QPushButton::clicked, this, [this] { accountClicked(false); });

    label(QStringLiteral("标签微博"), QStringLiteral("请选择允许自动发布到微博的内容："), page,
          QRect(10, 100, 300, 24));
    contentList_ = new QListWidget(page);
    contentList_->setObjectName(QStringLiteral("选择列表框1"));
    contentList_->setGeometry(10, 126, 450, 150);
    for (const char *entry : kContentEntries) {
        auto *item = new QListWidgetItem(QString::fromUtf8(entry), contentList_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    return page;
}

QString OptionsWindow::parameter(const QString &code)
{
    // A failed read is reported and yields empty text, which the callers treat as not set.
    return reportedValue(SystemParameters(database_).read(code), notifier_);
}

void OptionsWindow::writeParameter(const QString &code, const QString &value, const QString &name)
{
    reported(SystemParameters(database_).write(code, value, name), notifier_);
}

void OptionsWindow::load(int tab)
{
    // Auto-start is ticked only for "1", while protection is ticked for anything but "0". An empty
    // or failed read therefore leaves auto-start off and protection on.
    autoStart_->setChecked(parameter(ParameterCode::AutoStart) == QLatin1String("1"));
    protection_->setChecked(parameter(ParameterCode::PasswordProtection) != QLatin1String("0"));
    shareId_->setText(parameter(ParameterCode::ShareId));
    // The send list holds two flags, sina_ first, for example "1|0". QStringList::value gives
    // empty text for a missing part, which reads as unticked.
    const QStringList services = parameter(ParameterCode::SendList).split(QLatin1Char('|'));
    sina_->setChecked(services.value(0) == QLatin1String("1"));
    tencent_->setChecked(services.value(1) == QLatin1String("1"));
    const QStringList content = parameter(ParameterCode::ContentList).split(QLatin1Char('|'));
    // The stored content text ends in "|", so eleven flags split into twelve parts. The bound on
    // the list's count drops the empty last part. A shorter stored list leaves the remaining
    // entries as built, unticked.
    for (int i = 0; i < content.size() && i < contentList_->count(); ++i)
        contentList_->item(i)->setCheckState(content.at(i) == QLatin1String("1") ? Qt::Checked : Qt::Unchecked);
    // tab counts pages from 1; 0 or a negative value leaves the first page in front.
    Q_ASSERT(tab <= tabs_->count());
    if (tab > 0)
        tabs_->setCurrentIndex(tab - 1);
    qCDebug(lcShell) << "options window open on page" << tabs_->currentIndex() + 1;
    for (int i = 0; i < intervals_.size(); ++i)
        intervals_.at(i)->setText(parameter(kIntervals[i].code));
    // Last: filling the boxes marks them changed.
    modifiedMarker_->setText(kUnchanged);
}

// Called on every service click and once more on close. The prepare hook of each ticked service
// runs on every call. Each parameter is written only when its text differs from the stored one.
void OptionsWindow::saveMicroblogSettings()
{
    const QString services = QString(sina_->isChecked() ? QLatin1Char('1') : QLatin1Char('0')) +
                             (tencent_->isChecked() ? QStringLiteral("|1") : QStringLiteral("|0"));
    if (sina_->isChecked() && hooks_.prepareSina)
        hooks_.prepareSina();
    if (tencent_->isChecked() && hooks_.prepareTencent)
        hooks_.prepareTencent();
    if (services != parameter(ParameterCode::SendList))
        writeParameter(ParameterCode::SendList, services, QStringLiteral("发送微博列表"));

    QString content;
    // With three entries and only the first ticked, this gives "1|0|0|", trailing separator
    // included. That is the form compared against the stored text.
    for (int i = 0; i < contentList_->count(); ++i)
        content += contentList_->item(i)->checkState() == Qt::Checked ? QStringLiteral("1|") : QStringLiteral("0|");
    if (content != parameter(ParameterCode::ContentList)) {
        writeParameter(ParameterCode::ContentList, content, QStringLiteral("微博内容列表"));
        // The hook runs only after a changed content list has been written.
        if (hooks_.loadPostCheckBoxes)
            hooks_.loadPostCheckBoxes();
    }
}

void OptionsWindow::saveIntervals()
{
    // All nine intervals are written together, including those not edited.
    if (modifiedMarker_->text() == kUnchanged)
        return;
    for (int i = 0; i < intervals_.size(); ++i)
        writeParameter(kIntervals[i].code, intervals_.at(i)->text(), QString());
}

void OptionsWindow::serviceClicked(bool ticked)
{
    // Ticking a service also ticks the first content entry before saving; unticking leaves the
    // list as it is.
    if (ticked)
        contentList_->item(0)->setCheckState(Qt::Checked);
    saveMicroblogSettings();
}

void OptionsWindow::accountClicked(bool sina)
{
    // These refer to the hooks held in hooks_, and an unset hook is skipped.
    const auto &prepare = sina ? hooks_.prepareSina : hooks_.prepareTencent;
    const auto &authorize = sina ? hooks_.authorizeSina : hooks_.authorizeTencent;
    if (prepare)
        prepare();
    if (authorize)
        authorize();
    // Ticks the services that are now switched on; never unticks one.
    const QStringList services = parameter(ParameterCode::SendList).split(QLatin1Char('|'));
    if (services.value(0) == QLatin1String("1"))
        sina_->setChecked(true);
    if (services.value(1) == QLatin1String("1"))
        tencent_->setChecked(true);
}

// The gate checks the old password and stores the new one. Any failure text is shown first, then
// the outcome message. The old-password hint is set only for a wrong old password and cleared for
// every other outcome.
void OptionsWindow::savePassword()
{
    const PasswordGate::ChangeOutcome outcome = gate_->changePassword(oldPassword_->text(), newPassword_->text());
    if (outcome.failure)
        notifier_.message(outcome.failure->text());
    if (outcome.change == PasswordGate::Change::Saved)
        notifier_.message(QStringLiteral("新用户密码保存成功！"));
    else if (outcome.change == PasswordGate::Change::Failed)
        notifier_.message(QStringLiteral("新用户密码保存失败！"));
    oldHint_->setText(outcome.change == PasswordGate::Change::WrongOldPassword ? QStringLiteral("原密码错误！")
                                                                               : QString());
}

void OptionsWindow::shareIdLeft()
{
    // The stored ID is read before the write, so the hook gets both the old and the new value. The
    // ID is written each time the box loses focus, changed or not.
    const QString stored = parameter(ParameterCode::ShareId);
    if (hooks_.replaceShareIdInTails)
        hooks_.replaceShareIdInTails(stored, shareId_->text());
    writeParameter(ParameterCode::ShareId, shareId_->text(), QStringLiteral("分享ID"));
}

bool OptionsWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == oldPassword_) {
            // An empty old password keeps the focus in its box, with the hint beside it, until
            // something is typed.
            if (oldPassword_->text().isEmpty()) {
                oldHint_->setText(QStringLiteral("原密码必填"));
                oldPassword_->setFocus();
            } else {
                oldHint_->clear();
            }
        } else if (watched == newPassword_) {
            newHint_->setText(newPassword_->text().isEmpty() ? QStringLiteral("新密码必填") : QString());
        } else if (watched == confirmPassword_) {
            if (confirmPassword_->text().isEmpty())
                confirmHint_->setText(QStringLiteral("确认新密码必填"));
            else if (confirmPassword_->text() != newPassword_->text())
                confirmHint_->setText(QStringLiteral("两次密码不一致"));
            else
                confirmHint_->clear();
        } else if (watched == shareId_) {
            shareIdLeft();
        }
    } else if (event->type() == QEvent::FocusIn && watched == shareId_) {
        // The balloon is anchored to the main window's microblog balloon when the hooks give one,
        // otherwise to the share ID box, at the mouse position.
        notifier_.balloon(QString(), kShareIdHint, hooks_.microblogBalloon ? hooks_.microblogBalloon : shareId_,
                          QCursor::pos());
    }
    // Events are only watched, never consumed, so the boxes still do their own focus handling.
    return QDialog::eventFilter(watched, event);
}

void OptionsWindow::done(int result)
{
    // Closing the window saves the microblog settings, then the reminder intervals.
    if (!saved_) {
        // saved_ makes the saving run only once, even if done() is reached again.
        saved_ = true;
        saveMicroblogSettings();
        saveIntervals();
    }
    QDialog::done(result);
}
