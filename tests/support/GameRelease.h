// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "hardening/FaultScenario.h"

#include <QMap>
#include <QString>

namespace Launcher::Testing {

// Release `version` of a game of `smallFiles` small files spread over a dozen
// directories, plus the news, licence, client and a few bigger archives
// (writeRelease's, and one more), published on the tree. From one version to
// the next a third of the small files stay as they are, the first 20 are gone
// and 20 new ones come. They lie below q/, where the launcher's verification
// pass removes what a release no longer has.
void writeGameRelease(const ServerTree& tree, int version, int smallFiles);

// Every regular file below `root`, by relative path, with its content, leaving
// out only the names given (at any depth).
QMap<QString, QByteArray> everyFile(const QString& root, const QStringList& leftOut);

// The files a tree publishes (its IcePatch2 bookkeeping and compressed copies
// left out).
QMap<QString, QByteArray> publishedFiles(const ServerTree& tree);

// The first file that differs between what a release has and what is there,
// or went or appeared; empty when they are the same.
QString firstFileDifference(const QMap<QString, QByteArray>& expected, const QMap<QString, QByteArray>& actual);

} // namespace Launcher::Testing
