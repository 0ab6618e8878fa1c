#include "launcher/patch/Prepatch.h"

#include "launcher/core/WindowBridge.h"
#include "launcher/fileops/DeltaApplication.h"
#include "launcher/patch/IceFailure.h"
#include "launcher/patch/PatchRunState.h"
#include "launcher/patch/PhaseServers.h"
#include "launcher/patch/ServerFallback.h"
#include "launcher/settings/VersionReaders.h"

#include <QFileInfo>

namespace Launcher {

void runPrepatch(WindowBridge& window, PatchRunState& state)
{
    const std::optional<QString> assetsVersion = getAssetsVersion(window);
    if (!assetsVersion)
        return;
    const QString deltaFile = QStringLiteral("assets_") + *assetsVersion + QStringLiteral(".delta");
    const QString deltaPath = QStringLiteral("q/PublicRelease/") + deltaFile;

    try {
        state.properties->setProperty("IcePatch2.Directory", "");
        state.properties->setProperty("IcePatch2.Thorough", "0");
        state.properties->setProperty("IcePatch2.Remove", "0");
        connectToPhaseServers(window, state, state.settings.prepatchEndpoints, state.settings.prepatchReplicaGroup,
                              prepatchFallbackMessages());
        window.SetWorkingOnText(QStringLiteral("Prepatch server filelist"));
        if (!state.patcher->prepare())
            throw "Patching failed";
        if (state.patcher->patch(deltaPath.toStdString()) && QFileInfo::exists(deltaPath)) {
            runXdelta(window, deltaFile);
            state.settings.thorough = "1";
        }
        state.patcher->finish();
        state.patcher = nullptr;
    } catch (const IceUtil::Exception& error) {
        window.AddStatusText(iceFailureKind(error) == IceFailureKind::CertificateRefused
                                 ? certificateRefusedLine(QStringLiteral("prepatch server"), error)
                                     + QStringLiteral(" - trying full patch")
                                 : QStringLiteral("Prepatch-server not responding - trying full patch"));
        state.patcher = nullptr;
    } catch (...) {
        state.patcher = nullptr;
        throw;
    }
}

} // namespace Launcher
