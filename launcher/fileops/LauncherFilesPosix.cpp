// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/fileops/LauncherFiles.h"

namespace Launcher {

namespace {

// "_new" and "_old" follow the whole name: the dynamic loader looks a library
// up by its exact soname ("libIce.so.37"), which "libIce.so.37_new" never is.
LauncherFile swapped(const char* name, bool engineLibrary)
{
    const QString inUse = QString::fromLatin1(name);
    return {inUse + QStringLiteral("_new"), inUse, inUse + QStringLiteral("_old"), engineLibrary};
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

// What the Linux bundle ships beside the program: the patch module with Ice,
// and Qt with the libraries and plugins a desktop of another distribution may
// not have. The bundle's test holds this list and the bundle to each other.
const std::vector<LauncherFile>& launcherFiles()
{
    static const std::vector<LauncherFile> files = {
        swapped("Launcher", false),
        swapped("libTavrenPatch.so", true),
        swapped("libIce.so.37", true),
        swapped("libIcePatch2.so.37", true),
        swapped("libIceSSL.so.37", true),
        swapped("libQt6Core.so.6", false),
        swapped("libQt6Gui.so.6", false),
        swapped("libQt6Widgets.so.6", false),
        swapped("libQt6DBus.so.6", false),
        swapped("libQt6XcbQpa.so.6", false),
        swapped("libb2.so.1", false),
        swapped("libbz2.so.1.0", false),
        swapped("libdouble-conversion.so.3", false),
        swapped("libgomp.so.1", false),
        // ICU's soname names its release; no other distribution has this one.
        swapped("libicudata.so.72", false),
        swapped("libicui18n.so.72", false),
        swapped("libicuuc.so.72", false),
        swapped("libjpeg.so.62", false),
        swapped("libmd4c.so.0", false),
        swapped("libpcre2-16.so.0", false),
        swapped("libxcb-icccm.so.4", false),
        swapped("libxcb-image.so.0", false),
        swapped("libxcb-keysyms.so.1", false),
        swapped("libxcb-render-util.so.0", false),
        swapped("libxcb-shape.so.0", false),
        swapped("libxcb-util.so.1", false),
        swappedPlugin("imageformats", "libqico.so"),
        swappedPlugin("imageformats", "libqjpeg.so"),
        swappedPlugin("platforminputcontexts", "libcomposeplatforminputcontextplugin.so"),
        swappedPlugin("platforminputcontexts", "libibusplatforminputcontextplugin.so"),
        swappedPlugin("platforms", "libqoffscreen.so"),
        swappedPlugin("platforms", "libqxcb.so"),
    };
    return files;
}

QString deliveredLauncher()
{
    return QStringLiteral("Launcher_new");
}

} // namespace Launcher
