// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/patch/BuiltInServers.h"

#include "launcher/patch/PatchCaCertificate.h"

namespace Launcher {

std::string BuiltInServers::endpoint(const std::string& host, int port) const
{
    return (secure() ? "ssl -h " : "tcp -h ") + host + " -p " + std::to_string(port);
}

const BuiltInServers& BuiltInServers::ofThisBuild()
{
    // Built once, on the first call, and kept until the process exits, so callers may hold the
    // reference.
    static const BuiltInServers servers{TAVREN_PRIMARY_PATCH_HOST, TAVREN_FALLBACK_PATCH_HOST,
                                        TAVREN_LAST_RESORT_PATCH_HOST, embeddedCaCertificate()};
    return servers;
}

} // namespace Launcher
