#pragma once

#include "store/database_key.h"

#include <QDialog>
#include <functional>
#include <optional>

class Notifier;
class QLabel;
class QLineEdit;
class QListWidget;

// Chooses the copy to put back: one of the rotating backups (with the time it was copied), a copy
// an earlier restore kept, or any file the user names. The window only chooses (and, given the
// key, checks the choice); the main window does the restoring after it has closed.
class RestoreWindow : public QDialog
{
    Q_OBJECT

public:
    RestoreWindow(const QString &databasePath, QWidget *parent = nullptr);
    // A checked copy that was not taken is removed.
    ~RestoreWindow() override;

    // The file chosen when the window was accepted.
    QString chosenFile() const;

    // "恢复" then checks the chosen file as restoring will (on a pool thread, under a progress
    // dialog) before the window closes: a refused file is named with the reason in the window,
    // which stays open for another choice, and the question "replace?" only comes for a file that
    // can be put back.
    void checkBeforeAccepting(const DatabaseKey &key);
    // After an accepted check: the private copy that passed it, to be put in place
    // (Backup::putInPlace) or thrown away (Backup::discardCheckedCopy) by the caller.
    QString checkedCopy() const { return checked_; }

private:
    void browse();
    void acceptIfChosen();

    QString databasePath_;
    std::optional<DatabaseKey> key_;
    QListWidget *backups_ = nullptr;
    QLineEdit *file_ = nullptr;
    QLabel *verdict_ = nullptr;
    QString checked_;
};

// Runs work on a pool thread under a modal progress dialog (shown after 300 ms) named
// objectName, and returns its result; the window's own events go on meanwhile.
QString waitWithProgress(QWidget *parent, const QString &objectName, const QString &label,
                         const std::function<QString()> &work);

// "Back up now": asks where to, then copies on a pool thread with a connection of its own (the
// window stays usable) and says how it went.
void backUpNow(QWidget *window, const QString &databasePath, const DatabaseKey &key, Notifier &notifier);
