// SPDX-License-Identifier: GPL-2.0-only
#include "support/EventWait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace Launcher::Testing {

// Spins a local event loop that a 5 ms timer leaves once the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition() || elapsed.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    // Asked afresh, so a condition met just at the deadline still counts.
    return condition();
}

} // namespace Launcher::Testing
