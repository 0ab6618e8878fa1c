// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/installation/InstallationLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace Launcher {

namespace {

[[noreturn]] void failLocking(const std::string& what, const std::string& path, int error)
{
    throw std::runtime_error(what + " `" + path + "': " + std::generic_category().message(error));
}

} // namespace

// The lock is taken on the directory itself, so no lock file is added to the installation.
std::unique_ptr<InstallationLock> InstallationLock::tryAcquire(const std::string& directory)
{
    // Close-on-exec: the game client and the delta tool must not hold it on.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        failLocking("cannot open", directory, errno);
    for (;;) {
        // An flock belongs to the open file description, so a second call in this same process
        // also gets null while the first lock lives.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return std::unique_ptr<InstallationLock>(new InstallationLock(fd));
        if (errno == EWOULDBLOCK) {
            ::close(fd);
            return nullptr;
        }
        // An interrupted call falls through to another try on the same descriptor.
        if (errno != EINTR) {
            // Saved first, since close may overwrite errno.
            const int error = errno;
            ::close(fd);
            failLocking("cannot lock", directory, error);
        }
    }
}

// Closing the last descriptor of this open drops the flock, so no explicit unlock is needed.
InstallationLock::~InstallationLock()
{
    ::close(_fd);
}

} // namespace Launcher
