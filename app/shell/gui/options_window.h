#pragma once

#include <QDialog>
#include <QUrl>
#include <memory>

class Database;
class Notifier;
class PasswordGate;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;

// The one place where the user changes the settings: start at log-on, password protection and
// password, the nine reminder intervals, and the microblog choices. Everything is loaded from
// the system parameters when it opens and saved when it closes.
class OptionsWindow : public QDialog
{
    Q_OBJECT

public:
    // tab: the page to open on, 1 to 4; anything else opens on the first.
    OptionsWindow(Database &database, Notifier &notifier, int tab = 0, QWidget *parent = nullptr);
    ~OptionsWindow() override;

    // The page "获取梦想ID" asks to open.
    void setShareIdPageUrl(const QUrl &url) { shareIdPageUrl_ = url; }
    // The main window's microblog balloon (`提示框微博`), where the share ID is explained; without
    // one the balloon points at the box itself.
    void setMicroblogBalloon(QWidget *balloon) { microblogBalloon_ = balloon; }
    // The sync page, made by the caller (it owns the background rounds), as the last tab; the
    // window takes it over.
    void addSyncPage(QWidget *page);

    void done(int result) override;

signals:
    // The user ticked or unticked "开机后自动启动".
    void autoStartSwitched(bool ticked);
    // A service is switched on (or its account is to be changed): its client is made ready.
    void sinaPrepareRequested();
    void tencentPrepareRequested();
    // The button to change the account was clicked, after its prepare request.
    void sinaAuthorizationRequested();
    void tencentAuthorizationRequested();
    // The stored list of what may be posted changed.
    void postContentChanged();
    // The share ID box was left: every post tail should carry the new ID in place of the stored one.
    void shareIdEdited(const QString &storedId, const QString &newId);
    void urlRequested(const QUrl &url);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeTabs();
    QWidget *buildSystemPage();
    QWidget *buildPasswordPage();
    QWidget *buildReminderPage();
    QWidget *buildMicroblogPage();
    void load(int tab);
    // A failed read or write of a system parameter is shown; a failed read reads as empty text.
    QString parameter(const QString &code);
    void writeParameter(const QString &code, const QString &value, const QString &name);
    void saveMicroblogSettings();
    void saveIntervals();
    void serviceClicked(bool ticked);
    void accountClicked(bool sina);
    void savePassword();
    void shareIdLeft();

    Database &database_;
    Notifier &notifier_;
    QUrl shareIdPageUrl_;
    QWidget *microblogBalloon_ = nullptr;
    std::unique_ptr<PasswordGate> gate_;
    bool saved_ = false;

    QTabWidget *tabs_ = nullptr;
    QCheckBox *autoStart_ = nullptr;
    QCheckBox *protection_ = nullptr;
    QLineEdit *oldPassword_ = nullptr;
    QLineEdit *newPassword_ = nullptr;
    QLineEdit *confirmPassword_ = nullptr;
    QLabel *oldHint_ = nullptr;
    QLabel *newHint_ = nullptr;
    QLabel *confirmHint_ = nullptr;
    QList<QLineEdit *> intervals_;
    QLabel *modifiedMarker_ = nullptr;
    QLineEdit *shareId_ = nullptr;
    QCheckBox *sina_ = nullptr;
    QCheckBox *tencent_ = nullptr;
    QListWidget *contentList_ = nullptr;
};
