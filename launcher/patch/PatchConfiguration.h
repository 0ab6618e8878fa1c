#pragma once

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
// the run's feedback. A configuration that cannot be used at all throws the text
// "Configuration file error - update failed!".
ConfigurationOutcome configurePatchRun(WindowBridge& window, PatchRunState& state,
                                       const std::vector<std::string>& iceArgs, int expectedIceVersion);

} // namespace Launcher
