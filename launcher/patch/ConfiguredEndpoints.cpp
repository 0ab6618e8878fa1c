// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/patch/ConfiguredEndpoints.h"

#include "launcher/patch/IceFailure.h"
#include "launcher/patch/PatchServerProxy.h"

#include <Ice/Communicator.h>
#include <Ice/Endpoint.h>
#include <Ice/Proxy.h>

namespace Launcher {

namespace {

// Records what was refused and returns false, so that a check can report and fail in one
// statement.
bool malformed(ConfiguredEndpoints& result, const std::string& key, const std::string& value, const char* kind,
               const QString& reason)
{
    result.malformedKey = QString::fromStdString(key);
    result.malformedValue = QString::fromStdString(value);
    result.malformedKind = QString::fromLatin1(kind);
    result.malformedReason = reason;
    return false;
}

// Parses one endpoint the way a patcher's proxy will; false when Ice refuses it.
bool check(const Ice::CommunicatorPtr& communicator, const std::string& key, const std::string& value,
           ConfiguredEndpoints& result)
{
    try {
        // An endpoint alone is no proxy, so it is put behind an object identity. Parsing contacts
        // no server.
        const Ice::ObjectPrx proxy = communicator->stringToProxy("IcePatch2/server:" + value);
        // One value may hold several endpoints: "tcp -h a -p 1:ssl -h b -p 2" gives two, and the
        // second sets anySecure. The flag is only ever raised, so it gathers over all values
        // checked.
        for (const Ice::EndpointPtr& endpoint : proxy->ice_getEndpoints())
            result.anySecure = result.anySecure || endpoint->getInfo()->secure();
        return true;
    } catch (const IceUtil::Exception& error) {
        return malformed(result, key, value, "endpoint", iceFailureReason(error));
    }
}

// A replica group's name must make a proxy that names that group and nothing
// else: text that Ice would read as options or endpoints is refused.
bool checkGroup(const Ice::CommunicatorPtr& communicator, const std::string& key, const std::string& group,
                ConfiguredEndpoints& result)
{
    // An empty name means that no group is configured, which is no error.
    if (group.empty())
        return true;
    try {
        const Ice::ObjectPrx proxy = communicator->stringToProxy(replicaGroupProxy("IcePatch2", group, false));
        // If Ice took part of the text as an option or an endpoint, the adapter id would differ
        // from the text or the endpoint list would not be empty.
        if (proxy->ice_getAdapterId() == group && proxy->ice_getEndpoints().empty())
            return true;
        return malformed(result, key, group, "replica group name", QStringLiteral("Ice reads it as more than a name"));
    } catch (const IceUtil::Exception& error) {
        return malformed(result, key, group, "replica group name", iceFailureReason(error));
    }
}

} // namespace

// Checks the patch endpoints, the prepatch endpoints and then the two groups, stopping at the
// first refusal. After one, anySecure covers only what was parsed before it.
ConfiguredEndpoints checkConfiguredEndpoints(const Ice::CommunicatorPtr& communicator, const PatchSettings& settings)
{
    ConfiguredEndpoints result;
    // The two arrays run in parallel, keys[i] naming the setting that endpoints[i] came from. A
    // slot with an empty key is passed over unchecked.
    auto checkPhase = [&](const std::array<std::string, 4>& endpoints, const std::array<std::string, 4>& keys) {
        for (std::size_t i = 0; i < endpoints.size(); ++i)
            if (!keys[i].empty() && !check(communicator, keys[i], endpoints[i], result))
                return false;
        return true;
    };
    // The chain of && keeps a later failure from overwriting the first. The last result needs no
    // test, as the refusal is already recorded in result.
    if (checkPhase(settings.endpoints, settings.endpointKeys)
        && checkPhase(settings.prepatchEndpoints, settings.prepatchEndpointKeys)
        && checkGroup(communicator, "IcePatch2.ReplicaGroup", settings.replicaGroup, result))
        checkGroup(communicator, "IcePatch2.PrepatchReplicaGroup", settings.prepatchReplicaGroup, result);
    return result;
}

} // namespace Launcher
