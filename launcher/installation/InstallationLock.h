// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/core/NativeHandle.h"

#include <memory>
#include <string>

namespace Launcher {

// Holds the installation for one update run: a second launcher on the same
// installation finds it held and leaves the installation alone. Released when
// destroyed (and by the system when the process ends).
class InstallationLock {
public:
    // Null when another process holds the installation; throws when the
    // directory cannot be opened.
    static std::unique_ptr<InstallationLock> tryAcquire(const std::string& directory);
    ~InstallationLock();
    InstallationLock(const InstallationLock&) = delete;
    InstallationLock& operator=(const InstallationLock&) = delete;

private:
    explicit InstallationLock(NativeHandle fd) : _fd(fd) {}
    NativeHandle _fd;
};

} // namespace Launcher
