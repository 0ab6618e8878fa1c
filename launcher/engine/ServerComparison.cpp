// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/engine/ServerComparison.h"

#include <algorithm>
#include <iterator>

namespace Launcher {

// Splits the difference between two sorted lists into removals, downloads and flag changes by set
// differences, and appends them to changes, so one object can gather several partitions. The flag
// is the last sort key, so entryLess order also suits the comparison without flags.
void comparePartition(const FileList& local, const FileList& server, PartitionChanges& changes)
{
    std::set_difference(local.begin(), local.end(), server.begin(), server.end(), std::back_inserter(changes.remove),
                        entryLessWithoutFlags);
    FileList changed;
    std::set_difference(server.begin(), server.end(), local.begin(), local.end(), std::back_inserter(changed),
                        entryLess);
    FileList contents;
    std::set_difference(server.begin(), server.end(), local.begin(), local.end(), std::back_inserter(contents),
                        entryLessWithoutFlags);
    // An entry that differs only in its flag is in changed but not in contents, so it lands here
    // and is not downloaded again.
    std::set_difference(changed.begin(), changed.end(), contents.begin(), contents.end(),
                        std::back_inserter(changes.flags), entryLess);
    changes.update.insert(changes.update.end(), contents.begin(), contents.end());
}

} // namespace Launcher
