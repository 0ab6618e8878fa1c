// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/engine/FileList.h"

#include <IcePatch2/FileServer.h>

#include <array>
#include <functional>

namespace Launcher {

// The most entries a server's list may have: more is a hostile or broken
// server, and would only exhaust memory.
constexpr std::size_t mostListEntries = 2000000;

// The server's entries of the partitions whose checksums differ from the
// installation's, all asked for at once (one round trip for the lot instead
// of one per partition). `progress` is called for every partition in order,
// fetched or not, once its entries are in; false stops the listing, which
// then returns false. Each reply is sorted, checked to belong to its
// partition, and counted against mostListEntries.
bool fetchPartitions(const IcePatch2::FileServerPrx& server, const std::array<bool, 256>& differs,
                     const std::function<bool(std::size_t partition, FileList& entries)>& progress);

} // namespace Launcher
