// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/fileops/LauncherFiles.h"

namespace Launcher {

// The names the Windows installation has always used: "_new" and "_old" go
// before the extension.
const std::vector<LauncherFile>& launcherFiles()
{
    static const std::vector<LauncherFile> files = {
        {QStringLiteral("Launcher_new.exe"), QStringLiteral("Launcher.exe"), QStringLiteral("Launcher_old.exe"), false},
        {QStringLiteral("ice30_new.dll"), QStringLiteral("ice30.dll"), QStringLiteral("ice30_old.dll"), true},
        {QStringLiteral("icepatch230_new.dll"), QStringLiteral("icepatch230.dll"),
         QStringLiteral("icepatch230_old.dll"), true},
        {QStringLiteral("iceutil30_new.dll"), QStringLiteral("iceutil30.dll"), QStringLiteral("iceutil30_old.dll"),
         true},
        {QStringLiteral("bzip2_new.dll"), QStringLiteral("bzip2.dll"), QStringLiteral("bzip2_old.dll"), false},
        {QStringLiteral("libeay32_new.dll"), QStringLiteral("libeay32.dll"), QStringLiteral("libeay32_old.dll"), false},
        {QStringLiteral("mfc71_new.dll"), QStringLiteral("mfc71.dll"), QStringLiteral("mfc71_old.dll"), false},
        {QStringLiteral("mfc71u_new.dll"), QStringLiteral("mfc71u.dll"), QStringLiteral("mfc71u_old.dll"), false},
        {QStringLiteral("msvcp71_new.dll"), QStringLiteral("msvcp71.dll"), QStringLiteral("msvcp71_old.dll"), false},
        {QStringLiteral("msvcr71_new.dll"), QStringLiteral("msvcr71.dll"), QStringLiteral("msvcr71_old.dll"), false},
    };
    return files;
}

QString deliveredLauncher()
{
    return QStringLiteral("Launcher_new.exe");
}

} // namespace Launcher
