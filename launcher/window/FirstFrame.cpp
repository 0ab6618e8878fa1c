// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/window/FirstFrame.h"

#include <QEvent>
#include <QWidget>

#include <utility>

namespace Launcher {

// Watches the window's events on the UI thread and calls markShown() after the first paint or 250
// ms after the show, whichever comes first. That call removes the filter, wakes the threads
// blocked in waitUntilShown() and then runs the queued tasks. UI-thread code reads
// _shownOnUiThread without a lock, while waiting threads read _shown and _closed under _mutex.
FirstFrame::FirstFrame(QWidget* window) : QObject(window), _window(window)
{
    _unpaintedLimit.setSingleShot(true);
    _unpaintedLimit.setInterval(250);
    connect(&_unpaintedLimit, &QTimer::timeout, this, &FirstFrame::markShown);
    window->installEventFilter(this);
}

bool FirstFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _window || _shownOnUiThread)
        return false;
    if (event->type() == QEvent::Show) {
        _unpaintedLimit.start();
    } else if (event->type() == QEvent::Paint) {
        // The window is painted first, then its controls, then the frame goes
        // to the screen; a zero timer fires once all of that has returned.
        QTimer::singleShot(0, this, &FirstFrame::markShown);
    }
    return false;
}

void FirstFrame::markShown()
{
    // Several paints can queue several zero timers before one fires; only the first call goes on.
    if (_shownOnUiThread)
        return;
    _shownOnUiThread = true;
    _unpaintedLimit.stop();
    _window->removeEventFilter(this);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _shown = true;
    }
    _changed.notify_all();
    for (auto& task : std::exchange(_tasks, {}))
        task();
}

void FirstFrame::whenShown(std::function<void()> task)
{
    if (_shownOnUiThread)
        task();
    else
        _tasks.push_back(std::move(task));
}

bool FirstFrame::waitUntilShown(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(_mutex);
    // The condition is tested before sleeping, so an earlier frame or close returns at once.
    _changed.wait_for(lock, limit, [this] { return _shown || _closed; });
    return _shown;
}

void FirstFrame::windowClosed()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _closed = true;
    }
    _changed.notify_all();
}

} // namespace Launcher
