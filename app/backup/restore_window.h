#pragma once

#include <QDialog>

class DatabaseKey;
class Notifier;
class QLineEdit;
class QListWidget;

// Chooses the copy to put back: one of the rotating backups (with the time it was copied) or any
// file the user names. The window only chooses; the main window does the restoring after it
// has closed.
class RestoreWindow : public QDialog
{
    Q_OBJECT

public:
    RestoreWindow(const QString &databasePath, QWidget *parent = nullptr);

    // The file chosen when the window was accepted.
    QString chosenFile() const;

private:
    void browse();
    void acceptIfChosen();

    QListWidget *backups_ = nullptr;
    QLineEdit *file_ = nullptr;
};

// "Back up now": asks where to, then copies on a pool thread with a connection of its own (the
// window stays usable) and says how it went.
void backUpNow(QWidget *window, const QString &databasePath, const DatabaseKey &key, Notifier &notifier);
