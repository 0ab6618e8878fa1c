// SPDX-License-Identifier: GPL-2.0-only
#pragma once

namespace Launcher {

class WindowBridge;
struct PatchRunState;

// Patches the news, the licence and then the whole installation from the first
// answering patch server, swaps in a delivered launcher and its libraries, and,
// when any file was patched in the run, re-checks "Code" and "q" thoroughly.
// Ends with the run's final line and progress value. A failed patcher step
// throws "Patching failed" or "Thorough patching failed".
void runFullPatch(WindowBridge& window, PatchRunState& state);

} // namespace Launcher
