// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/fileops/InstalledFileCheck.h"

namespace Launcher {

class WindowBridge;

// The patch engine's libraries beside the launcher are not the ones it was
// built with: Ice of another version, or a module that does not load at all.
// Swaps in every replacement of an engine library that an earlier run
// delivered, and tells the player how it went. True when at least one file was
// replaced. The buttons are the caller's. With a check, a replacement that
// does not check out is named and left where it is.
bool repairLibraries(WindowBridge& window, const InstalledFileCheck& check);

// Whether the replacement of any engine library lies beside the launcher.
bool engineLibraryDelivered();

} // namespace Launcher
