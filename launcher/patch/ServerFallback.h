// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <IceUtil/Exception.h>

#include <QString>

#include <array>
#include <string>

namespace Launcher {

class WindowBridge;
struct PatchRunState;

// The status lines of a fallback chain: before attempts 2, 3 and 4 when the
// server before did not answer, and the name of its servers for a refused
// certificate ("Error: the patch server's certificate was refused: …").
struct FallbackMessages {
    std::array<QString, 3> notResponding;
    QString server;

    // The line before attempt `attempt` + 2 after a failed attempt.
    QString afterFailure(std::size_t attempt, const IceUtil::Exception& error) const;
};
const FallbackMessages& prepatchFallbackMessages();
const FallbackMessages& patchFallbackMessages();

// Constructs a patcher bound to the run's current IcePatch2.* properties. The
// construction contacts the server, so an unreachable one raises an Ice error.
void constructPatcher(PatchRunState& state);

// Binds the run's patcher to the first of the endpoints that answers, trying
// them in order up to the first empty one. The error of the last attempt goes
// on to the caller. Afterwards IcePatch2.Endpoints holds the endpoint of the
// last attempt made.
void connectToFirstAnswering(WindowBridge& window, PatchRunState& state, const std::array<std::string, 4>& endpoints,
                             const FallbackMessages& messages);

} // namespace Launcher
