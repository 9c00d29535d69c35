#pragma once

#include "store/database_key.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SyncController;

// The options window's page of the sync: the WebDAV folder, its login, the passphrase, a "sync
// now" button with the status of the last round (and its progress), a short help on the
// passphrase with a strength hint, "rejoin" when a round found this database is a copy or an
// older backup, and the conflict list, each entry named by its day and item or its plan. The fields are written to
// vintrel.ini when one of them is left.
class SyncPage : public QWidget
{
    Q_OBJECT

public:
    SyncPage(QString folder, QString databasePath, DatabaseKey key, SyncController *controller,
             QWidget *parent = nullptr);

private:
    void save();
    void loadConflicts();

    QString folder_;
    QString databasePath_;
    DatabaseKey key_;
    SyncController *controller_;
    QLineEdit *url_ = nullptr;
    QLineEdit *user_ = nullptr;
    QLineEdit *password_ = nullptr;
    QLineEdit *passphrase_ = nullptr;
    QLabel *status_ = nullptr;
    QLabel *strength_ = nullptr;
    QPushButton *rejoin_ = nullptr;
    QPlainTextEdit *conflicts_ = nullptr;
};
