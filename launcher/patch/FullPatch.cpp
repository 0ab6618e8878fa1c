#include "launcher/patch/FullPatch.h"

#include "launcher/core/WindowBridge.h"
#include "launcher/fileops/InUseReplacement.h"
#include "launcher/fileops/LauncherFiles.h"
#include "launcher/patch/PatchRunState.h"
#include "launcher/patch/PhaseServers.h"
#include "launcher/patch/ServerFallback.h"
#include "launcher/patch/TrustedRun.h"
#include "launcher/settings/VersionReaders.h"

#include <QFileInfo>

namespace Launcher {

namespace {

const char* const patchingFailed = "Patching failed";
const char* const thoroughPatchingFailed = "Thorough patching failed";

// The launcher and the libraries it has loaded are delivered under "_new"
// names beside the files in use. Every file gets its turn, whatever happened to
// the one before. A delivered file that is not the release's stays where it is.
void selfUpdate(WindowBridge& window, const PatchRunState& state)
{
    for (const LauncherFile& file : launcherFiles()) {
        if (state.release && QFileInfo::exists(file.replacement)) {
            const QString problem = state.release->fileProblem(file.replacement, file.replacement);
            if (!problem.isEmpty()) {
                window.AddStatusText(QStringLiteral("Error: %1 was not swapped in: %2").arg(file.replacement, problem));
                continue;
            }
        }
        copyFileInUse(window, file.replacement, file.inUse, file.backup);
    }
}

void patchOrFail(PatchRunState& state, const char* path, const char* failure)
{
    if (!state.patcher->patch(path))
        throw failure;
}

void verifyInstallation(WindowBridge& window, PatchRunState& state)
{
    state.properties->setProperty("IcePatch2.Thorough", "1");
    state.properties->setProperty("IcePatch2.Remove", "1");
    constructPatcher(state);
    window.SetWorkingOnText(QStringLiteral("Patch server filelist - verify"));
    if (!state.patcher->prepare())
        throw thoroughPatchingFailed;
    patchOrFail(state, "Code", thoroughPatchingFailed);
    patchOrFail(state, "q", thoroughPatchingFailed);
    state.patcher->finish();
    state.patcher = nullptr;
    checkInstallationAgainstRelease(window, state);
}

} // namespace

void runFullPatch(WindowBridge& window, PatchRunState& state)
{
    state.properties->setProperty("IcePatch2.Directory", state.settings.directory);
    state.properties->setProperty("IcePatch2.Thorough", state.settings.thorough);
    state.properties->setProperty("IcePatch2.Remove", state.settings.remove);
    if (state.release)
        state.admission = state.release->admission();
    connectToPhaseServers(window, state, state.settings.endpoints, state.settings.replicaGroup,
                          patchFallbackMessages());

    window.SetWorkingOnText(QStringLiteral("Patch server filelist"));
    if (!state.patcher->prepare())
        throw patchingFailed;
    patchOrFail(state, "tavrennews.rtf", patchingFailed);
    window.ReloadNews(QStringLiteral("tavrennews.rtf"));
    patchOrFail(state, "License.rtf", patchingFailed);
    if (!window.licenseAccepted)
        window.DisplayEULA();
    patchOrFail(state, "", patchingFailed);

    if (window.new_launcher || window.force_thorough)
        selfUpdate(window, state);
    state.patcher->finish();
    state.patcher = nullptr;

    getAssetsVersion(window);
    getGameclientVersion(window);

    if (state.feedback->filesPatched() > 0) {
        verifyInstallation(window, state);
        window.AddStatusText(QStringLiteral("Update finished sucessfully."));
        window.SetProgressBar(100);
    } else {
        window.AddStatusText(QStringLiteral("No new updates on server."));
        window.SetProgressBar(0);
    }
}

} // namespace Launcher
