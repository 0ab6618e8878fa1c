// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

#include <optional>

namespace Launcher {

class WindowBridge;

// The installed asset archive's version, from "q/PublicRelease/assets.ver", shown
// in the window's asset version box. Nothing when the file is missing or holds
// no version.
std::optional<QString> getAssetsVersion(WindowBridge& window);

// The game client's version, from the trailer at the end of
// "Code/Gameclient/win32/GameClient/Binary/GameClient.exe", shown in the window's
// client version box.
std::optional<QString> getGameclientVersion(WindowBridge& window);

} // namespace Launcher
