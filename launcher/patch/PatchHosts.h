#pragma once

#include <string>

namespace Launcher::PatchHosts {

// The deployment's patch hosts, chosen when the launcher is built. A build
// nobody configured names loopback addresses only.
std::string primary();
std::string fallback();
std::string lastResort();

} // namespace Launcher::PatchHosts
