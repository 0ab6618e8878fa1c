#pragma once

namespace Launcher {

// Ice warns about every property it does not know, and the launcher's own keys
// (the extra endpoints, thorough and remove of the configuration file) are not
// Ice's: installs, once per process, a logger that drops just those warnings.
void installQuietPropertyLogger();

} // namespace Launcher
