#pragma once

#include <QDialog>
#include <functional>

class Database;
class Notifier;
class PasswordGate;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QUrl;

// What the options window asks of the rest of the program.
struct OptionsHooks {
    std::function<void(bool ticked)> switchAutoStart;
    std::function<void()> prepareSina;
    std::function<void()> prepareTencent;
    std::function<void()> authorizeSina;
    std::function<void()> authorizeTencent;
    // After the content list changed.
    std::function<void()> loadPostCheckBoxes;
    // Every post tail gets the new share ID in place of the old one.
    std::function<void(const QString &oldId, const QString &newId)> replaceShareIdInTails;
    std::function<void(const QUrl &)> openUrl;
    QString shareIdPageUrl;
    // The main window's microblog balloon (`提示框微博`), where the share ID is explained.
    QWidget *microblogBalloon = nullptr;
    // The sync page, made by the caller (it owns the background rounds); no page without it.
    std::function<QWidget *()> syncPage;
};

// The one place where the user changes the settings: start at log-on, password protection and
// password, the nine reminder intervals, and the microblog choices. Everything is loaded from
// the system parameters when it opens and saved when it closes.
class OptionsWindow : public QDialog
{
    Q_OBJECT

public:
    // tab: the page to open on, 1 to 4; anything else opens on the first.
    OptionsWindow(Database &database, Notifier &notifier, OptionsHooks hooks, int tab = 0, QWidget *parent = nullptr);
    ~OptionsWindow() override;

    void done(int result) override;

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
    OptionsHooks hooks_;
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
