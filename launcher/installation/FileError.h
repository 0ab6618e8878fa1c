// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/core/PlatformError.h"

#include <QString>

namespace Launcher {

// A "FileError" naming what failed on which file and the system's reason for the
// error number, e.g. "Could not open file 'ice30.dll': No such file or directory".
PlatformError fileError(const QString& action, const QString& path, int errorNumber, const QString& where);
PlatformError fileError(const QString& action, const QString& path, const QString& reason, const QString& where);

} // namespace Launcher
