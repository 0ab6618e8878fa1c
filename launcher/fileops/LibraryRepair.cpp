// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/fileops/LibraryRepair.h"

#include "launcher/core/WindowBridge.h"
#include "launcher/fileops/InUseReplacement.h"
#include "launcher/fileops/LauncherFiles.h"
#include "launcher/installation/InstallRoot.h"

#include <exception>
#include <memory>

namespace Launcher {

namespace {

// Swaps the patch engine's delivered replacement libraries into place and reports the outcome in
// the launcher window. Both public functions walk launcherFiles(), look only at entries marked
// engineLibrary and open the current directory as the installation. A replacement counts as
// delivered when anything at all stands at its name, and an optional check can hold one back
// before copyFileInUse is given it.
bool delivered(const InstallRoot& root, const LauncherFile& file)
{
    return root.status(file.replacement.toStdString()).kind != InstallRoot::Kind::Missing;
}

// A replacement that is absent also passes, so copyFileInUse deals with that case. Only a present
// one for which the check returns a non-empty problem is held back.
bool checksOut(WindowBridge& window, const InstallRoot& root, const LauncherFile& file, const InstalledFileCheck& check)
{
    if (!check || !delivered(root, file))
        return true;
    const QString problem = check(file.replacement, file.replacement);
    if (problem.isEmpty())
        return true;
    window.AddStatusText(QStringLiteral("Error: %1 was not swapped in: %2").arg(file.replacement, problem));
    return false;
}

} // namespace

bool repairLibraries(WindowBridge& window, const InstalledFileCheck& check)
{
    window.AddStatusText(QStringLiteral("Error: Ice DLL library version mismatch"));
    window.AddStatusText(QStringLiteral("  Looking for ") + engineLibraryReplacements());
    // Declared outside the try block: if one library is replaced and a later one throws, the
    // player is still told to restart.
    bool replaced = false;
    try {
        const InstallRoot root(".");
        // Every library gets its turn, whatever happened to the one before.
        for (const LauncherFile& file : launcherFiles())
            if (file.engineLibrary && checksOut(window, root, file, check))
                replaced |= copyFileInUse(window, root, file.replacement, file.inUse, file.backup)
                    == InUseReplacement::Replaced;
    } catch (const std::exception& error) {
        window.AddStatusText(QStringLiteral("Error: ") + QString::fromStdString(error.what()));
    }
    if (replaced) {
        window.AddStatusText(QStringLiteral("Library updated - Please restart this launcher now"));
        window.ReloadNews(QStringLiteral("RestartLauncher.rtf"));
    } else {
        window.AddStatusText(QStringLiteral("Library update failed - You may need to re-install Tavren"));
    }
    return replaced;
}

// Stops at the first delivered library, without running a check or changing a file.
bool engineLibraryDelivered()
{
    try {
        const InstallRoot root(".");
        for (const LauncherFile& file : launcherFiles())
            if (file.engineLibrary && delivered(root, file))
                return true;
    } catch (const std::exception&) {
        // An installation that cannot be opened has nothing to swap in.
    }
    return false;
}

} // namespace Launcher
