// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/release/ReleaseManifest.h"

#include <QString>

namespace Publish {

// Makes, with the xdelta program `tool`, the delta from the previous release's asset
// archive to this release's, at its place in the prepatch folder, and checks
// it first: applied to the previous archive by xdelta it must give exactly the
// release's archive (`archive`, its manifest entry). The tool is the one the
// release carries, so this also proves that players' copy applies the delta. The delta carries no
// checksums of its own ("xdelta delta -n"): the launcher checks the result
// against the manifest, so xdelta's MD5 passes over both archives would only
// repeat that check at several times its cost. Throws PublishError; nothing is
// left in the prepatch folder then.
Launcher::ReleaseDelta makeDelta(const QString& tool, const QString& previousArchive, const QString& previousVersion,
                                 const QString& newArchive, const Launcher::ReleaseFile& archive,
                                 const QString& prepatchFolder);

} // namespace Publish
