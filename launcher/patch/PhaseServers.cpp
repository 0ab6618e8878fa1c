// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/patch/PhaseServers.h"

#include "launcher/patch/IceFailure.h"
#include "launcher/patch/PatchRunState.h"

#include <Ice/Communicator.h>
#include <Ice/Locator.h>

#include <ostream>

namespace Launcher {

RegistryNotResponding::RegistryNotResponding(const char* file, int line, const QString& text)
    : IceUtil::Exception(file, line), _text(text.toStdString())
{}

RegistryNotResponding::~RegistryNotResponding() throw() = default;

std::string RegistryNotResponding::ice_id() const
{
    return "::Launcher::RegistryNotResponding";
}

void RegistryNotResponding::ice_print(std::ostream& out) const
{
    out << _text;
}

RegistryNotResponding* RegistryNotResponding::ice_clone() const
{
    return new RegistryNotResponding(*this);
}

void RegistryNotResponding::ice_throw() const
{
    throw *this;
}

namespace {

// Asked before the patcher is made, the locator tells a registry that is down
// from replicas that are: both would otherwise end the construction with the
// same kind of Ice error. The wait is bounded by the locator's invocation
// timeout, which the configuration sets.
void checkLocatorAnswers(const PatchRunState& state, const FallbackMessages& messages)
{
    const Ice::LocatorPrx locator = state.communicator->getDefaultLocator();
    QString registry = messages.server;
    registry[0] = registry[0].toUpper();
    if (!locator)
        throw RegistryNotResponding(__FILE__, __LINE__, registry + QStringLiteral(" registry is not configured"));
    try {
        locator->ice_ping();
    } catch (const IceUtil::Exception& error) {
        throw RegistryNotResponding(__FILE__, __LINE__,
                                    registry + QStringLiteral(" registry not responding: ") + iceFailureReason(error));
    }
}

} // namespace

void connectToPhaseServers(WindowBridge& window, PatchRunState& state, const std::array<std::string, 4>& endpoints,
                           const std::string& replicaGroup, const FallbackMessages& messages)
{
    if (replicaGroup.empty()) {
        state.properties->setProperty("IcePatch2.ReplicaGroup", "");
        connectToFirstAnswering(window, state, endpoints, messages);
        return;
    }
    checkLocatorAnswers(state, messages);
    state.properties->setProperty("IcePatch2.Endpoints", "");
    state.properties->setProperty("IcePatch2.ReplicaGroup", replicaGroup);
    constructPatcher(state);
}

} // namespace Launcher
