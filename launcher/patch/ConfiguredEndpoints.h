// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/patch/PatchSettings.h"

#include <Ice/CommunicatorF.h>

#include <QString>

namespace Launcher {

// The endpoints and replica groups a configuration names, parsed by the run's
// communicator before any of them is contacted.
struct ConfiguredEndpoints {
    // The first one Ice cannot parse: its key, its value, what it should be
    // ("endpoint" or "replica group name") and Ice's reason.
    QString malformedKey;
    QString malformedKind;
    QString malformedValue;
    QString malformedReason;
    // Whether any of them is secured by TLS.
    bool anySecure = false;

    bool wellFormed() const { return malformedKey.isEmpty(); }
};

ConfiguredEndpoints checkConfiguredEndpoints(const Ice::CommunicatorPtr& communicator, const PatchSettings& settings);

} // namespace Launcher
