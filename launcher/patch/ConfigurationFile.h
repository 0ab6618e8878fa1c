// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

#include <cstdint>
#include <string>

namespace Launcher {

// A channel's configuration file as found before Ice reads it. Only a file that
// is not there at all counts as missing: a dangling link, a directory or a file
// that cannot be examined is there, and unusable. Ice itself cannot tell a
// missing file from an unreadable one, and it would read a file of any size
// into memory whole.
struct ConfigurationFileCheck {
    bool missing = false;
    QString problem; // why the file cannot be used; empty when it can
};

constexpr std::uintmax_t largestConfigurationFile = std::uintmax_t{1024} * 1024;

ConfigurationFileCheck checkConfigurationFile(const std::string& path);

} // namespace Launcher
