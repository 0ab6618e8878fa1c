// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <string>

namespace Launcher {

// The deployment's built-in patch servers, chosen when the launcher is built: the
// three hosts and, when the build embeds the deployment's CA certificate, that
// certificate. With it the built-in endpoints use TLS; without it they are plain
// tcp. A build nobody configured names loopback addresses only.
struct BuiltInServers {
    std::string primary;
    std::string fallback;
    std::string lastResort;
    std::string caCertificate; // PEM text; empty for plain tcp

    bool secure() const { return !caCertificate.empty(); }
    // "ssl -h <host> -p <port>", or "tcp …" without a CA certificate.
    std::string endpoint(const std::string& host, int port) const;

    // The values this launcher was built with.
    static const BuiltInServers& ofThisBuild();
};

} // namespace Launcher
