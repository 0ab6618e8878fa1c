// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/engine/FileList.h"

#include <functional>
#include <string>
#include <vector>

namespace Launcher {

class InstallRoot;

// A thorough scan: every directory and file below the root with its checksum,
// as icepatch2calc lists them, except that no link is followed: a symbolic
// link is listed as a file whose checksum no server entry has, so the update
// removes or replaces it as an entry of its own. The patch client's own files,
// compressed copies and temporary files of interrupted runs are left out, and
// the orphans among them removed (temporary files are left to
// removeLeftoverParts). `progress` is called with each regular
// file's path before it is hashed; false stops the scan, which then returns
// false.
bool scanInstallation(const InstallRoot& root, const std::function<bool(const std::string&)>& progress, FileList& list);

// Removes what interrupted runs left: temporary files beside their targets in
// the directories of the list, except those kept to be resumed. Returns the
// paths of the records of those.
std::vector<std::string> removeLeftoverParts(const InstallRoot& root, const FileList& list);

} // namespace Launcher
