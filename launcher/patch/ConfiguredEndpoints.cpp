#include "launcher/patch/ConfiguredEndpoints.h"

#include "launcher/patch/IceFailure.h"

#include <Ice/Communicator.h>
#include <Ice/Endpoint.h>
#include <Ice/Proxy.h>

namespace Launcher {

namespace {

// Parses one endpoint the way a patcher's proxy will; false when Ice refuses it.
bool check(const Ice::CommunicatorPtr& communicator, const std::string& key, const std::string& value,
           ConfiguredEndpoints& result)
{
    try {
        const Ice::ObjectPrx proxy = communicator->stringToProxy("IcePatch2/server:" + value);
        for (const Ice::EndpointPtr& endpoint : proxy->ice_getEndpoints())
            result.anySecure = result.anySecure || endpoint->getInfo()->secure();
        return true;
    } catch (const IceUtil::Exception& error) {
        result.malformedKey = QString::fromStdString(key);
        result.malformedValue = QString::fromStdString(value);
        result.malformedReason = iceFailureReason(error);
        return false;
    }
}

} // namespace

ConfiguredEndpoints checkConfiguredEndpoints(const Ice::CommunicatorPtr& communicator, const PatchSettings& settings)
{
    ConfiguredEndpoints result;
    auto checkPhase = [&](const std::array<std::string, 4>& endpoints, const std::array<std::string, 4>& keys) {
        for (std::size_t i = 0; i < endpoints.size(); ++i)
            if (!keys[i].empty() && !check(communicator, keys[i], endpoints[i], result))
                return false;
        return true;
    };
    if (checkPhase(settings.endpoints, settings.endpointKeys))
        checkPhase(settings.prepatchEndpoints, settings.prepatchEndpointKeys);
    return result;
}

} // namespace Launcher
