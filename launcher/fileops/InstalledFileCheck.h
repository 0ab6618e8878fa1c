// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

#include <functional>

namespace Launcher {

// Says why a file of the installation may not be used as the release's file at
// `releasePath` (started, swapped in, put in place), or returns an empty text
// when it may. Both paths are relative to the installation root; the file is
// read just before its use, so what is checked is what is used. An empty
// function checks nothing: the launcher was built without the publisher's key.
using InstalledFileCheck = std::function<QString(const QString& file, const QString& releasePath)>;

} // namespace Launcher
