// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/fileops/LauncherFiles.h"

namespace Launcher {

namespace {

// "_new" and "_old" go before the extension, as the Windows installation has
// always named them: Windows loads a library by its whole name, and
// "ice37_new.dll" is not "ice37.dll".
LauncherFile swapped(const char* name, bool engineLibrary)
{
    const QString inUse = QString::fromLatin1(name);
    const qsizetype dot = inUse.lastIndexOf(QLatin1Char('.'));
    const QString stem = inUse.left(dot);
    const QString extension = inUse.mid(dot);
    return {stem + QStringLiteral("_new") + extension, inUse, stem + QStringLiteral("_old") + extension, engineLibrary};
}

// Qt reads every file in a plugin folder and may take any plugin it finds
// there, whatever the file's name: a plugin's next version and its displaced
// copy wait in folders of their own beside it ("plugins/platforms_new").
LauncherFile swappedPlugin(const char* kind, const char* name)
{
    const QString folder = QStringLiteral("plugins/") + QString::fromLatin1(kind);
    const QString file = QLatin1Char('/') + QString::fromLatin1(name);
    return {folder + QStringLiteral("_new") + file, folder + file, folder + QStringLiteral("_old") + file, false};
}

} // namespace

// What the Windows bundle ships beside the program (packaging/windows): the
// patch module with Ice (its DLLs carry Ice's version, 37, in their names,
// and Ice loads icessl37.dll by that name), Qt, OpenSSL's crypto library and
// the MinGW runtime.
const std::vector<LauncherFile>& launcherFiles()
{
    static const std::vector<LauncherFile> files = {
        swapped("Launcher.exe", false),
        swapped("TavrenPatch.dll", true),
        swapped("ice37.dll", true),
        swapped("icepatch2_37.dll", true),
        swapped("icessl37.dll", true),
        swapped("libcrypto-3-x64.dll", false),
        swapped("Qt6Core.dll", false),
        swapped("Qt6Gui.dll", false),
        swapped("Qt6Widgets.dll", false),
        swapped("libstdc++-6.dll", false),
        swapped("libgcc_s_seh-1.dll", false),
        swapped("libwinpthread-1.dll", false),
        swappedPlugin("imageformats", "qico.dll"),
        swappedPlugin("imageformats", "qjpeg.dll"),
        swappedPlugin("platforms", "qoffscreen.dll"),
        swappedPlugin("platforms", "qwindows.dll"),
        swappedPlugin("styles", "qwindowsvistastyle.dll"),
    };
    return files;
}

QString deliveredLauncher()
{
    return QStringLiteral("Launcher_new.exe");
}

} // namespace Launcher
