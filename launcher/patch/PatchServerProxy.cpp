// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/patch/PatchServerProxy.h"

namespace Launcher {

std::string replicaGroupProxy(const std::string& instanceName, const std::string& group, bool secure)
{
    return secure ? instanceName + "/server -s @ " + group : instanceName + "/server@" + group;
}

std::string patchServerProxy(const Ice::PropertiesPtr& properties)
{
    const std::string instanceName = properties->getPropertyWithDefault("IcePatch2.InstanceName", "IcePatch2");
    const std::string group = properties->getProperty("IcePatch2.ReplicaGroup");
    // A group wins over endpoints: when both are set, IcePatch2.Endpoints is not read.
    if (group.empty())
        return instanceName + "/server:" + properties->getProperty("IcePatch2.Endpoints");
    // Any non-empty plugin entry makes the proxy secure, whatever its value. Group "G" under the
    // default instance name then gives "IcePatch2/server -s @ G".
    return replicaGroupProxy(instanceName, group, !properties->getProperty("Ice.Plugin.IceSSL").empty());
}

} // namespace Launcher
