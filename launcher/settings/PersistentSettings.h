// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

namespace Launcher {

class WindowBridge;

// Writes "Login", "Server" and "Distribution". A failed write adds
// "Warning - Saving values in registry failed" to the status log; what was
// written before the failure stays written. The password is never stored.
void saveSettingsValues(WindowBridge& window, const QString& login, const QString& server, const QString& distribution);

// Writes "LicenseAccepted" as "Yes" or "No". It does not touch the window's
// licenseAccepted flag; callers set it where they need to.
void storeLicenseAccepted(WindowBridge& window, bool accepted);

} // namespace Launcher
