// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/release/ReleaseManifest.h"

#include <QByteArray>

namespace Launcher {

// The manifest's canonical bytes, the ones that are signed: UTF-8 text, one
// LF-terminated line per item, entries sorted by the bytes of their paths.
// Throws ReleaseError when readManifest would refuse the result (an unsafe
// path, a duplicate, a directory missing, ...), so nothing unreadable is ever
// signed.
QByteArray writeManifest(const ReleaseManifest& manifest);

} // namespace Launcher
