// SPDX-License-Identifier: GPL-2.0-only
#include "WindowReady.h"

#include "launcher/window/Form1.h"

#include <QTimer>

namespace Bench {

// Returns before `ready` has run: a timer calls it later, so the caller must enter the event loop.
void showAndSettle(Launcher::Form1& window, std::function<void()> ready)
{
    window.show();
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, ready = std::move(ready)] {
        if (window.workersRunning())
            return;
        // Stopped before `ready`, which may process events itself; another tick would call it
        // again.
        poll->stop();
        poll->deleteLater();
        ready();
    });
    poll->start(20);
}

} // namespace Bench
