// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace Launcher {

class ChildProcess;
class WindowBridge;

// Whether the game client has to be started through Wine: it is a Windows
// program, and this platform does not run those itself.
bool clientNeedsWine();

// The client watcher of a client that runs through Wine. On the first start it
// prepares the launcher's own Wine prefix (a minute or so, with a status line
// while it is made); then it starts `wine Binary/GameClient.exe <login>
// <server> <password>` in the client's directory, hands the process to
// `started`, and watches it as waitThread() does. A start that fails is
// reported, and the buttons come back. Ends quietly once the window has closed.
void wineWaitThread(WindowBridge& window, const QString& login, const QString& server, const QString& password,
                    const std::function<void(const std::shared_ptr<ChildProcess>&)>& started);

// The launcher's Wine prefix: "Norvane/Tavren/wine" in the user's data folder
// ($XDG_DATA_HOME, ~/.local/share by default).
QString winePrefix();

} // namespace Launcher
