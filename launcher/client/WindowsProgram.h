// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

namespace Launcher {

// Whether the file is a Windows program: "MZ", and at the offset its header
// gives at 0x3C (e_lfanew), the PE signature "PE\0\0". A file that cannot be
// read, or is too short for either, is not one.
bool isWindowsProgram(const QString& path);

} // namespace Launcher
