#pragma once

#include "common/clock.h"
#include "common/settings.h"
#include "shell/gui/main_window.h"
#include "support/recording_notifier.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

enum class WindowSize { AsBuilt, Maximized };

// The main window started on the program folder at folderPath (the current directory) as a
// person finds it: the reminder window kept out of the way, the main timer stopped (time passes
// only where a test ticks), shown and active, with no message left from the start.
// Call it under ASSERT_NO_FATAL_FAILURE.
inline void startActiveWindow(std::unique_ptr<MainWindow> &window, const QString &folderPath, const Clock &clock,
                              RecordingNotifier &notifier, WindowSize size)
{
    window = std::make_unique<MainWindow>(Settings::load(folderPath), clock, notifier);
    window->setReminderWindowOpener([](const QString &) {});
    ASSERT_TRUE(window->runStartup()) << notifier.messages.join(QLatin1Char('|')).toStdString();
    window->mainTimer()->stop();
    if (size == WindowSize::Maximized)
        window->showMaximized();
    else
        window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    notifier.clear();
}
