// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>
#include <QStringList>

namespace Launcher {

class InstallRoot;
class StatusLog;

enum class InUseReplacement {
    Unneeded, // no replacement delivered, or the same bytes as the file in use
    Replaced,
    Failed, // the file in use is still the old one
};

// Puts srcFile in place of dstFile, which may be in use, all three names
// relative to the installation root. The new content is first copied beside
// dstFile and made durable; then dstFile gets the second name oldFile (never
// replacing an existing file) and the copy is renamed over dstFile in one
// step. dstFile names a whole program at every moment, whatever ends the
// launcher in between, and a full disk fails the copy before anything moved.
// On Windows a running program's file can be renamed but neither removed,
// replaced nor given a name it can lose: there dstFile moves to oldFile and the
// copy takes its name right after (moved back when it cannot).
// srcFile stays, so that later calls find both equal. Every failure is
// reported in the status log; nothing is raised. What the player is told
// about a restart is the caller's.
InUseReplacement copyFileInUse(StatusLog& log, const InstallRoot& root, const QString& srcFile, const QString& dstFile,
                               const QString& oldFile);

// Removes the temporary copies that replacements of these files (names
// relative to the root) left when the launcher ended in the middle of one.
// Only regular files under exactly those temporary names go; what cannot be
// removed stays for the next run.
void removeLeftoverSwaps(const InstallRoot& root, const QStringList& files);

} // namespace Launcher
