#pragma once

#include <QString>
#include <functional>
#include <memory>

class QWidget;

// The embedded browser of the authorization window. The real one is Qt WebEngine, created only
// when the window opens; tests put a fake in its place.
class BrowserView
{
public:
    virtual ~BrowserView() = default;
    virtual QWidget *widget() = 0;
    virtual void navigate(const QString &address) = 0;

    // Set by the window: the address about to be shown, and each loaded document with the
    // address it was loaded from.
    std::function<void(const QString &address)> addressChanged;
    std::function<void(const QString &address, const QString &html)> documentReady;
};

using BrowserViewFactory = std::function<std::unique_ptr<BrowserView>(QWidget *parent)>;

// The factory the program registered (the WebEngine one in the program itself); an empty
// function when none was.
BrowserViewFactory &defaultBrowserViewFactory();
