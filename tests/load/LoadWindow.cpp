// SPDX-License-Identifier: GPL-2.0-only
#include "load/LoadWindow.h"

#include "hardening/FaultScenario.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <thread>

namespace Launcher::Testing {

LoadWindow::LoadWindow()
{
    // Showing starts the first run, which reads this.
    writePatchConfiguration(_sandbox, {});
    // The window owns these controls, so the pointers are valid only as long as this object lives.
    // findChild gives null for a wrong name or type, which the check below turns into an abort.
    progressBar = _window.findChild<QProgressBar*>(QStringLiteral("progressBarPatch"));
    progressLine = _window.findChild<QLineEdit*>(QStringLiteral("textBoxProgress"));
    statusLog = _window.findChild<QPlainTextEdit*>(QStringLiteral("serverStatus"));
    auto* start = _window.findChild<QPushButton*>(QStringLiteral("startButton"));
    if (!progressBar || !progressLine || !statusLog || !start)
        qFatal("the window lacks its progress controls");
    _window.show();
    // Both conditions are needed to know that the first run is over; qWaitFor keeps processing
    // events meanwhile and gives up after 60 seconds.
    if (!QTest::qWaitFor([&] { return start->isEnabled() && !_window.workersRunning(); }, 60000))
        qFatal("the window's first update run did not end");
}

Responsiveness runOnWorker(const std::function<void()>& work, int intervalMs)
{
    Responsiveness result;
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    QTimer timer;
    // Qt's default coarse timers may shift their ticks, which would blur the gaps measured here.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        // Ticks at 10, 20 and 95 ms give a longest gap of 75; the first gap counts from the
        // clock's start.
        result.longestGapMs = qMax(result.longestGapMs, now - lastTick);
        lastTick = now;
        ++result.ticks;
    });
    timer.start(intervalMs);

    // A plain event loop, as the application runs it: waiting helpers of the
    // test library sleep between their rounds and would hold every hand-over.
    QEventLoop loop;
    std::thread worker([&] {
        work();
        // Queued, so that quit runs on the loop's own thread. If the work ends before exec()
        // begins, the event waits for it, where a direct quit would be lost.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The worker refers to locals of this function, so it must have ended before they go away.
    worker.join();
    result.elapsedMs = clock.elapsed();
    return result;
}

void floodProgress(WindowBridge& window, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0)
            window.SetProgressBar(floodValue(i));
        else
            window.SetProgressText(floodText(i));
    }
}

} // namespace Launcher::Testing
