// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/settings/PersistentSettings.h"

#include "launcher/core/StatusLog.h"
#include "launcher/settings/SettingsKey.h"

namespace Launcher {

// Writes launcher values to the persistent settings. Each function opens the store anew, sets its
// values and flushes them. A store that cannot be opened and a flush that fails end in the same
// status line, which is the only sign of failure, as nothing is returned to the caller.
void saveSettingsValues(StatusLog& status, const QString& login, const QString& server, const QString& distribution)
{
    std::optional<SettingsKey> key = SettingsKey::open();
    bool saved = false;
    if (key) {
        key->setValue(QStringLiteral("Login"), login);
        key->setValue(QStringLiteral("Server"), server);
        key->setValue(QStringLiteral("Distribution"), distribution);
        // Setting a value returns no result, so a failed write shows only here.
        saved = key->flush();
    }
    if (!saved)
        status.addLine(QStringLiteral("Warning - Saving values in registry failed"));
}

void storeLicenseAccepted(StatusLog& status, bool accepted)
{
    std::optional<SettingsKey> key = SettingsKey::open();
    bool saved = false;
    if (key) {
        key->setValue(QStringLiteral("LicenseAccepted"), accepted ? QStringLiteral("Yes") : QStringLiteral("No"));
        saved = key->flush();
    }
    if (!saved)
        status.addLine(QStringLiteral("Warning - Saving 'LicenseAccpeted' value in registry failed"));
}

} // namespace Launcher
