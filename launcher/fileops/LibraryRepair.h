#pragma once

namespace Launcher {

class WindowBridge;

// The patch engine's libraries beside the launcher are not the ones it was
// built with: Ice of another version, or a module that does not load at all.
// Swaps in every replacement of an engine library that an earlier run
// delivered, and tells the player how it went. True when at least one file was
// replaced. The buttons are the caller's.
bool repairLibraries(WindowBridge& window);

// Whether the replacement of any engine library lies beside the launcher.
bool engineLibraryDelivered();

} // namespace Launcher
