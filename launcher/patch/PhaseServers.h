// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/patch/ServerFallback.h"

#include <IceUtil/Exception.h>

#include <QString>

#include <array>
#include <string>

namespace Launcher {

class WindowBridge;
struct PatchRunState;

// The locator that resolves a replica group did not answer. It prints as the
// status line that says so, in place of Ice's own text.
class RegistryNotResponding : public IceUtil::Exception {
public:
    RegistryNotResponding(const char* file, int line, const QString& text);
    ~RegistryNotResponding() throw() override;

    std::string ice_id() const override;
    void ice_print(std::ostream& out) const override;
    RegistryNotResponding* ice_clone() const override;
    void ice_throw() const override;

private:
    std::string _text;
};

// Binds the run's patcher to the servers of one phase: through the locator to
// its replica group when it has one, else to the first of its endpoints that
// answers. A replica group has no fallback chain: the locator hands out the
// group's other replicas when one is lost. A locator that does not answer
// raises RegistryNotResponding; any other failure goes on as Ice raised it.
void connectToPhaseServers(WindowBridge& window, PatchRunState& state, const std::array<std::string, 4>& endpoints,
                           const std::string& replicaGroup, const FallbackMessages& messages);

} // namespace Launcher
