// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <functional>

namespace Launcher::Testing {

// Runs the UI thread's event loop until the condition holds, at most
// timeoutMs. Unlike QTest::qWaitFor, which sleeps between rounds, the loop
// handles each event as it arrives, so a worker's blocking hand-overs are not
// slowed down by the waiting test.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 60000);

} // namespace Launcher::Testing
