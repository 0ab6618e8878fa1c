#pragma once

#include <QString>

#include <array>
#include <string>

namespace Launcher {

class WindowBridge;
struct PatchRunState;

// The status lines before attempts 2, 3 and 4 of a fallback chain.
using FallbackMessages = std::array<QString, 3>;
const FallbackMessages& prepatchFallbackMessages();
const FallbackMessages& patchFallbackMessages();

// Constructs a patcher bound to the run's current IcePatch2.* properties. The
// construction contacts the server, so an unreachable one raises an Ice error.
void constructPatcher(PatchRunState& state);

// Binds the run's patcher to the first of the four endpoints that answers.
// An empty endpoint after a failed attempt ends the chain without a patcher;
// the error of a failed fourth attempt goes on to the caller. Afterwards
// IcePatch2.Endpoints holds the endpoint of the last attempt made.
void connectToFirstAnswering(WindowBridge& window, PatchRunState& state, const std::array<std::string, 4>& endpoints,
                             const FallbackMessages& messages);

} // namespace Launcher
