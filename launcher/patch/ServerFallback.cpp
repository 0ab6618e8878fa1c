#include "launcher/patch/ServerFallback.h"

#include "launcher/core/WindowBridge.h"
#include "launcher/patch/PatchRunState.h"

namespace Launcher {

const FallbackMessages& prepatchFallbackMessages()
{
    static const FallbackMessages messages{
        QStringLiteral("Prepatch server not responding - trying secondary server."),
        QStringLiteral("Prepatch server not responding - trying tertiary server."),
        QStringLiteral("Prepatch server not responding - trying last server."),
    };
    return messages;
}

const FallbackMessages& patchFallbackMessages()
{
    static const FallbackMessages messages{
        QStringLiteral("Patch server not responding - trying secondary server."),
        QStringLiteral("Patch server not responding - trying tertiary server."),
        QStringLiteral("Secondary patch server not responding - trying last server."),
    };
    return messages;
}

// The launcher's keys (the format of the configuration files and of the
// players' command-line options) are turned into the patch client's own
// properties just before each construction.
void constructPatcher(PatchRunState& state)
{
    const Ice::PropertiesPtr& properties = state.properties;
    const std::string instanceName = properties->getPropertyWithDefault("IcePatch2.InstanceName", "IcePatch2");
    const std::string directory = properties->getProperty("IcePatch2.Directory");
    properties->setProperty("IcePatch2Client.Proxy",
                            instanceName + "/server:" + properties->getProperty("IcePatch2.Endpoints"));
    properties->setProperty("IcePatch2Client.Directory", directory.empty() ? "." : directory);
    properties->setProperty("IcePatch2Client.Thorough", properties->getProperty("IcePatch2.Thorough"));
    properties->setProperty("IcePatch2Client.Remove", properties->getProperty("IcePatch2.Remove"));
    state.patcher = IcePatch2::PatcherFactory::create(state.communicator, state.feedback);
}

void connectToFirstAnswering(WindowBridge& window, PatchRunState& state, const std::array<std::string, 4>& endpoints,
                             const FallbackMessages& messages)
{
    for (std::size_t attempt = 0;; ++attempt) {
        state.properties->setProperty("IcePatch2.Endpoints", endpoints[attempt]);
        try {
            constructPatcher(state);
            return;
        } catch (const IceUtil::Exception&) {
            if (attempt == endpoints.size() - 1)
                throw;
            if (endpoints[attempt + 1].empty())
                return;
            window.AddStatusText(messages[attempt]);
        }
    }
}

} // namespace Launcher
