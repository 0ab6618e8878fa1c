// SPDX-License-Identifier: GPL-2.0-only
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

class PublicKey;

// The number of the release installed at the installation root, when its
// manifest and signature check out for the channel; 0 otherwise.
qint64 installedRelease(const QString& channel, const PublicKey& key);

// The lowest release the channel may take: the highest one recorded in the
// settings or installed, whichever is higher. Removing the settings is no way
// back to an older release while a newer one is installed. Throws
// ReleaseRefused when the settings' record cannot be understood.
qint64 releaseFloor(const QString& channel, const PublicKey& key);

} // namespace Launcher
