// SPDX-License-Identifier: GPL-2.0-only
#pragma once

namespace Launcher {

class WindowBridge;

// Reports the failure being handled (call it inside a catch block) as status
// lines, by the first matching kind: an Ice error, a std::string, a text, an
// integer, a platform error with its inner errors, a std::exception, anything
// else. WindowClosed is not a failure: it is raised again.
void reportRunFailure(WindowBridge& window);

} // namespace Launcher
