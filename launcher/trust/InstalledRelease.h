#pragma once

#include "launcher/fileops/InstalledFileCheck.h"

#include <QString>

namespace Launcher {

// The check of files against the release installed at the installation root,
// for what happens outside an update run (starting the game client, swapping
// in libraries an earlier run delivered). Each check reads the installed
// manifest and its signature again and verifies them (the publisher's key, the
// channel, no release below the highest taken) before it looks at the file.
// Empty when the launcher was built without the publisher's key.
InstalledFileCheck installedReleaseCheck(const QString& channel);

} // namespace Launcher
