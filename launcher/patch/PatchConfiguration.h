// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/patch/BuiltInServers.h"

#include <string>
#include <vector>

namespace Launcher {

class WindowBridge;
struct PatchRunState;

enum class ConfigurationOutcome {
    Ready, // communicator, properties, settings and feedback exist
    LibraryRepaired, // the Ice libraries did not match; the run ends here
};

// Reads the channel's configuration, initialises the communicator and creates
// the run's feedback. Only a channel file that does not exist at all gives way
// to the built-in servers; a configuration (file or command line) that cannot
// be read, parsed or applied is refused with a line that names it and why, and
// the text "Configuration file error - update failed!" is thrown.
ConfigurationOutcome configurePatchRun(WindowBridge& window, PatchRunState& state,
                                       const std::vector<std::string>& iceArgs, int expectedIceVersion,
                                       const BuiltInServers& builtIn = BuiltInServers::ofThisBuild());

} // namespace Launcher
