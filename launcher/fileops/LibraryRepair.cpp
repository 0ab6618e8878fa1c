#include "launcher/fileops/LibraryRepair.h"

#include "launcher/core/WindowBridge.h"
#include "launcher/fileops/FileMoves.h"
#include "launcher/fileops/InUseReplacement.h"
#include "launcher/fileops/LauncherFiles.h"

namespace Launcher {

namespace {

bool checksOut(WindowBridge& window, const LauncherFile& file, const InstalledFileCheck& check)
{
    if (!check || !nameTaken(file.replacement))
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
    bool replaced = false;
    // Every library gets its turn, whatever happened to the one before.
    for (const LauncherFile& file : launcherFiles())
        if (file.engineLibrary && checksOut(window, file, check))
            replaced |= copyFileInUse(window, file.replacement, file.inUse, file.backup);
    if (replaced) {
        window.AddStatusText(QStringLiteral("Library updated - Please restart this launcher now"));
        window.ReloadNews(QStringLiteral("RestartLauncher.rtf"));
    } else {
        window.AddStatusText(QStringLiteral("Library update failed - You may need to re-install Tavren"));
    }
    return replaced;
}

bool engineLibraryDelivered()
{
    for (const LauncherFile& file : launcherFiles())
        if (file.engineLibrary && nameTaken(file.replacement))
            return true;
    return false;
}

} // namespace Launcher
