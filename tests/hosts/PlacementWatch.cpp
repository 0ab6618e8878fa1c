// SPDX-License-Identifier: GPL-2.0-only
// Linked into an update run, watches the calls that make the installation's
// temporary files durable and rename them over their targets:
// - a rename of a temporary file whose data was written and not flushed
//   since (by fsync or fdatasync of the file, or syncfs) ends the process
//   with exit code 97 before the rename happens;
// - with TAVREN_KILL_AT_RENAME=N the process kills itself (SIGKILL) just
//   before the N-th rename of a temporary file, as a kill or a power cut can
//   end a batch of them half renamed.
// The definitions here take the place of the C library's for the whole
// program; each makes the system call itself (nothing to look up while the
// program, or a sanitizer's runtime, is still starting).

#include "launcher/installation/InstallRoot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace {

using FileId = std::pair<dev_t, ino_t>;

std::mutex& watchMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Regular files written to since they were last flushed.
std::set<FileId>& unflushed()
{
    static std::set<FileId> files;
    return files;
}

bool regularFile(int fd, FileId& id)
{
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    id = FileId(info.st_dev, info.st_ino);
    return true;
}

void flushed(int fd)
{
    FileId id;
    if (!regularFile(fd, id))
        return;
    std::lock_guard<std::mutex> lock(watchMutex());
    unflushed().erase(id);
}

long killAt()
{
    static const long at = [] {
        const char* value = std::getenv("TAVREN_KILL_AT_RENAME");
        return value ? std::strtol(value, nullptr, 10) : 0L;
    }();
    return at;
}

// Written with the system call itself: the library's write is the one
// watched here.
[[noreturn]] void renamedUnflushed(const char* name)
{
    static const char what[] = "renamed before its data was flushed: ";
    ::syscall(SYS_write, 2, what, sizeof what - 1);
    ::syscall(SYS_write, 2, name, std::strlen(name));
    ::syscall(SYS_write, 2, "\n", 1);
    ::_exit(97);
}

} // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    const ssize_t written = ::syscall(SYS_write, fd, data, size);
    FileId id;
    if (written > 0 && regularFile(fd, id)) {
        std::lock_guard<std::mutex> lock(watchMutex());
        unflushed().insert(id);
    }
    return written;
}

extern "C" int fsync(int fd)
{
    const int result = static_cast<int>(::syscall(SYS_fsync, fd));
    if (result == 0)
        flushed(fd);
    return result;
}

extern "C" int fdatasync(int fd)
{
    const int result = static_cast<int>(::syscall(SYS_fdatasync, fd));
    if (result == 0)
        flushed(fd);
    return result;
}

extern "C" int syncfs(int fd)
{
    // What was written before the call is on disk when it returns; what
    // another thread writes meanwhile may not be.
    std::set<FileId> before;
    {
        std::lock_guard<std::mutex> lock(watchMutex());
        before = unflushed();
    }
    const int result = static_cast<int>(::syscall(SYS_syncfs, fd));
    if (result == 0) {
        std::lock_guard<std::mutex> lock(watchMutex());
        for (const FileId& id : before)
            unflushed().erase(id);
    }
    return result;
}

extern "C" int renameat(int fromDirectory, const char* from, int toDirectory, const char* to)
{
    const char* slash = std::strrchr(from, '/');
    if (Launcher::InstallRoot::isPartName(slash ? slash + 1 : from)) {
        static long renames = 0;
        struct stat info;
        {
            std::lock_guard<std::mutex> lock(watchMutex());
            if (::fstatat(fromDirectory, from, &info, AT_SYMLINK_NOFOLLOW) == 0
                && unflushed().count(FileId(info.st_dev, info.st_ino)) != 0)
                renamedUnflushed(from);
            if (++renames == killAt())
                ::raise(SIGKILL);
        }
    }
    return static_cast<int>(::syscall(SYS_renameat, fromDirectory, from, toDirectory, to));
}
