// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/process/ChildProcessErrors.h"

#include <QDir>

namespace Launcher {

// A missing program and a missing directory give the same reason, so the
// directory is named too.
PlatformError startError(const QString& program, const QString& workingDirectory, const QString& reason)
{
    QString message = QStringLiteral("Cannot start '%1'").arg(program);
    if (!workingDirectory.isEmpty())
        message += QStringLiteral(" in '%1'").arg(QDir::toNativeSeparators(workingDirectory));
    return PlatformError(QStringLiteral("ProcessError"), message + QStringLiteral(": ") + reason,
                         QStringLiteral("ChildProcess::start"));
}

PlatformError processError(const QString& what, const QString& program, const QString& reason, const char* where)
{
    return PlatformError(QStringLiteral("ProcessError"),
                         QStringLiteral("Cannot %1 '%2': %3").arg(what, program, reason), QString::fromLatin1(where));
}

} // namespace Launcher
