// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <string>
#include <vector>

namespace Launcher {

// The process's command line, kept for Ice: the launcher itself reads no option;
// every patch run hands these arguments to Ice. Set once by the program entry,
// after the window toolkit has taken its own options.
void setIceCommandLine(int argc, char** argv);
std::vector<std::string> iceCommandLine();

} // namespace Launcher
