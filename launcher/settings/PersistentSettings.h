// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

namespace Launcher {

class StatusLog;

// Writes "Login", "Server" and "Distribution". A failed write adds
// "Warning - Saving values in registry failed" to the status log; what was
// written before the failure stays written. The password is never stored.
void saveSettingsValues(StatusLog& status, const QString& login, const QString& server, const QString& distribution);

// Writes "LicenseAccepted" as "Yes" or "No". It does not touch the window's
// licenseAccepted flag; callers set it where they need to.
void storeLicenseAccepted(StatusLog& status, bool accepted);

} // namespace Launcher
