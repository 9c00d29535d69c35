/*
 * Builds the sync options page from the saved sync settings and keeps the page and the settings in
 * step. Each field saves when it is left. The sync-now button saves and then asks the controller
 * for a round. Each finished round reloads the conflict list and the rejoin button on a connection
 * that the page opens for that reload alone. A null controller is accepted: the buttons then only
 * save, and the status starts empty.
 */
#include "sync/gui/sync_page.h"

#include "common/settings.h"
#include "diary/diary_items.h"
#include "goals/goal_model.h"
#include "store/connection.h"
#include "store/recordset.h"
#include "sync/gui/sync_controller.h"
#include "sync/sync_membership.h"
#include "sync/sync_round.h"
#include "sync/sync_settings.h"
#include "sync/sync_store.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// %1 is filled with kMinPassphraseChars in the constructor, so the minimum shown here always
// matches the one save() enforces.
const QString kHelp = QStringLiteral(
    "同步让几台电脑用同一份数据：每台电脑都填同一个 WebDAV 文件夹（坚果云、Nextcloud、群晖等都提供 WebDAV，"
    "地址以 https:// 或 http:// 开头）和它的用户名、密码。\n"
    "同步口令用来在本机加密发往服务器的一切，服务器上看不到任何内容；每台电脑都要填同一个同步口令，"
    "至少%1个字。口令不会发给服务器，忘了它，服务器上的数据就再也读不出来，请另外记好。");

// What a conflict was about, as the user knows the item: the diary day and item word, the plan's
// level and name, the parameter's description.
QString itemOfConflict(Connection &connection, const SyncConflict &conflict)
{
    // Diary keys are the day and the item number joined by '|'. For "D|3" the day is "D" and the
    // item is 3. When itemWord gives empty text, the item is shown by its number as written in the
    // key.
    if (conflict.table == QStringLiteral("cjrj")) {
        const QString word = DiaryItems::itemWord(conflict.rowKey.section(QLatin1Char('|'), 1).toInt());
        return QStringLiteral("晨间日记 ") + conflict.rowKey.section(QLatin1Char('|'), 0, 0) + QLatin1Char(' ') +
               (word.isEmpty() ? QStringLiteral("第%1项").arg(conflict.rowKey.section(QLatin1Char('|'), 1)) : word);
    }
    // Plan and reminder conflicts both key on the plan's uid, so both are named from tb_plan. A
    // plan that is no longer there gets a fixed deleted-plan label instead.
    if (conflict.table == QStringLiteral("plan") || conflict.table == QStringLiteral("warn")) {
        Recordset rs(connection);
        QString name;
        int level = 0;
        int type = 0;
        if (rs.open(QStringLiteral("select planname, timetypeid, targettypeid from tb_plan where uid=?"),
                    {conflict.rowKey}) &&
            !rs.atEnd()) {
            rs.readText(0, name);
            rs.readInt(1, level);
            rs.readInt(2, type);
        } else {
            return QStringLiteral("已删除的计划");
        }
        // The habit type wins over the level. A level that goals::isLevel rejects falls back to
        // the generic plan word. Reminders get a prefix, so they can be told apart from the plan
        // itself.
        const QString word = type == goals::kHabitType ? QStringLiteral("习惯")
                             : goals::isLevel(level)   ? goals::levelName(level)
                                                       : QStringLiteral("计划");
        return (conflict.table == QStringLiteral("warn") ? QStringLiteral("提醒 ") : QString()) + word +
               QStringLiteral("“") + name + QStringLiteral("”");
    }
    // Every other table is treated as a parameter keyed by its tb_sys code. When the row or its
    // remark is missing, the raw code is shown.
    Recordset rs(connection);
    QString remark;
    if (rs.open(QStringLiteral("select remark from tb_sys where code=?"), {conflict.rowKey}) && !rs.atEnd())
        rs.readText(0, remark);
    return QStringLiteral("设置 ") + (remark.isEmpty() ? conflict.rowKey : remark);
}

} // namespace

