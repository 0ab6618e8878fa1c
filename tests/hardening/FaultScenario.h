// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "support/PatchServer.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace Launcher::Testing {

// Every file below a root with its content, the patch client's own
// bookkeeping files left out.
using TreeSnapshot = QMap<QString, QByteArray>;
TreeSnapshot snapshotTree(const QString& root);

// The first file of `before` that is now missing below `root`, or that holds
// neither its earlier content nor the one published below `serverRoot`: a file
// the run lost. Empty when the run lost nothing.
QString lostFile(const TreeSnapshot& before, const QString& root, const QString& serverRoot);

// Whether the run handed the window back: the buttons were enabled exactly
// once, by the run's last bridge call.
bool endedWithButtonsEnabled(const RecordingWindow& window);

// The last `count` status lines.
QStringList lastStatusLines(const RecordingWindow& window, int count);

// Sizes of a release's asset archive.
constexpr qsizetype smallArchive = 64 * 1024;
// Many download chunks: large enough that a fault lands in the middle.
constexpr qsizetype largeArchive = 1024 * 1024;

// Release `version` of the game as a patch server publishes it: news, licence,
// client, asset version and an archive of random bytes that differs from one
// version to the next.
void writeRelease(const ServerTree& tree, int version, qsizetype archiveSize);

// The same bytes for the same seed.
QByteArray randomBytes(qsizetype size, quint32 seed);

// Writes "patch.conf" naming the given patch endpoints and prepatch endpoint;
// the rest of the four of each lead nowhere. Then `extra`.
void writePatchConfiguration(const Sandbox& sandbox, QStringList endpoints, const QString& prepatchEndpoint = {},
                             const QByteArray& extra = {});

// An installation of release 1 facing a patch server with release 2.
struct UpdateScenario {
    explicit UpdateScenario(qsizetype archiveSize);

    // (Re)starts the patch server and names it in the configuration.
    void serve(const QByteArray& extraConfiguration = {});
    // One update run as the patch worker makes it, by a player who accepted
    // the licence.
    void run(RecordingWindow& window) const;

    Sandbox sandbox;
    ServerTree release;
    std::unique_ptr<PatchServer> server;
    TreeSnapshot installed; // the installation before the run under test
};

} // namespace Launcher::Testing
