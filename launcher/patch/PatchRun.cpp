// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/patch/PatchRun.h"

#include "launcher/core/WindowBridge.h"
#include "launcher/fileops/InUseReplacement.h"
#include "launcher/fileops/LauncherFiles.h"
#include "launcher/installation/InstallRoot.h"
#include "launcher/installation/InstallationLock.h"
#include "launcher/patch/FullPatch.h"
#include "launcher/patch/IceFailure.h"
#include "launcher/patch/KeptFiles.h"
#include "launcher/patch/PatchConfiguration.h"
#include "launcher/patch/PatchRunState.h"
#include "launcher/patch/Prepatch.h"
#include "launcher/patch/RunFailureReport.h"
#include "launcher/patch/TrustedRun.h"
#include "launcher/settings/VersionReaders.h"

#include <QStringList>

namespace Launcher {

namespace {

// A replacement of the launcher's own files that an earlier run could not
// finish (the window closed, the process ended at once) left its temporary
// copy beside the file.
void removeCopiesLeftByEarlierRuns(const InstallRoot& root)
{
    QStringList names;
    for (const LauncherFile& file : launcherFiles())
        names << file.inUse << file.backup;
    removeLeftoverSwaps(root, names);
}

// A run whose configuration was refused before Ice started has nothing to
// destroy, and nothing to warn of.
void destroyCommunicator(WindowBridge& window, PatchRunState& state)
{
    if (!state.communicator)
        return;
    try {
        state.communicator->destroy();
    } catch (const IceUtil::Exception& error) {
        window.AddStatusText(iceErrorText(error));
        window.AddStatusText(QStringLiteral("Warning - Icepatcher cleanup failed."));
    }
}

// The window has gone: release the run quietly.
void abandonRun(PatchRunState& state)
{
    state.patcher = nullptr;
    try {
        if (state.communicator)
            state.communicator->destroy();
    } catch (...) {}
}

} // namespace

void patchThread(WindowBridge& window, const std::vector<std::string>& iceArgs, int expectedIceVersion)
{
    PatchRunState state;
    try {
        // Held from the first file touched to the end of the run, prepatch,
        // delta, full patch and verification alike.
        std::unique_ptr<InstallationLock> installation;
        try {
            installation = InstallationLock::tryAcquire(".");
            if (!installation) {
                window.AddStatusText(QStringLiteral("Another launcher is updating this installation."));
                window.EnableStartButton();
                return;
            }
            state.installation = std::make_unique<const InstallRoot>(".");
            state.kept = keptFromRemoval();
            removeCopiesLeftByEarlierRuns(*state.installation);
            if (configurePatchRun(window, state, iceArgs, expectedIceVersion) == ConfigurationOutcome::LibraryRepaired)
                return;
            getAssetsVersion(window);
            getGameclientVersion(window);
            fetchTrustedRelease(window, state);
            if (state.settings.hasPrepatchServers())
                runPrepatch(window, state);
            runFullPatch(window, state);
            recordTrustedRelease(window, state);
        } catch (...) {
            reportRunFailure(window);
        }
        // The files are done with: a run started once the buttons are back
        // may update the installation while this one still closes its
        // connections.
        installation.reset();
        window.EnableStartButton();
        destroyCommunicator(window, state);
    } catch (const WindowClosed&) {
        abandonRun(state);
    }
}

} // namespace Launcher
