// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <set>
#include <string>

namespace Launcher {

// The paths, relative to the installation root, that no removal of stray
// files may take, whatever the server lists: the launcher's own files (in
// use, delivered and displaced), the three channels' configuration files and
// the run's own records, together with the folders that hold them. Without
// them the next start would have no launcher, or would quietly fall back to
// the built-in servers.
std::set<std::string> keptFromRemoval();

} // namespace Launcher
