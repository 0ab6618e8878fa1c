// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

namespace Publish {

// Whether a library (by its soname) is one every Debian 12 desktop has, so
// that a release need not carry it: the list the Linux bundle uses
// (packaging/SystemLibraries.cmake).
bool isSystemLibrary(const QString& soname);

} // namespace Publish
