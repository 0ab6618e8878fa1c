#include "launcher/client/GameClient.h"

#include "launcher/fileops/ChildProcess.h"
#include "launcher/fileops/PlatformError.h"
#include "launcher/window/WindowBridge.h"

namespace Launcher {

// Placeholder until the client launch lands.
std::shared_ptr<ChildProcess> startGameClient(const QString&, const QString&, const QString&)
{
    throw PlatformError(QStringLiteral("ProcessError"), QStringLiteral("not available yet"), QStringLiteral("startGameClient"));
}

void waitThread(WindowBridge& window, ChildProcess&)
{
    window.EnableStartButton();
}

QString exitSummaryLine(int) { return {}; }
std::optional<QString> exitCodeLine(int) { return std::nullopt; }

} // namespace Launcher
