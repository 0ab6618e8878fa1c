#include "launcher/patch/PatchSettings.h"

#include "launcher/patch/PatchHosts.h"

namespace Launcher {

std::string builtInEndpoint(const std::string& host, int port)
{
    return "tcp -h " + host + " -p " + std::to_string(port);
}

PatchSettings PatchSettings::read(const Ice::PropertiesPtr& properties)
{
    const std::string primary = PatchHosts::primary();
    const std::string fallback = PatchHosts::fallback();
    const std::string lastResort = PatchHosts::lastResort();
    auto setting = [&properties](const char* key, const std::string& builtIn) {
        return properties->getPropertyWithDefault(key, builtIn);
    };

    PatchSettings settings;
    settings.directory = setting("IcePatch2.Directory", "");
    settings.thorough = setting("IcePatch2.Thorough", "0");
    settings.remove = setting("IcePatch2.Remove", "0");
    settings.endpoints[0] = setting("IcePatch2.Endpoints", builtInEndpoint(primary, 3724));
    settings.endpoints[1] = setting("IcePatch2.Endpoints2", builtInEndpoint(primary, 9995));
    settings.endpoints[2] = setting("IcePatch2.Endpoints3", builtInEndpoint(fallback, 3724));
    settings.endpoints[3] = setting("IcePatch2.Endpoints4", builtInEndpoint(lastResort, 3724));
    settings.prepatchEndpoints[0] = setting("IcePatch2.PrepatchEndpoints", builtInEndpoint(primary, 6112));
    settings.prepatchEndpoints[1] = setting("IcePatch2.PrepatchEndpoints2", builtInEndpoint(primary, 9996));
    settings.prepatchEndpoints[2] = setting("IcePatch2.PrepatchEndpoints3", builtInEndpoint(fallback, 6112));
    settings.prepatchEndpoints[3] = setting("IcePatch2.PrepatchEndpoints4", builtInEndpoint(lastResort, 6112));
    return settings;
}

std::string configurationFileFor(const std::string& channel)
{
    if (channel == "Internal Stable")
        return "patch_stable.conf";
    if (channel == "Internal Testing")
        return "patch_testing.conf";
    return "patch.conf";
}

} // namespace Launcher
