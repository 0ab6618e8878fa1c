// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/patch/PatchSettings.h"

#include <algorithm>

namespace Launcher {

namespace {

// The order of the keys is the order in which the servers are listed.
const std::array<const char*, 4> patchKeys{"IcePatch2.Endpoints", "IcePatch2.Endpoints2", "IcePatch2.Endpoints3",
                                           "IcePatch2.Endpoints4"};
const std::array<const char*, 4> prepatchKeys{"IcePatch2.PrepatchEndpoints", "IcePatch2.PrepatchEndpoints2",
                                              "IcePatch2.PrepatchEndpoints3", "IcePatch2.PrepatchEndpoints4"};
const char* const patchGroupKey = "IcePatch2.ReplicaGroup";
const char* const prepatchGroupKey = "IcePatch2.PrepatchReplicaGroup";

// The servers of one phase: the endpoints the configuration names, in key
// order, and its replica group; the built-in endpoints when it names neither.
// Ice drops a key set to an empty value, so an empty key is one the
// configuration left out.
void readPhase(const Ice::PropertiesPtr& properties, const std::array<const char*, 4>& keys, const char* groupKey,
               const std::array<std::string, 4>& builtIn, std::array<std::string, 4>& endpoints,
               std::array<std::string, 4>& endpointKeys, std::string& group)
{
    group = properties->getProperty(groupKey);
    std::size_t named = 0;
    for (const char* key : keys) {
        const std::string value = properties->getProperty(key);
        // Skipping without advancing closes gaps: with only Endpoints2 and Endpoints4 set, they
        // land in slots 0 and 1, and slots 2 and 3 stay empty. Slot 0 is therefore empty only when
        // no key was set.
        if (value.empty())
            continue;
        endpoints[named] = value;
        endpointKeys[named] = key;
        ++named;
    }
    // endpointKeys stays empty here, which is how patchEndpointsBuiltIn and
    // prepatchEndpointsBuiltIn tell these servers from configured ones. With a group alone, the
    // endpoints stay empty as well.
    if (named == 0 && group.empty())
        endpoints = builtIn;
}

} // namespace

PatchSettings PatchSettings::read(const Ice::PropertiesPtr& properties, const BuiltInServers& builtIn)
{
    PatchSettings settings;
    settings.directory = properties->getPropertyWithDefault("IcePatch2.Directory", "");
    settings.thorough = properties->getPropertyWithDefault("IcePatch2.Thorough", "0");
    settings.remove = properties->getPropertyWithDefault("IcePatch2.Remove", "0");
    // The primary host fills the first two slots, on different ports, before the other hosts get
    // their turn. The prepatch phase below follows the same pattern with ports of its own.
    readPhase(properties, patchKeys, patchGroupKey,
              {builtIn.endpoint(builtIn.primary, 3724), builtIn.endpoint(builtIn.primary, 9995),
               builtIn.endpoint(builtIn.fallback, 3724), builtIn.endpoint(builtIn.lastResort, 3724)},
              settings.endpoints, settings.endpointKeys, settings.replicaGroup);
    readPhase(properties, prepatchKeys, prepatchGroupKey,
              {builtIn.endpoint(builtIn.primary, 6112), builtIn.endpoint(builtIn.primary, 9996),
               builtIn.endpoint(builtIn.fallback, 6112), builtIn.endpoint(builtIn.lastResort, 6112)},
              settings.prepatchEndpoints, settings.prepatchEndpointKeys, settings.prepatchReplicaGroup);
    return settings;
}

// Compares whole names, case included. The list is kept by hand beside PatchSettings::read: a key
// read there but not added here would not count as a setting.
bool isPatchSettingKey(const std::string& key)
{
    static const char* const others[] = {"IcePatch2.Directory", "IcePatch2.Thorough", "IcePatch2.Remove", patchGroupKey,
                                         prepatchGroupKey};
    // key is a std::string, so == compares the characters and not the pointers.
    auto is = [&key](const char* known) { return key == known; };
    return std::any_of(patchKeys.begin(), patchKeys.end(), is)
        || std::any_of(prepatchKeys.begin(), prepatchKeys.end(), is)
        || std::any_of(std::begin(others), std::end(others), is);
}

// Any name other than the two tested, an empty one or one in different case included, gets
// patch.conf; "Public Release" arrives there the same way.
std::string configurationFileFor(const std::string& channel)
{
    if (channel == "Internal Stable")
        return "patch_stable.conf";
    if (channel == "Internal Testing")
        return "patch_testing.conf";
    return "patch.conf";
}

} // namespace Launcher
