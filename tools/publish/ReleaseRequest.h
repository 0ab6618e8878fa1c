// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Publish {

// What `tavren-publish release` was asked to do. Paths are absolute, so that
// none can be taken for an option by the tools they are handed to.
struct ReleaseRequest {
    QString folder;
    QString keyPath;
    QString channel;
    qint64 number = 0;
    bool allowJump = false;
    // The xdelta program to carry; empty for the one on the search path.
    QString deltaTool;
    bool withoutDeltaTool = false;
    // All three empty for a release without a delta.
    QString previousArchive;
    QString previousVersion;
    QString prepatchFolder;

    bool withDelta() const { return !prepatchFolder.isEmpty(); }
};

// Reads the command line of `release`. Returns nothing when it asked for the
// help, which is then printed. Throws a usage error for one that makes no
// sense.
std::optional<ReleaseRequest> parseReleaseRequest(const QStringList& arguments);

} // namespace Publish
