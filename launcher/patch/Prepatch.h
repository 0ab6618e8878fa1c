// SPDX-License-Identifier: GPL-2.0-only
#pragma once

namespace Launcher {

class WindowBridge;
struct PatchRunState;

// Tries to bring the asset archive forward by a delta named after the installed
// asset version, fetched from the first answering prepatch server. Gives up
// quietly when there is no version, and with one status line when no prepatch
// server helps; a prepared list that fails throws "Patching failed". Once the
// delta tool has run, the full patch is made thorough.
void runPrepatch(WindowBridge& window, PatchRunState& state);

} // namespace Launcher
