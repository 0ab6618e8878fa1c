// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/engine/FileList.h"

#include <functional>
#include <string>

namespace Launcher {

class InstallRoot;

// A thorough scan: every directory and file below the root with its checksum,
// as icepatch2calc lists them, except that no link is followed: a symbolic
// link is listed as a file whose checksum no server entry has, so the update
// removes or replaces it as an entry of its own. The patch client's own files,
// compressed copies and temporary files of interrupted runs are left out, and
// the orphans among them removed. `progress` is called with each regular
// file's path before it is hashed; false stops the scan, which then returns
// false.
bool scanInstallation(const InstallRoot& root, const std::function<bool(const std::string&)>& progress, FileList& list);

// Removes what interrupted runs left: temporary files beside their targets in
// the directories of the list.
void removeLeftoverParts(const InstallRoot& root, const FileList& list);

} // namespace Launcher
