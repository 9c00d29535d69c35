#pragma once

#include <QDialog>

class QTextBrowser;

// The help file shown inside the program: the page of the web archive with its pictures, so the
// user sees the whole page whether or not the desktop's browser reads web archives.
class HelpWindow : public QDialog
{
    Q_OBJECT

public:
    explicit HelpWindow(QWidget *parent = nullptr);

    // Loads the archive at `path`; false when it cannot be read or holds no page.
    bool load(const QString &path);
    QTextBrowser *browser() const { return browser_; }

private:
    QTextBrowser *browser_;
};
