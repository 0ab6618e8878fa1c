/*
 * Gives the WindowBridge destructor its one definition, outside the header.
 */
#include "launcher/window/WindowBridge.h"

namespace Launcher {

WindowBridge::~WindowBridge() = default;

} // namespace Launcher