SyncPage::SyncPage(QString folder, QString databasePath, DatabaseKey key, SyncController *controller, QWidget *parent)
    : QWidget(parent), folder_(std::move(folder)), databasePath_(std::move(databasePath)), key_(std::move(key)),
      controller_(controller)
{
    setObjectName(QStringLiteral("同步页"));
    const SyncSettings settings = SyncSettings::load(folder_);
    // Every field saves when editing finishes, so leaving any one of them writes all four together
    // through save().
    const auto field = [this](const QString &name, const QString &text, bool secret) {
        auto *edit = new QLineEdit(text, this);
        edit->setObjectName(name);
        if (secret)
            edit->setEchoMode(QLineEdit::Password);
        connect(edit, &QLineEdit::editingFinished, this, &SyncPage::save);
        return edit;
    };
    url_ = field(QStringLiteral("编辑框同步地址"), settings.url, false);
    url_->setPlaceholderText(QStringLiteral("https://服务器/remote.php/dav/files/用户名/Vintrel"));
    user_ = field(QStringLiteral("编辑框同步用户名"), settings.user, false);
    password_ = field(QStringLiteral("编辑框同步密码"), settings.password, true);
    passphrase_ = field(QStringLiteral("编辑框同步口令"), settings.passphrase, true);
    strength_ = new QLabel(passphraseHint(settings.passphrase), this);
    strength_->setObjectName(QStringLiteral("标签口令强度"));
    // The hint follows every keystroke, while the passphrase itself is saved only when editing
    // finishes.
    connect(passphrase_, &QLineEdit::textChanged, strength_,
            [this](const QString &text) { strength_->setText(passphraseHint(text)); });

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("WebDAV地址:"), url_);
    form->addRow(QStringLiteral("用户名:"), user_);
    form->addRow(QStringLiteral("密码:"), password_);
    form->addRow(QStringLiteral("同步口令:"), passphrase_);
    form->addRow(QString(), strength_);
    auto *help = new QLabel(kHelp.arg(kMinPassphraseChars), this);
    help->setObjectName(QStringLiteral("标签同步说明"));
    help->setWordWrap(true);

    auto *now = new QPushButton(QStringLiteral("立即同步"), this);
    now->setObjectName(QStringLiteral("按钮立即同步"));
    status_ = new QLabel(controller_ ? controller_->status() : QString(), this);
    status_->setObjectName(QStringLiteral("标签同步状态"));
    status_->setWordWrap(true);
    rejoin_ = new QPushButton(QStringLiteral("重新加入同步"), this);
    rejoin_->setObjectName(QStringLiteral("按钮重新加入同步"));
    rejoin_->setToolTip(QStringLiteral("本机数据库是复制来的或从备份恢复的：本机作为一台新电脑加入，"
                                       "先取回服务器上的全部数据，再发送本机的数据"));
    rejoin_->hide();
    auto *row = new QHBoxLayout;
    row->addWidget(now);
    row->addWidget(rejoin_);
    row->addWidget(status_, 1);

    conflicts_ = new QPlainTextEdit(this);
    conflicts_->setObjectName(QStringLiteral("编辑框同步冲突"));
    conflicts_->setReadOnly(true);
    conflicts_->setPlaceholderText(QStringLiteral("没有冲突"));

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(help);
    layout->addLayout(row);
    layout->addWidget(new QLabel(QStringLiteral("冲突中未采用的文字:"), this));
    layout->addWidget(conflicts_, 1);

    // Saving first makes the round use what is in the fields, because the controller loads the
    // settings again before every round.
    connect(now, &QPushButton::clicked, this, [this] {
        save();
        if (controller_)
            controller_->roundNow();
    });
    // The button hides at once. If the rejoin fails, the controller's status change carries the
    // reason to the label. The button comes back only when a later finished round still reports a
    // rejoin.
    connect(rejoin_, &QPushButton::clicked, this, [this] {
        rejoin_->hide();
        if (controller_)
            controller_->rejoin();
    });
    if (controller_) {
        connect(controller_, &SyncController::statusChanged, status_, &QLabel::setText);
        connect(controller_, &SyncController::roundFinished, this, &SyncPage::loadConflicts);
    }
    loadConflicts();
}

void SyncPage::save()
{
    SyncSettings settings;
    settings.url = url_->text().trimmed();
    settings.user = user_->text();
    settings.password = password_->text();
    settings.passphrase = passphrase_->text();
    // The stored CA file is carried over because the page has no field for it. When none of the
    // four fields changed, the write is skipped altogether.
    const SyncSettings stored = SyncSettings::load(folder_);
    settings.caFile = stored.caFile;
    if (settings.url == stored.url && settings.user == stored.user && settings.password == stored.password &&
        settings.passphrase == stored.passphrase)
        return;
    // Only a changed, non-empty passphrase is held to the minimum, so clearing the passphrase
    // still saves. The length counts UTF-16 code units.
    if (settings.passphrase != stored.passphrase && !settings.passphrase.isEmpty() &&
        settings.passphrase.size() < kMinPassphraseChars) {
        status_->setText(QStringLiteral("同步口令至少要%1个字，没有保存").arg(kMinPassphraseChars));
        return;
    }
    if (!SyncSettings::save(folder_, settings))
        status_->setText(QStringLiteral("同步设置保存失败"));
}

void SyncPage::loadConflicts()
{
    Connection connection(QStringLiteral("同步冲突"));
    // A connection, store or conflict read that fails leaves the list as it was, with no message.
    if (!connection.connect(databasePath_, key_))
        return;
    SyncStore store(connection);
    if (!store.open())
        return;
    SyncMembership membership(connection);
    // A membership that cannot be opened counts as needing no rejoin, and so does a failed read.
    const StoreResult<QString> rejoin = membership.open() ? membership.rejoinNeeded() : StoreResult<QString>(QString());
    rejoin_->setVisible(rejoin && !rejoin->isEmpty());
    const StoreResult<QVector<SyncConflict>> conflicts = store.conflicts();
    if (!conflicts)
        return;
    QStringList lines;
    // Each entry is a bracketed line with the seen value and the item, then the text that lost.
    // Entries end in a newline and are joined by another, which leaves a blank line between them.
    for (const SyncConflict &conflict : *conflicts)
        lines.append(
            QStringLiteral("[%1 %2]\n%3\n").arg(conflict.seen, itemOfConflict(connection, conflict), conflict.lost));
    conflicts_->setPlainText(lines.join(QLatin1Char('\n')));
}
