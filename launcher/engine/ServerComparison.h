// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/engine/FileList.h"

namespace Launcher {

// What one partition's difference between the installation and the server
// asks for, as the stock client computes it: entries to remove (local ones the
// server no longer has, the executable flag aside), entries to fetch (server
// ones the installation lacks, the flag aside), and entries whose flag alone
// changed.
struct PartitionChanges {
    FileList remove;
    FileList update;
    FileList flags;
};

// Both lists sorted (entryLess).
void comparePartition(const FileList& local, const FileList& server, PartitionChanges& changes);

} // namespace Launcher
