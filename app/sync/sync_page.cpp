/*
 * Builds the sync settings page from four line edits prefilled from the stored settings, a button
 * that saves and starts a round, a status label, and a read-only list of texts that lost in
 * conflicts. Every edit saves on editingFinished, and save writes only when some value differs
 * from what is stored. When a controller is given, its signals keep the label and the conflict
 * list current. Without one, the button only saves. The conflict list is read through a fresh
 * connection each time, and any failure leaves the old text in place.
 */
#include "sync/sync_page.h"

#include "common/settings.h"
#include "store/connection.h"
#include "sync/sync_controller.h"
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

// Any table other than the two named, including an unknown one, is shown with the parameter word.
QString tableWord(const QString &table)
{
    if (table == QStringLiteral("cjrj"))
        return QStringLiteral("晨间日记");
    if (table == QStringLiteral("plan"))
        return QStringLiteral("计划");
    return QStringLiteral("参数");
}

} // namespace

SyncPage::SyncPage(QString folder, QString databasePath, DatabaseKey key, SyncController *controller, QWidget *parent)
    : QWidget(parent), folder_(std::move(folder)), databasePath_(std::move(databasePath)), key_(std::move(key)),
      controller_(controller)
{
    setObjectName(QStringLiteral("同步页"));
    // The fields start from the settings file in folder_, so the page shows what was last saved.
    const SyncSettings settings = SyncSettings::from(Settings::load(folder_));
    // When secret is set, the edit echoes as a password. Every edit is wired to save, so leaving a
    // field stores it.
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

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("WebDAV地址:"), url_);
    form->addRow(QStringLiteral("用户名:"), user_);
    form->addRow(QStringLiteral("密码:"), password_);
    form->addRow(QStringLiteral("同步口令:"), passphrase_);

    auto *now = new QPushButton(QStringLiteral("立即同步"), this);
    now->setObjectName(QStringLiteral("按钮立即同步"));
    // With no controller, the label starts empty and nothing updates it later.
    status_ = new QLabel(controller_ ? controller_->status() : QString(), this);
    status_->setObjectName(QStringLiteral("标签同步状态"));
    auto *row = new QHBoxLayout;
    row->addWidget(now);
    row->addWidget(status_, 1);

    conflicts_ = new QPlainTextEdit(this);
    conflicts_->setObjectName(QStringLiteral("编辑框同步冲突"));
    conflicts_->setReadOnly(true);
    conflicts_->setPlaceholderText(QStringLiteral("没有冲突"));

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(row);
    layout->addWidget(new QLabel(QStringLiteral("冲突中未采用的文字:"), this));
    layout->addWidget(conflicts_, 1);

    // Saving first makes the stored settings match the fields before the round is requested.
    connect(now, &QPushButton::clicked, this, [this] {
        save();
        if (controller_)
            controller_->roundNow();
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
    // Only the url is trimmed. The user, password and passphrase are compared and stored exactly
    // as typed.
    settings.url = url_->text().trimmed();
    settings.user = user_->text();
    settings.password = password_->text();
    settings.passphrase = passphrase_->text();
    // Comparing against the file means leaving an untouched field writes nothing, even though
    // editingFinished still fires.
    const SyncSettings stored = SyncSettings::from(Settings::load(folder_));
    if (settings.url == stored.url && settings.user == stored.user && settings.password == stored.password &&
        settings.passphrase == stored.passphrase)
        return;
    // The error text stays until the controller's next statusChanged replaces it.
    if (!SyncSettings::save(folder_, settings))
        status_->setText(QStringLiteral("同步设置保存失败"));
}

void SyncPage::loadConflicts()
{
    // If connecting, opening or querying fails, the method returns quietly and the previous list
    // is kept.
    Connection connection(QStringLiteral("同步冲突"));
    if (!connection.connect(databasePath_, key_))
        return;
    SyncStore store(connection);
    if (!store.open())
        return;
    const StoreResult<QVector<SyncConflict>> conflicts = store.conflicts();
    if (!conflicts)
        return;
    QStringList lines;
    for (const SyncConflict &conflict : *conflicts)
        lines.append(QStringLiteral("[%1 %2 %3]\n%4\n")
                         .arg(conflict.seen, tableWord(conflict.table), conflict.rowKey, conflict.lost));
    conflicts_->setPlainText(lines.join(QLatin1Char('\n')));
}
