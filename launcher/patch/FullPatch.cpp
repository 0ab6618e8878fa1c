#include "launcher/patch/FullPatch.h"

#include "launcher/core/WindowBridge.h"
#include "launcher/fileops/InUseReplacement.h"
#include "launcher/patch/PatchRunState.h"
#include "launcher/patch/ServerFallback.h"
#include "launcher/settings/VersionReaders.h"

namespace Launcher {

namespace {

const char* const patchingFailed = "Patching failed";
const char* const thoroughPatchingFailed = "Thorough patching failed";

// The launcher and the libraries it has loaded are delivered under "_new"
// names beside the files in use.
void selfUpdate(WindowBridge& window)
{
    static const char* const launcherFiles[][3] = {
        {"Launcher_new.exe", "Launcher.exe", "Launcher_old.exe"},
        {"ice30_new.dll", "ice30.dll", "ice30_old.dll"},
        {"icepatch230_new.dll", "icepatch230.dll", "icepatch230_old.dll"},
        {"iceutil30_new.dll", "iceutil30.dll", "iceutil30_old.dll"},
        {"bzip2_new.dll", "bzip2.dll", "bzip2_old.dll"},
        {"libeay32_new.dll", "libeay32.dll", "libeay32_old.dll"},
        {"mfc71_new.dll", "mfc71.dll", "mfc71_old.dll"},
        {"mfc71u_new.dll", "mfc71u.dll", "mfc71u_old.dll"},
        {"msvcp71_new.dll", "msvcp71.dll", "msvcp71_old.dll"},
        {"msvcr71_new.dll", "msvcr71.dll", "msvcr71_old.dll"},
    };
    for (const auto& [replacement, inUse, backup] : launcherFiles)
        copyFileInUse(window, QString::fromLatin1(replacement), QString::fromLatin1(inUse),
                      QString::fromLatin1(backup));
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
}

} // namespace

void runFullPatch(WindowBridge& window, PatchRunState& state)
{
    state.properties->setProperty("IcePatch2.Directory", state.settings.directory);
    state.properties->setProperty("IcePatch2.Thorough", state.settings.thorough);
    state.properties->setProperty("IcePatch2.Remove", state.settings.remove);
    connectToFirstAnswering(window, state, state.settings.endpoints, patchFallbackMessages());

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
        selfUpdate(window);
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
