// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/installation/FileError.h"

#include <system_error>

namespace Launcher {

// Builds the launcher's file errors, turning an error number into its system text before handing
// over to the overload that words the message.
PlatformError fileError(const QString& action, const QString& path, int errorNumber, const QString& where)
{
    // generic_category().message() is the thread-safe form of strerror.
    return fileError(action, path, QString::fromStdString(std::generic_category().message(errorNumber)), where);
}

PlatformError fileError(const QString& action, const QString& path, const QString& reason, const QString& where)
{
    // All three values go in through one arg call, so a path containing %1 is not substituted
    // again.
    return PlatformError(QStringLiteral("FileError"),
                         QStringLiteral("Could not %1 file '%2': %3").arg(action, path, reason), where);
}

} // namespace Launcher
