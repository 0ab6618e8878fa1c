// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/patch/KeptFiles.h"

#include "launcher/engine/SummaryFile.h"
#include "launcher/fileops/LauncherFiles.h"
#include "launcher/patch/PatchSettings.h"

namespace Launcher {

namespace {

// Adds the path and each folder above it, cutting at every '/': "a/b/c" puts in "a/b/c", "a" and
// "a/b". The set absorbs folders shared by several paths. Only '/' separates.
void keepWithFolders(std::set<std::string>& kept, const std::string& path)
{
    kept.insert(path);
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        kept.insert(path.substr(0, slash));
}

} // namespace

std::set<std::string> keptFromRemoval()
{
    std::set<std::string> kept;
    for (const LauncherFile& file : launcherFiles()) {
        keepWithFolders(kept, file.inUse.toStdString());
        keepWithFolders(kept, file.replacement.toStdString());
        keepWithFolders(kept, file.backup.toStdString());
    }
    // Matched as exact text by configurationFileFor, so a channel added there needs its name here
    // too, or its file is not kept.
    for (const char* channel : {"Public Release", "Internal Stable", "Internal Testing"})
        kept.insert(configurationFileFor(channel));
    kept.insert(verificationMarkerFileName);
    return kept;
}

} // namespace Launcher
