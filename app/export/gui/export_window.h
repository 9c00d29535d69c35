#pragma once

#include "store/database_key.h"

#include <QDate>
#include <QDialog>
#include <atomic>
#include <memory>

class Notifier;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QProgressDialog;

// Menu "导出": what to export (the diary of a date range as Markdown, HTML or PDF, the habit
// executions as CSV, the goal tree as Markdown) and where to. The export runs on a pool thread
// with a connection of its own, its progress shown in a progress dialog whose cancel leaves
// no file behind.
class ExportWindow : public QDialog
{
    Q_OBJECT

public:
    ExportWindow(QString databasePath, DatabaseKey key, const QDate &today, Notifier &notifier,
                 QWidget *parent = nullptr);
    ~ExportWindow() override;

signals:
    // The export has ended: written, failed (shown already) or cancelled.
    void exportEnded(bool written);

private:
    void browse();
    void start();
    void showProgress(int done, int total);
    void finish(const QString &failure);

    QString databasePath_;
    DatabaseKey key_;
    QDate today_;
    Notifier &notifier_;
    QComboBox *kind_ = nullptr;
    QDateEdit *from_ = nullptr;
    QDateEdit *to_ = nullptr;
    QLineEdit *file_ = nullptr;
    QProgressDialog *progress_ = nullptr;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    bool running_ = false;
};
