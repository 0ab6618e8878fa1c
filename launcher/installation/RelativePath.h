// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <string>

namespace Launcher {

// Paths relative to the installation root, '/'-separated, the root itself
// being ".": the directory holding a path ("." for a top-level name), and a
// name within a directory.
std::string parentOf(const std::string& path);
std::string childPath(const std::string& directory, const std::string& name);

} // namespace Launcher
