// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <functional>

namespace Launcher {
class Form1;
}

namespace Bench {

// Shows the launcher's window, lets the patch run that showing starts come to
// its end (the benchmarks run it against a dead port), and then calls `ready`
// on the UI thread.
void showAndSettle(Launcher::Form1& window, std::function<void()> ready);

} // namespace Bench
