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

// The launcher's keys (the format of the configuration files and of the
// players' command-line options) are turned into the patch client's own
// properties just before each construction.
void constructPatcher(PatchRunState& state)
{
    const Ice::PropertiesPtr& properties = state.properties;
    const std::string directory = properties->getProperty("IcePatch2.Directory");
    properties->setProperty("IcePatch2Client.Proxy", patchServerProxy(properties));
    properties->setProperty("IcePatch2Client.Directory", directory.empty() ? "." : directory);
    properties->setProperty("IcePatch2Client.Thorough", properties->getProperty("IcePatch2.Thorough"));
    properties->setProperty("IcePatch2Client.Remove", properties->getProperty("IcePatch2.Remove"));
    // The kept paths are the installation root's: a data directory below it
    // holds none of the launcher's files.
    const bool atRoot = directory.empty() || directory == ".";
    state.patcher = createEnginePatcher(state.communicator, state.feedback, state.admission,
                                        atRoot ? state.kept : std::set<std::string>{});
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
