// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/fileops/InstalledFileCheck.h"

#include <QString>

#include <memory>
#include <optional>

namespace Launcher {

class ChildProcess;
class WindowBridge;

// "Binary/GameClient.exe", relative to the client's directory.
QString gameClientProgram();
// The absolute form of "Code/Gameclient/win32/GameClient" under the current
// directory.
QString gameClientDirectory();

// Starts "Binary/GameClient.exe" in the absolute form of
// "Code/Gameclient/win32/GameClient" under the current directory, with login,
// server and password as three arguments, unaltered. Throws PlatformError when
// the client cannot be started, or when the check says the program is not
// the release's (then it is not started at all).
std::shared_ptr<ChildProcess> startGameClient(const QString& login, const QString& server, const QString& password,
                                              const InstalledFileCheck& check);

// Throws PlatformError ("ReleaseError") when the check says the client
// program is not the release's; checks nothing without a check.
void checkGameClient(const InstalledFileCheck& check);

// The client watcher: waits for the client, reports how it ended and enables
// both buttons again. A client killed by a signal is reported with the negated
// signal number as its exit code. Ends quietly once the window has closed.
void waitThread(WindowBridge& window, ChildProcess& client);

// "Gameclient exited normally (errorcode: %d)" or
// "Error: Gameclient exited with errorcode: %d (0x%X)".
QString exitSummaryLine(int exitCode);

// The exit-code table's line for the code; nothing for 0.
std::optional<QString> exitCodeLine(int exitCode);

} // namespace Launcher
