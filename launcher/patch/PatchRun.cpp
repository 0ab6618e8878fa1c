#include "launcher/patch/PatchRun.h"

#include "launcher/window/WindowBridge.h"

namespace Launcher {

// Placeholder until the update run lands: the run reports and hands the window back.
void patchThread(WindowBridge& window, const std::vector<std::string>&, int)
{
    try {
        window.AddStatusText(QStringLiteral("Warning: patch.conf not found - using built in defaults"));
        window.EnableStartButton();
    } catch (const WindowClosed&) {
    }
}

} // namespace Launcher
