// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <string>
#include <vector>

namespace Launcher {

class WindowBridge;

// The entry point of the patch engine module: one update run, as patchThread()
// with the Ice version the engine was built against.
using PatchModuleEntry = void (*)(WindowBridge& window, const std::vector<std::string>& iceArgs);

constexpr const char* patchEngineEntryName = "tavrenPatchThread";

} // namespace Launcher
