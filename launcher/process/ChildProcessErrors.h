// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/core/PlatformError.h"

#include <QString>

namespace Launcher {

// The errors of ChildProcess, the same on every platform. They name the
// program and, when it was to run elsewhere, the directory it was to run in;
// the arguments stay out of them, as they may carry a password.
PlatformError startError(const QString& program, const QString& workingDirectory, const QString& reason);
PlatformError processError(const QString& what, const QString& program, const QString& reason, const char* where);

} // namespace Launcher
