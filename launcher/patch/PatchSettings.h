// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/patch/BuiltInServers.h"

#include <Ice/Properties.h>

#include <array>
#include <string>

namespace Launcher {

// The thirteen settings of one patch run, read from the channel's configuration
// file and the command line, with built-in defaults.
//
// The endpoints of a phase come either all from the configuration or all from
// the built-in servers: a configuration that names any endpoint of a phase gets
// exactly the endpoints it names, in the order of their keys, and no built-in
// one besides. A configured server can therefore never be passed over for a
// built-in one the configuration did not ask for.
//
// A phase may instead name a replica group, which the locator
// (Ice.Default.Locator) resolves to its servers; such a phase has no
// endpoints, built-in ones included. A configuration that names both for one
// phase is refused before the run contacts anyone.
struct PatchSettings {
    std::string directory;
    std::string thorough;
    std::string remove;
    // The servers to try in order; empty after the last one.
    std::array<std::string, 4> endpoints;
    std::array<std::string, 4> prepatchEndpoints;
    // The key that named each endpoint; empty for a built-in one.
    std::array<std::string, 4> endpointKeys;
    std::array<std::string, 4> prepatchEndpointKeys;
    // The replica group of each phase; empty when it is reached by endpoints.
    std::string replicaGroup;
    std::string prepatchReplicaGroup;

    // Reads the settings in their fixed order.
    static PatchSettings read(const Ice::PropertiesPtr& properties,
                              const BuiltInServers& builtIn = BuiltInServers::ofThisBuild());

    bool patchEndpointsBuiltIn() const { return endpointKeys[0].empty() && !endpoints[0].empty(); }
    bool prepatchEndpointsBuiltIn() const { return prepatchEndpointKeys[0].empty() && !prepatchEndpoints[0].empty(); }
    bool hasPrepatchServers() const { return !prepatchEndpoints[0].empty() || !prepatchReplicaGroup.empty(); }
};

// Whether the key is one of the thirteen the settings are read from.
bool isPatchSettingKey(const std::string& key);

// The configuration file of a patch channel, relative to the installation root.
std::string configurationFileFor(const std::string& channel);

} // namespace Launcher
