// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/window/Form1.h"

#include "support/Sandbox.h"

#include <QtGlobal>

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;

namespace Launcher::Testing {

// The launcher window as the load test and the load figures drive it: shown
// offscreen in a sandbox once its first update run, against servers that do
// not exist, has ended, so that only the load under test reaches it.
class LoadWindow {
public:
    LoadWindow();

    Form1& window() { return _window; }
    QProgressBar* progressBar = nullptr;
    QLineEdit* progressLine = nullptr;
    QPlainTextEdit* statusLog = nullptr;

private:
    Sandbox _sandbox;
    Form1 _window;
};

// How the UI thread fared while a worker ran: a timer on it kept ticking, and
// these are its ticks and the longest time between two of them.
struct Responsiveness {
    int ticks = 0;
    qint64 longestGapMs = 0;
    qint64 elapsedMs = 0;
};

// Runs `work` on a worker thread while the UI thread's event loop runs, with a
// timer ticking every `intervalMs` on the UI thread.
Responsiveness runOnWorker(const std::function<void()>& work, int intervalMs);

// A flood of progress updates through the bridge: the even ones set the bar
// to floodValue(i), the odd ones the progress line to floodText(i).
void floodProgress(WindowBridge& window, int count);
inline int floodValue(int i)
{
    return i % 101;
}
inline QString floodText(int i)
{
    return QString::number(i);
}

} // namespace Launcher::Testing
