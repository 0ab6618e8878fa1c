// SPDX-License-Identifier: GPL-2.0-only
#pragma once

namespace Launcher {

// Ends the process at once with the given status: the standard streams are
// flushed, and nothing else runs, no destructor and no exit handler. For the
// moments when a worker may still refer to the window, or the player refused
// the licence and nothing may be stored.
[[noreturn]] void endProcessNow(int status);

} // namespace Launcher
