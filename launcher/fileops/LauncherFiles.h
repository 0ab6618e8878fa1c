// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

#include <vector>

namespace Launcher {

// One of the launcher's own files: the program, its patch engine module or a
// library beside them. The running launcher holds such a file, so the patch
// servers deliver its next version under a second name beside it, and the
// in-use replacement swaps it in, keeping the displaced copy under a third.
struct LauncherFile {
    QString replacement; // delivered by the patch servers
    QString inUse;
    QString backup;
    // Loaded with the patch engine: swapped in again when the engine cannot be
    // loaded or finds Ice of another version.
    bool engineLibrary;
};

// The launcher's own files on this platform, in the order they are replaced.
// Nothing outside this list is ever swapped in.
const std::vector<LauncherFile>& launcherFiles();

// The delivered launcher program: its arrival tells the player to restart.
QString deliveredLauncher();

// The delivered engine libraries, for the status line that says what the
// library repair looks for: "a, b and c".
QString engineLibraryReplacements();

} // namespace Launcher
