// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/patch/ServerFallback.h"

#include "launcher/core/WindowBridge.h"
#include "launcher/engine/EnginePatcherFactory.h"
#include "launcher/patch/IceFailure.h"
#include "launcher/patch/PatchRunState.h"
#include "launcher/patch/PatchServerProxy.h"

namespace Launcher {

const FallbackMessages& prepatchFallbackMessages()
{
    static const FallbackMessages messages{
        {
            QStringLiteral("Prepatch server not responding - trying secondary server."),
            QStringLiteral("Prepatch server not responding - trying tertiary server."),
            QStringLiteral("Prepatch server not responding - trying last server."),
        },
        QStringLiteral("prepatch server")};
    return messages;
}

const FallbackMessages& patchFallbackMessages()
{
    static const FallbackMessages messages{
        {
            QStringLiteral("Patch server not responding - trying secondary server."),
            QStringLiteral("Patch server not responding - trying tertiary server."),
            QStringLiteral("Secondary patch server not responding - trying last server."),
        },
        QStringLiteral("patch server")};
    return messages;
}

// A server that answered with a certificate that did not check out did answer:
// saying so lets the player tell an attack or a broken deployment from an outage.
QString FallbackMessages::afterFailure(std::size_t attempt, const IceUtil::Exception& error) const
{
    const QString& line = notResponding[attempt];
    if (iceFailureKind(error) != IceFailureKind::CertificateRefused)
        return line;
    const QString next = line.mid(line.indexOf(QLatin1String(" - ")));
    return certificateRefusedLine(server, error) + next;
}

// Each patcher is made from the launcher's own keys as the run has set them
// just before (IcePatch2.Directory, IcePatch2.Thorough, IcePatch2.Remove and
// the endpoints), read once here.
void constructPatcher(PatchRunState& state)
{
    const Ice::PropertiesPtr& properties = state.properties;
    const std::string directory = properties->getProperty("IcePatch2.Directory");
    // The kept paths are the installation root's: a data directory below it
    // holds none of the launcher's files.
    const bool atRoot = directory.empty() || directory == ".";
    EngineSettings settings = engineSettings(
        properties, directory, properties->getPropertyAsInt("IcePatch2.Thorough") > 0,
        properties->getPropertyAsIntWithDefault("IcePatch2.Remove", 1), atRoot ? state.kept : std::set<std::string>{});
    // The feedback lives as long as the patcher, which holds it.
    if (DialogPatcherFeedback* feedback = state.feedback.get())
        settings.bursts =
            BurstHooks{[feedback] { feedback->holdChanges(); }, [feedback] { feedback->releaseChanges(); }};
    state.patcher = createEnginePatcher(state.communicator->stringToProxy(patchServerProxy(properties)), state.feedback,
                                        state.admission, std::move(settings));
}

void connectToFirstAnswering(WindowBridge& window, PatchRunState& state, const std::array<std::string, 4>& endpoints,
                             const FallbackMessages& messages)
{
    for (std::size_t attempt = 0;; ++attempt) {
        state.properties->setProperty("IcePatch2.Endpoints", endpoints[attempt]);
        try {
            constructPatcher(state);
            return;
        } catch (const IceUtil::Exception& error) {
            if (attempt == endpoints.size() - 1 || endpoints[attempt + 1].empty())
                throw;
            window.AddStatusText(messages.afterFailure(attempt, error));
        }
    }
}

} // namespace Launcher
