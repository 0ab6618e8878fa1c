// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/release/ReleaseManifest.h"

#include <QByteArray>
#include <QString>

namespace Publish {

// The SHA-256 and the size of a file's content, read to its end.
struct FileDigest {
    QByteArray sha256;
    qint64 size = 0;
};
FileDigest digestOf(const QString& path);

// The directories and files of a release folder as its manifest lists them:
// everything but what isLeftOutOfRelease names, with each file's size,
// owner-executable bit and SHA-256. Throws PublishError for anything the
// launcher could not take: a symbolic link (the release would depend on what
// lies outside it), a device or pipe, or a name that is no safe release path.
void scanReleaseTree(const QString& folder, Launcher::ReleaseManifest& manifest);

} // namespace Publish
