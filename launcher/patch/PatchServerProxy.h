// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <Ice/Properties.h>

#include <string>

namespace Launcher {

// The patch client's proxy for the server the run's properties name at the
// moment: "<instance>/server:<endpoints>" for IcePatch2.Endpoints, or, when
// IcePatch2.ReplicaGroup is set, "<instance>/server@<group>", which the
// locator resolves to the group's replicas. A run that loads IceSSL gets
// "<instance>/server -s @ <group>": a secure proxy takes only the ssl
// endpoints of the locator's answer, so no answer can turn TLS into plain tcp.
std::string patchServerProxy(const Ice::PropertiesPtr& properties);

// The proxy of a replica group, without a run's properties.
std::string replicaGroupProxy(const std::string& instanceName, const std::string& group, bool secure);

} // namespace Launcher
