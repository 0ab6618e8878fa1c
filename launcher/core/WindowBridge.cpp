// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/core/WindowBridge.h"

namespace Launcher {

WindowBridge::~WindowBridge() = default;

} // namespace Launcher
