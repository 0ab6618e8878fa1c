// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <vector>

namespace Launcher {

// The manifest and its signature lie at the top of a release tree and of a
// prepatch tree, and are served like any other file.
inline constexpr QLatin1String manifestFileName{"Release.manifest"};
inline constexpr QLatin1String signatureFileName{"Release.manifest.sig"};

// The asset archive that a delta turns from an older version into this
// release's.
inline constexpr QLatin1String assetArchivePath{"q/PublicRelease/assets.q"};

// Where the delta from an installed asset version lies, in the prepatch tree
// and in the installation.
QString deltaPathFor(const QString& fromVersion);

// One regular file of the release. Paths are relative and '/'-separated.
struct ReleaseFile {
    QString path;
    qint64 size = 0;
    bool executable = false;
    QByteArray sha256; // the 32 raw bytes of the digest

    friend bool operator==(const ReleaseFile& a, const ReleaseFile& b)
    {
        return a.path == b.path && a.size == b.size && a.executable == b.executable && a.sha256 == b.sha256;
    }
};

// A delta of the prepatch tree: applied to the archive of `fromVersion` it
// gives the archive this release lists at assetArchivePath.
struct ReleaseDelta {
    QString fromVersion;
    qint64 size = 0;
    QByteArray sha256;

    QString path() const { return deltaPathFor(fromVersion); }

    friend bool operator==(const ReleaseDelta& a, const ReleaseDelta& b)
    {
        return a.fromVersion == b.fromVersion && a.size == b.size && a.sha256 == b.sha256;
    }
};

// What one release of one channel contains: every directory and file of the
// release tree (but the manifest and its signature and IcePatch2's own files)
// and the deltas of its prepatch tree.
struct ReleaseManifest {
    QString channel;
    qint64 release = 0;
    QStringList directories;
    std::vector<ReleaseFile> files;
    std::vector<ReleaseDelta> deltas;

    // The entry for a path or a version, or null when the manifest has none.
    const ReleaseFile* file(const QString& path) const;
    const ReleaseDelta* deltaFrom(const QString& fromVersion) const;

    friend bool operator==(const ReleaseManifest& a, const ReleaseManifest& b)
    {
        return a.channel == b.channel && a.release == b.release && a.directories == b.directories && a.files == b.files
            && a.deltas == b.deltas;
    }
};

} // namespace Launcher
