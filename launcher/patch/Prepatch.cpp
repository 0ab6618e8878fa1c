// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/patch/Prepatch.h"

#include "launcher/core/WindowBridge.h"
#include "launcher/fileops/DeltaApplication.h"
#include "launcher/patch/IceFailure.h"
#include "launcher/patch/PatchRunState.h"
#include "launcher/patch/PhaseServers.h"
#include "launcher/patch/ServerFallback.h"
#include "launcher/settings/VersionReaders.h"

#include <QFile>
#include <QFileInfo>

namespace Launcher {

namespace {

// A delta the release does not list as it is never reaches the delta tool:
// it is removed, and the full patch brings the archive.
bool deltaChecksOut(WindowBridge& window, const PatchRunState& state, const QString& assetsVersion,
                    const QString& deltaPath)
{
    if (!state.release)
        return true;
    const QString problem = state.release->deltaProblem(assetsVersion);
    if (problem.isEmpty())
        return true;
    window.AddStatusText(QStringLiteral("Error: the delta was not applied: ") + problem);
    // The result is false whether or not the removal works, so a delta left on disk is still not
    // applied in this run.
    if (!QFile::remove(deltaPath))
        window.AddStatusText(QStringLiteral("Warning: the delta %1 could not be removed").arg(deltaPath));
    window.AddStatusText(QStringLiteral("Applying delta to assets.q failed - doing full patch instead."));
    return false;
}

} // namespace

void runPrepatch(WindowBridge& window, PatchRunState& state)
{
    const std::optional<QString> assetsVersion = getAssetsVersion(window);
    if (!assetsVersion)
        return;
    // A version read as 12 gives q/PublicRelease/assets_12.delta.
    const QString deltaFile = QStringLiteral("assets_") + *assetsVersion + QStringLiteral(".delta");
    const QString deltaPath = QStringLiteral("q/PublicRelease/") + deltaFile;

    try {
        // These have to be set before connectToPhaseServers, because constructPatcher reads them
        // once. An empty directory makes the patcher count as working at the installation root,
        // and Remove needs an explicit 0 since an absent value is read as 1.
        state.properties->setProperty("IcePatch2.Directory", "");
        state.properties->setProperty("IcePatch2.Thorough", "0");
        state.properties->setProperty("IcePatch2.Remove", "0");
        connectToPhaseServers(window, state, state.settings.prepatchEndpoints, state.settings.prepatchReplicaGroup,
                              prepatchFallbackMessages());
        window.SetWorkingOnText(QStringLiteral("Prepatch server filelist"));
        if (!state.patcher->prepare())
            throw "Patching failed";
        // The terms run left to right: only a delta that exists after the fetch is checked, as the
        // check may delete it, and only one that passes reaches the delta tool.
        if (state.patcher->patch(deltaPath.toStdString()) && QFileInfo::exists(deltaPath)
            && deltaChecksOut(window, state, *assetsVersion, deltaPath)) {
            runXdelta(window, deltaFile,
                      state.release ? TrustedRelease::checkAgainst(state.release) : InstalledFileCheck());
            state.settings.thorough = "1";
        }
        state.patcher->finish();
        state.patcher = nullptr;
    } catch (const IceUtil::Exception& error) {
        // RegistryNotResponding is an IceUtil::Exception too, so a silent locator ends here with
        // the general line. Nothing is rethrown, which lets the caller carry on.
        window.AddStatusText(iceFailureKind(error) == IceFailureKind::CertificateRefused
                                 ? certificateRefusedLine(QStringLiteral("prepatch server"), error)
                                     + QStringLiteral(" - trying full patch")
                                 : QStringLiteral("Prepatch-server not responding - trying full patch"));
        state.patcher = nullptr;
    } catch (...) {
        // Takes in what is not an Ice error, such as the "Patching failed" literal above: the
        // patcher is dropped, then the same exception goes on.
        state.patcher = nullptr;
        throw;
    }
}

} // namespace Launcher
