#include "launcher/core/WindowBridge.h"

namespace Launcher {

WindowBridge::~WindowBridge() = default;

} // namespace Launcher
