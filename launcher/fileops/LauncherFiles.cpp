// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/fileops/LauncherFiles.h"

#include <QStringList>

namespace Launcher {

// Joins the replacement names of the entries marked engineLibrary, keeping the order of
// launcherFiles().
QString engineLibraryReplacements()
{
    QStringList names;
    for (const LauncherFile& file : launcherFiles())
        if (file.engineLibrary)
            names << file.replacement;
    // No names give an empty text and one stands alone, so takeLast() below never meets an empty
    // list.
    if (names.size() < 2)
        return names.join(QString());
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

} // namespace Launcher
