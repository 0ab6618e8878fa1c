// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

class QWidget;

namespace Launcher {

// Tells when the window's first frame is on screen: what the player needs to
// see the window may wait until then. A window that is shown but not painted
// (started minimised, say) counts as on screen a quarter of a second after it
// was shown, and a closed one at once, so nothing waits for ever.
class FirstFrame final : public QObject {
    Q_OBJECT

public:
    explicit FirstFrame(QWidget* window);

    // UI thread: runs the task when the first frame is on screen, or at once if
    // it already is.
    void whenShown(std::function<void()> task);

    // Any thread: waits until the first frame is on screen, the window closed,
    // or the limit passed. Returns whether the frame was shown.
    bool waitUntilShown(std::chrono::milliseconds limit);

    // UI thread.
    bool shown() const { return _shownOnUiThread; }
    void windowClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void markShown();

    QWidget* _window;
    QTimer _unpaintedLimit;
    bool _shownOnUiThread = false;
    std::vector<std::function<void()>> _tasks;

    std::mutex _mutex;
    std::condition_variable _changed;
    bool _shown = false;
    bool _closed = false;
};

} // namespace Launcher
