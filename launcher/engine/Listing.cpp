// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/engine/Listing.h"

#include "launcher/engine/EntryCheck.h"

#include <stdexcept>

namespace Launcher {

// Asks for the differing partitions all at once, then takes the replies strictly in partition
// order, so a slow early reply holds back the later ones. Each reply goes through the same path:
// it is counted, its entries are checked, it is sorted, then handed to progress. A bad entry or
// too many of them ends the call with an exception, after earlier partitions have already been
// passed on.
bool fetchPartitions(const IcePatch2::FileServerPrx& server, const std::array<bool, 256>& differs,
                     const std::function<bool(std::size_t partition, FileList& entries)>& progress)
{
    // Replies wait in Ice until they are read: the listing is bounded by the
    // message size limit per partition and by the entry count overall.
    std::array<Ice::AsyncResultPtr, 256> replies;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        if (differs[i])
            replies[i] = server->begin_getLargeFileInfoSeq(static_cast<Ice::Int>(i));
    }
    std::size_t total = 0;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        FileList entries;
        if (replies[i]) {
            entries = server->end_getLargeFileInfoSeq(replies[i]);
            // Gives up this handle on the result, so the reply need not stay in memory until the
            // loop ends.
            replies[i] = nullptr;
            total += entries.size();
            // Counted before sortUnique, so repeated entries use up the limit too.
            if (total > mostListEntries)
                throw std::runtime_error("The patch server's list has more than " + std::to_string(mostListEntries)
                                         + " entries.");
            for (const FileEntry& entry : entries) {
                const std::string problem = entryProblem(entry);
                if (!problem.empty())
                    throw std::runtime_error("The patch server lists an unsafe entry `" + printablePath(entry.path)
                                             + "': " + problem + ".");
                if (entry.checksum[0] != i)
                    throw std::runtime_error("The patch server's list has an entry `" + printablePath(entry.path)
                                             + "' in the wrong partition.");
            }
            sortUnique(entries);
        }
        // A partition that was not asked for arrives here with an empty list: with only 3 and 7
        // differing, progress is still called for the other 254.
        if (!progress(i, entries))
            return false;
    }
    return true;
}

} // namespace Launcher
