// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/patch/FullPatch.h"

#include "launcher/core/WindowBridge.h"
#include "launcher/engine/SummaryFile.h"
#include "launcher/fileops/InUseReplacement.h"
#include "launcher/fileops/LauncherFiles.h"
#include "launcher/patch/PatchRunState.h"
#include "launcher/patch/PhaseServers.h"
#include "launcher/patch/ServerFallback.h"
#include "launcher/patch/TrustedRun.h"
#include "launcher/patch/VerificationMarker.h"
#include "launcher/settings/VersionReaders.h"

#include <algorithm>
#include <exception>

namespace Launcher {

namespace {

const char* const patchingFailed = "Patching failed";
const char* const thoroughPatchingFailed = "Thorough patching failed";

bool delivered(const InstallRoot& root, const LauncherFile& file)
{
    return root.status(file.replacement.toStdString()).kind != InstallRoot::Kind::Missing;
}

// The launcher and the libraries it has loaded are delivered under "_new"
// names beside the files in use. Every file gets its turn, whatever happened to
// the one before. A delivered file that is not the release's stays where it is.
// False when a replacement failed: the file in use is then still the old one.
bool selfUpdate(WindowBridge& window, const PatchRunState& state, const std::vector<LauncherFile>& files)
{
    const InstallRoot& root = *state.installation;
    bool failed = false;
    for (const LauncherFile& file : files) {
        if (state.release && delivered(root, file)) {
            const QString problem = state.release->fileProblem(file.replacement, file.replacement);
            if (!problem.isEmpty()) {
                window.AddStatusText(QStringLiteral("Error: %1 was not swapped in: %2").arg(file.replacement, problem));
                continue;
            }
        }
        const InUseReplacement result = copyFileInUse(window, root, file.replacement, file.inUse, file.backup);
        failed |= result == InUseReplacement::Failed;
        // What was swapped in runs from the next start: after a new launcher
        // every replacement says so again.
        if (result == InUseReplacement::Replaced && window.new_launcher)
            window.ReloadNews(QStringLiteral("RestartLauncher.rtf"));
    }
    return !failed;
}

bool sameContent(const InstallRoot& root, const std::string& a, const std::string& b)
{
    const InstallRoot::Status first = root.status(a);
    const InstallRoot::Status second = root.status(b);
    if (first.kind != InstallRoot::Kind::File || second.kind != InstallRoot::Kind::File || first.size != second.size)
        return false;
    // The launcher's files are a few megabytes; anything larger counts as changed.
    constexpr std::uint64_t limit = std::uint64_t(64) << 20;
    if (first.size > limit)
        return false;
    return root.readSmallFile(a, limit) == root.readSmallFile(b, limit);
}

// A delivered file that the installation records as installed, but that was
// never swapped in: an earlier run ended between the download and the swap.
// Without this, nothing would ever swap it in, as no later run downloads it.
std::vector<LauncherFile> swapsCutShort(const PatchRunState& state)
{
    std::vector<LauncherFile> pending;
    if (state.settings.directory != "." && !state.settings.directory.empty())
        return pending;
    const InstallRoot& root = *state.installation;
    try {
        // The run's own log is still open: the record is read, not rewritten.
        const FileList installed = readSummary(root);
        for (const LauncherFile& file : launcherFiles()) {
            const std::string replacement = file.replacement.toStdString();
            const bool recorded = std::any_of(installed.begin(), installed.end(),
                                              [&](const FileEntry& entry) { return entry.path == replacement; });
            if (recorded && delivered(root, file) && !sameContent(root, replacement, file.inUse.toStdString()))
                pending.push_back(file);
        }
    } catch (const std::exception&) {
        // A record that cannot be read promises nothing: the next delivery
        // swaps the file in.
    }
    return pending;
}

void patchOrFail(PatchRunState& state, const char* path, const char* failure)
{
    if (!state.patcher->patch(path))
        throw failure;
}

void verifyInstallation(WindowBridge& window, PatchRunState& state)
{
    markVerificationStarted(*state.installation);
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
    markVerificationFinished(*state.installation);
}

} // namespace

void runFullPatch(WindowBridge& window, PatchRunState& state)
{
    const bool verificationCutShort = verificationPending(*state.installation);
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

    bool swapped = true;
    if (window.new_launcher || window.force_thorough) {
        swapped = selfUpdate(window, state, launcherFiles());
    } else if (const std::vector<LauncherFile> pending = swapsCutShort(state); !pending.empty()) {
        // What is swapped in takes effect at the next start, as after a new
        // launcher: the player is told so.
        window.new_launcher = true;
        swapped = selfUpdate(window, state, pending);
    }
    state.patcher->finish();
    state.patcher = nullptr;
    // The launcher in use is still the old one: the run did not bring the
    // installation up to date, and must not say it did.
    if (!swapped)
        throw patchingFailed;

    getAssetsVersion(window);
    getGameclientVersion(window);

    if (state.feedback->filesPatched() > 0 || verificationCutShort) {
        verifyInstallation(window, state);
        window.AddStatusText(QStringLiteral("Update finished sucessfully."));
        window.SetProgressBar(100);
    } else {
        window.AddStatusText(QStringLiteral("No new updates on server."));
        window.SetProgressBar(0);
    }
}

} // namespace Launcher
