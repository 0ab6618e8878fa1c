// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/core/PatchModuleEntry.h"

#include <QString>

namespace Launcher {

// The patch engine, Ice and IcePatch2 with what they bring (several megabytes),
// is a module of its own beside the program. Loading it with the program would
// delay the window; the first patch run loads it instead, once. Any thread may
// call this with the program's directory. Returns the engine's entry, or
// nullptr with the reason in `error`.
PatchModuleEntry loadPatchModule(const QString& programDirectory, QString& error);

} // namespace Launcher
