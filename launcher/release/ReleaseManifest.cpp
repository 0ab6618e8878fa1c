// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/release/ReleaseManifest.h"

#include <algorithm>

namespace Launcher {

QString deltaPathFor(const QString& fromVersion)
{
    return QStringLiteral("q/PublicRelease/assets_") + fromVersion + QStringLiteral(".delta");
}

const ReleaseFile* ReleaseManifest::file(const QString& path) const
{
    const auto found = std::find_if(files.begin(), files.end(), [&](const ReleaseFile& f) { return f.path == path; });
    return found == files.end() ? nullptr : &*found;
}

const ReleaseDelta* ReleaseManifest::deltaFrom(const QString& fromVersion) const
{
    const auto found =
        std::find_if(deltas.begin(), deltas.end(), [&](const ReleaseDelta& d) { return d.fromVersion == fromVersion; });
    return found == deltas.end() ? nullptr : &*found;
}

} // namespace Launcher
