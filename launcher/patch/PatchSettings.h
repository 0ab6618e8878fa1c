#pragma once

#include <Ice/Properties.h>

#include <array>
#include <string>

namespace Launcher {

// The eleven settings of one patch run, read from the channel's configuration
// file (or the command line) with the built-in defaults below.
struct PatchSettings {
    std::string directory;
    std::string thorough;
    std::string remove;
    std::array<std::string, 4> endpoints;
    std::array<std::string, 4> prepatchEndpoints;

    // Reads the settings in their fixed order.
    static PatchSettings read(const Ice::PropertiesPtr& properties);
};

// The built-in endpoint of a host and port: "tcp -h <host> -p <port>".
std::string builtInEndpoint(const std::string& host, int port);

// The configuration file of a patch channel, relative to the installation root.
std::string configurationFileFor(const std::string& channel);

} // namespace Launcher
