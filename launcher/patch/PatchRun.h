// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <string>
#include <vector>

namespace Launcher {

class WindowBridge;

// One update run of the installation in the current directory, the body of the
// patch worker. Every failure ends as status lines; nothing is raised to the
// caller except WindowClosed, which ends the run silently.
//
// iceArgs is the process's command line (program name first) as handed to Ice;
// expectedIceVersion is the Ice version the launcher was built against and is
// only ever changed by tests that need a real version mismatch.
void patchThread(WindowBridge& window, const std::vector<std::string>& iceArgs, int expectedIceVersion);

} // namespace Launcher
