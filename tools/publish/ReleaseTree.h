// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/release/ReleaseManifest.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace Publish {

// The SHA-256 and the size of a file's content, read to its end.
struct FileDigest {
    QByteArray sha256;
    qint64 size = 0;
};
FileDigest digestOf(const QString& path);

// The directories and files of a release folder as its manifest lists them:
// everything but what isLeftOutOfRelease names, sorted by name, each file with
// its owner-executable bit (its size and SHA-256 are read later, together with
// its compression). Throws PublishError for anything the launcher could not
// take: a symbolic link (the release would depend on what lies outside it), a
// device or pipe, or a name that is no safe release path.
struct ReleaseListing {
    QStringList directories;
    std::vector<Launcher::ReleaseFile> files; // path and executable bit only
};
ReleaseListing listReleaseTree(const QString& folder);

} // namespace Publish
