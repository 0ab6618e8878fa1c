// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/window/Form1.h"

// The release is the project's version, given by the build. A file of its own,
// so that a build of another release differs from this one in this file only.
namespace Launcher {

const QString Form1::titleBar = QStringLiteral("Tavren Launcher - Release " TAVREN_RELEASE);

} // namespace Launcher
