// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/engine/FileList.h"

#include <string>

namespace Launcher {

// The longest path and path component an entry may have.
constexpr std::size_t longestEntryPath = 1024;
constexpr std::size_t longestEntryComponent = 255;

// What is wrong with an entry's path alone, or empty when it is one the
// installation may hold: relative, '/'-separated, no empty, "." or ".."
// component (the root entry "." aside), no backslash or control byte, none of
// the files the patch client keeps for itself, no suffix the client ignores.
std::string pathProblem(const std::string& path);

// What is wrong with one entry of a list: its path, or a checksum that is not
// 20 bytes.
std::string entryProblem(const FileEntry& entry);

// Checks a whole (sorted) list: every entry, no path listed twice, and every
// entry's parent a directory of the same list. Throws std::runtime_error
// naming the first bad entry (made printable) and what is wrong with it.
void checkFileList(const FileList& list, const std::string& source);

// The path with every byte that is not printable ASCII shown as \xNN, for
// messages.
std::string printablePath(const std::string& path);

} // namespace Launcher
