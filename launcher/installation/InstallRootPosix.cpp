// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/installation/InstallRoot.h"

#include "launcher/installation/RelativePath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace Launcher {

namespace {

// Carries out InstallRoot's file operations on Linux, relative to a descriptor of the root that
// stays open for the object's lifetime. A path is resolved by openat2 or by a walk over its
// components, mostly to reach the parent directory, and the last name is then handled with an *at
// call that does not follow links. New content goes into a PartFile beside its target and takes
// the target's name only through a rename. Descriptors are held by small owning objects, so an
// exception closes them, and failures leave through the fail helpers with the errno of the call
// that failed.
std::string reason(int error)
{
    return std::generic_category().message(error);
}

// A full disk or an exhausted quota gets the same plain message whichever operation ran into it;
// what is used only for other errors.
[[noreturn]] void fail(const std::string& what, const std::string& path, int error)
{
    if (error == ENOSPC || error == EDQUOT)
        throw std::runtime_error("Not enough free disk space to write `" + path + "'.");
    throw std::runtime_error(what + " `" + path + "': " + reason(error));
}

// Takes the errno as an argument, so callers pass it before another call can change it.
[[noreturn]] void failWriting(const std::string& path, int error)
{
    if (error == ENOSPC || error == EDQUOT)
        throw std::runtime_error("Not enough free disk space to write `" + path + "'.");
    throw std::runtime_error("cannot open `" + path + "' for writing: " + reason(error));
}

[[noreturn]] void failReading(const std::string& path, int error)
{
    throw std::runtime_error("cannot open `" + path + "' for reading: " + reason(error));
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : _fd(fd) {}
    ~Descriptor()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return _fd; }
    // Closes the old descriptor before taking the new one, which lets a walk down the tree hold
    // just one directory between steps.
    void reset(int fd)
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = fd;
    }
    // Gives up ownership: the destructor then finds -1 and closes nothing, and the receiver has to
    // close the descriptor.
    int release()
    {
        const int fd = _fd;
        _fd = -1;
        return fd;
    }

private:
    int _fd;
};

// Empty and "." components are dropped, so "a//./b" gives "a" and "b", while "" and "." give an
// empty list that stands for the root itself.
std::vector<std::string> components(const std::string& relative)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t slash = relative.find('/', start);
        const std::size_t end = slash == std::string::npos ? relative.size() : slash;
        if (end > start && relative.compare(start, end - start, ".") != 0)
            parts.push_back(relative.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

// Expects the result of a stat call that did not follow links; after a following one, Symlink
// could not come up.
InstallRoot::Status statusFrom(const struct stat& info)
{
    InstallRoot::Status status;
    if (S_ISLNK(info.st_mode))
        status.kind = InstallRoot::Kind::Symlink;
    else if (S_ISDIR(info.st_mode))
        status.kind = InstallRoot::Kind::Directory;
    else if (S_ISREG(info.st_mode))
        status.kind = InstallRoot::Kind::File;
    else
        status.kind = InstallRoot::Kind::Other;
    status.executable = (info.st_mode & S_IXUSR) != 0;
    status.size = static_cast<std::uint64_t>(info.st_size);
    return status;
}

// One component at a time, each opened without following a link.
int openByWalk(int root, const std::string& relative, int flags)
{
    const std::vector<std::string> parts = components(relative);
    // The walk starts from a duplicate because current closes each directory it leaves, and the
    // root's own descriptor has to stay open.
    Descriptor current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0)
        return -1;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // The caller's flags apply to the last component only. Opening "a/b/log" with O_CREAT can
        // create log, but a and b must already be real directories. The mode 0666 counts only when
        // a file is created.
        const int stepFlags = last ? flags | O_CLOEXEC | O_NOFOLLOW : O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
        Descriptor next(::openat(current.get(), parts[i].c_str(), stepFlags, 0666));
        if (next.get() < 0)
            return -1;
        current.reset(next.release());
    }
    // With no components the duplicate of the root would be returned, which suits only a caller
    // that asked for a directory. Others get the error a directory deserves.
    if (parts.empty() && (flags & O_DIRECTORY) == 0) {
        errno = EISDIR;
        return -1;
    }
    return current.release();
}

// The kernel resolves the whole path in one step when it can, refusing any
// link and anything outside the root; older kernels get the same walk one
// component at a time.
int resolveBeneath(int root, const std::string& relative, int flags, bool byKernel)
{
#ifdef SYS_openat2
    if (!byKernel)
        return openByWalk(root, relative, flags);
    struct open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = static_cast<std::uint64_t>(flags) | O_CLOEXEC | O_NOFOLLOW;
    // openat2 rejects a mode other than zero when nothing is to be created, so it is set only
    // together with O_CREAT.
    how.mode = (flags & O_CREAT) != 0 ? 0666 : 0;
    // The path may not leave the root, and links are refused in every component, not just the last
    // one as with O_NOFOLLOW alone.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // EAGAIN: a rename elsewhere raced the lookup; a few tries, then the walk.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
        if (fd >= 0)
            return static_cast<int>(fd);
        if (errno == EINTR || errno == EAGAIN)
            continue;
        // ENOSYS means the kernel lacks the call, and EPERM is what a sandbox filter may answer
        // for it. Both lead to the walk; other errors are real answers about the path and go back
        // to the caller in errno.
        if (errno != ENOSYS && errno != EPERM)
            return -1;
        break;
    }
#else
    (void)byKernel;
#endif
    return openByWalk(root, relative, flags);
}

} // namespace

InstallRoot::InstallRoot(const std::string& directory, Resolution resolution) : _resolution(resolution)
{
    std::error_code error;
    std::filesystem::path whole = std::filesystem::absolute(directory.empty() ? "." : directory, error);
    if (error)
        throw std::runtime_error("cannot get the current directory: " + error.message());
    // The path is fixed here, so messages stay right if the working directory changes later. In
    // /home/games, "." becomes "/home/games/." and then "/home/games/", and the slash is cut off
    // below. A lone "/" keeps its slash.
    _path = whole.lexically_normal().string();
    if (_path.size() > 1 && _path.back() == '/')
        _path.pop_back();
    // The error is not looked at here, because the open that follows fails if no directory came of
    // it and reports why.
    std::filesystem::create_directories(_path, error);
    _fd = ::open(_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (_fd < 0)
        fail("cannot open", _path, errno);
}

InstallRoot::~InstallRoot()
{
    if (_fd >= 0)
        ::close(_fd);
}

int InstallRoot::openBeneath(const std::string& relative, int flags) const
{
    return resolveBeneath(_fd, relative, flags, _resolution == Resolution::Kernel);
}

int InstallRoot::openDirectory(const std::string& relative) const
{
    return openBeneath(relative, O_RDONLY | O_DIRECTORY);
}

// For "a/b.txt" it sets name to "b.txt" and opens "a". The name is set even when the open fails;
// the caller owns the descriptor and finds the reason in errno.
int InstallRoot::openParent(const std::string& relative, std::string& name) const
{
    const std::size_t slash = relative.rfind('/');
    name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    return openDirectory(parentOf(relative));
}

InstallRoot::Status InstallRoot::status(const std::string& relative) const
{
    // The root has no parent below itself to look it up in, and it is known to be a directory
    // because it is open as one.
    if (relative.empty() || relative == ".")
        return Status{Kind::Directory, false, 0};
    std::string name;
    Descriptor parent(openParent(relative, name));
    if (parent.get() < 0) {
        // A missing parent, a file in its place, a link on the way and a path leading out of the
        // root all mean that the installation has nothing there. Other errors, such as a lack of
        // permission, must not pass for Missing and are thrown.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EXDEV)
            return Status{};
        fail("cannot stat", absolute(relative), errno);
    }
    struct stat info;
    if (::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return Status{};
        fail("cannot stat", absolute(relative), errno);
    }
    return statusFrom(info);
}

namespace {

// Calls `each` with the directory's descriptor and every name in it but "."
// and "..". Takes the descriptor; `where` is for messages.
template<typename Each>
void readNames(int fd, const std::string& where, Each each)
{
    DIR* opened = ::fdopendir(fd);
    if (!opened) {
        const int error = errno;
        ::close(fd);
        fail("cannot read directory", where, error);
    }
    // From here on the stream owns the descriptor, and closedir closes both, also when each
    // throws.
    const std::unique_ptr<DIR, int (*)(DIR*)> stream(opened, &::closedir);
    for (;;) {
        // readdir returns null at the end and on failure alike, and only errno tells them apart.
        // It is cleared before every call because the callback's own system calls may have left a
        // value in it.
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            each(::dirfd(stream.get()), entry->d_name);
    }
    if (errno != 0)
        fail("cannot read directory", where, errno);
}

} // namespace

std::vector<InstallRoot::DirectoryEntry> InstallRoot::list(const std::string& relativeDirectory) const
{
    const int fd = openDirectory(relativeDirectory);
    if (fd < 0)
        fail("cannot read directory", absolute(relativeDirectory), errno);
    std::vector<DirectoryEntry> entries;
    readNames(fd, absolute(relativeDirectory), [&](int directory, const char* name) {
        struct stat info;
        if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                return; // gone since it was listed
            fail("cannot stat", absolute(childPath(relativeDirectory, name)), errno);
        }
        entries.push_back(DirectoryEntry{name, statusFrom(info)});
    });
    // The system returns names in no particular order; sorting makes the result the same for the
    // same contents.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

std::vector<std::string> InstallRoot::names(const std::string& relativeDirectory) const
{
    const int fd = openDirectory(relativeDirectory);
    if (fd < 0)
        fail("cannot read directory", absolute(relativeDirectory), errno);
    std::vector<std::string> found;
    readNames(fd, absolute(relativeDirectory), [&](int, const char* name) { found.emplace_back(name); });
    return found;
}

void InstallRoot::ensureDirectory(const std::string& relative) const
{
    // Works on a duplicate, since the descriptor is replaced at every level and the root's must
    // survive.
    Descriptor current(::fcntl(_fd, F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0)
        fail("cannot open", _path, errno);
    std::string walked;
    for (const std::string& part : components(relative)) {
        if (!walked.empty())
            walked += '/';
        walked += part;
        struct stat info;
        // The link has to go first: mkdirat would answer EEXIST for it and the open below would
        // then refuse it. Only the link is removed, not what it points at.
        if (::fstatat(current.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
            if (::unlinkat(current.get(), part.c_str(), 0) != 0)
                fail("cannot remove", absolute(walked), errno);
        }
        // An existing entry is accepted for the moment. If it is not a directory, the open that
        // follows fails on O_DIRECTORY, so a file in the way is reported and kept.
        if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
            failWriting(absolute(walked), errno);
        Descriptor next(::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0)
            failWriting(absolute(walked), errno);
        current.reset(next.release());
    }
}

void InstallRoot::removeFile(const std::string& relative) const
{
    std::string name;
    Descriptor parent(openParent(relative, name));
    if (parent.get() < 0) {
        // No real directory there: nothing of the installation at the path.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EXDEV)
            return;
        fail("cannot remove file", absolute(relative), errno);
    }
    // An entry that is already gone counts as removed, so a repeated run does not fail here.
    if (::unlinkat(parent.get(), name.c_str(), 0) != 0 && errno != ENOENT)
        fail("cannot remove file", absolute(relative), errno);
}

void InstallRoot::removeDirectory(const std::string& relative) const
{
    std::string name;
    Descriptor parent(openParent(relative, name));
    if (parent.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EXDEV)
            return;
        fail("cannot remove directory", absolute(relative), errno);
    }
    if (::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return;
    // Kept for the final message, because the calls below overwrite errno.
    const int error = errno;
    // A link or a file where the list had a directory is removed as what it is.
    struct stat info;
    // AT_REMOVEDIR answers ENOTDIR for anything but a directory. The entry is looked at again
    // before the plain unlink, and a directory that is not empty never gets this far.
    if (error == ENOTDIR && ::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && !S_ISDIR(info.st_mode)) {
        if (::unlinkat(parent.get(), name.c_str(), 0) == 0)
            return;
    }
    fail("cannot remove directory", absolute(relative), error);
}

void InstallRoot::setExecutable(const std::string& relative, bool executable) const
{
    const int fd = openBeneath(relative, O_RDONLY);
    if (fd < 0)
        fail("cannot change permissions of", absolute(relative), errno);
    Descriptor file(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0)
        fail("cannot stat", absolute(relative), errno);
    // Anything but a regular file is left alone without an error. Checking and changing go through
    // the same descriptor, so both concern the same file even if its name is reused in between.
    if (!S_ISREG(info.st_mode))
        return;
    // Only the owner's bit changes: 0644 becomes 0744, and 0755 becomes 0655 when the bit is
    // cleared. The mask below strips the file type bits, which st_mode also carries.
    const mode_t mode = executable ? info.st_mode | S_IXUSR : info.st_mode & ~S_IXUSR;
    if (::fchmod(fd, mode & 07777) != 0)
        fail("cannot change permissions of", absolute(relative), errno);
}

std::unique_ptr<InstallRoot::PartFile> InstallRoot::createPart(const std::string& relative) const
{
    std::string name;
    Descriptor parent(openParent(relative, name));
    if (parent.get() < 0)
        failWriting(absolute(relative), errno);
    struct stat info;
    // Nothing is removed on a guess: the folder may hold the player's own
    // files. The player is told what stands in the way and what to do.
    if (::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
        throw std::runtime_error("The installation has a folder `" + absolute(relative)
                                 + "' where the release has a file: move that folder out of the installation and "
                                   "start the launcher again.");
    const std::string part = partNameFor(name);
    // A leftover of an earlier run under this name is removed, since the O_EXCL open below accepts
    // only a file it creates itself. A caller that wants to continue a kept file has to use
    // resumePart instead.
    if (::unlinkat(parent.get(), part.c_str(), 0) != 0 && errno != ENOENT)
        fail("cannot remove file", absolute(parentOf(relative) + '/' + part), errno);
    // 0666: the player's umask decides, as it does for every file the stock
    // client creates.
    const int fd = ::openat(parent.get(), part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        failWriting(absolute(relative), errno);
    // The part takes over both descriptors. It keeps the parent directory open so that the later
    // rename or removal happens in that very directory.
    return std::unique_ptr<PartFile>(new PartFile(*this, parent.release(), relative, part, fd));
}

// Holds a reference to the root, which therefore has to outlive the part.
InstallRoot::PartFile::PartFile(const InstallRoot& root, int directory, std::string target, std::string part, int fd)
    : _root(root), _directory(directory), _target(std::move(target)), _part(std::move(part)), _fd(fd)
{}

InstallRoot::PartFile::~PartFile()
{
    // Does nothing after a commit or keep(), as both leave _fd at -1. Otherwise the temporary file
    // is removed, which needs _directory and so comes before closing it.
    discard();
    if (_directory >= 0)
        ::close(_directory);
}

void InstallRoot::PartFile::write(const unsigned char* data, std::size_t size)
{
    // A single call may write less than asked, so the loop goes on from where it stopped. A size
    // of zero writes nothing.
    while (size > 0) {
        const ssize_t written = ::write(_fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failWriting(_root.absolute(_target), errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void InstallRoot::PartFile::commit(bool executable)
{
    commitWithMode(modeFor(executable));
}

unsigned InstallRoot::PartFile::modeFor(bool executable) const
{
    // As the stock client does: the file keeps the mode it was created with
    // under the umask, and only the owner's execute bit follows the list.
    struct stat info;
    // The mode is read from the temporary file, not from the old target, whose permissions
    // therefore do not carry over on this path.
    if (::fstat(_fd, &info) != 0)
        fail("cannot stat", _root.absolute(_target), errno);
    const mode_t mode = executable ? info.st_mode | S_IXUSR : info.st_mode & ~S_IXUSR;
    return mode & 07777;
}

void InstallRoot::PartFile::commitKeepingMode()
{
    // An emptied file is truncated in place by the stock client: an
    // executable stays one. A new file keeps its creation mode.
    struct stat info;
    const std::size_t slash = _target.rfind('/');
    const std::string name = slash == std::string::npos ? _target : _target.substr(slash + 1);
    // A link at the target is not a regular file, so its mode is not taken; the rename later
    // replaces the link itself.
    if (::fstatat(_directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
        commitWithMode(info.st_mode & 07777);
        return;
    }
    if (::fstat(_fd, &info) != 0)
        fail("cannot stat", _root.absolute(_target), errno);
    commitWithMode(info.st_mode & 07777);
}

void InstallRoot::PartFile::commitWithMode(unsigned mode)
{
    // The order matters: the mode and the content are settled and flushed before the target's name
    // points at them, so a crash leaves the old file or the complete new one. If a step throws,
    // _fd is still open and the destructor removes the temporary file.
    setMode(mode);
    if (::fsync(_fd) != 0)
        failWriting(_root.absolute(_target), errno);
    rename();
}

void InstallRoot::PartFile::setMode(unsigned mode)
{
    struct stat info;
    if (::fstat(_fd, &info) != 0)
        fail("cannot stat", _root.absolute(_target), errno);
    // fchmod is called only when the bits differ, which spares a call for the usual file created
    // with the right mode.
    if ((info.st_mode & 07777) != mode && ::fchmod(_fd, mode) != 0)
        fail("cannot change permissions of", _root.absolute(_target), errno);
}

void InstallRoot::PartFile::rename()
{
    const std::size_t slash = _target.rfind('/');
    const std::string name = slash == std::string::npos ? _target : _target.substr(slash + 1);
    // Both names are in one directory, so the rename is a single step within one file system. It
    // replaces a file or a link at the target.
    if (::renameat(_directory, _part.c_str(), _directory, name.c_str()) != 0)
        failWriting(_root.absolute(_target), errno);
    ::close(_fd);
    // Marks the part as finished. Without this the destructor would close the descriptor a second
    // time and try to remove the temporary name.
    _fd = -1;
}

void InstallRoot::PartFile::syncData()
{
    // fdatasync also writes the new file size, which is needed to read the data back, but may
    // leave out times.
    if (::fdatasync(_fd) != 0)
        failWriting(_root.absolute(_target), errno);
}

void InstallRoot::PartFile::keep() noexcept
{
    if (_fd < 0)
        return;
    ::close(_fd);
    // With -1 here the destructor skips the removal, which is what leaves the file on disk.
    // Nothing is flushed, so syncData() has to come first if the content must survive a crash.
    _fd = -1;
}

std::unique_ptr<InstallRoot::PartFile> InstallRoot::openKeptPart(const std::string& relative, std::uint64_t length,
                                                                 NativeHandle& readable) const
{
    std::string name;
    Descriptor parent(openParent(relative, name));
    if (parent.get() < 0)
        failWriting(absolute(relative), errno);
    const std::string part = partNameFor(name);
    const int fd = ::openat(parent.get(), part.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // No file, or a link under that name, means there is nothing to resume; the caller gets
        // null and can start afresh with createPart.
        if (errno == ENOENT || errno == ELOOP)
            return nullptr;
        failWriting(absolute(relative), errno);
    }
    Descriptor file(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0)
        fail("cannot stat", absolute(relative), errno);
    // A file shorter than the recorded length lacks bytes that were promised, so it is not used.
    // It stays on disk, and createPart removes it when it needs the name.
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) < length)
        return nullptr;
    // Bytes past length are cut off: of 5000 bytes with a length of 4096 the last 904 go. A newly
    // opened descriptor stands at 0, so it is moved to the end, or the next write would overwrite
    // the kept data.
    if (::ftruncate(fd, static_cast<off_t>(length)) != 0 || ::lseek(fd, 0, SEEK_END) < 0)
        failWriting(absolute(relative), errno);
    // The kept bytes are read through a descriptor of their own, from the
    // start, while the part's own one stays at the end for what follows.
    readable = ::openat(parent.get(), part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (readable < 0)
        failReading(absolute(relative), errno);
    // The name was opened twice and could have been given to another file in between. Equal inode
    // and device numbers show that the bytes read and the bytes appended belong to one file.
    struct stat same;
    if (::fstat(readable, &same) != 0 || same.st_ino != info.st_ino || same.st_dev != info.st_dev) {
        ::close(readable);
        readable = -1;
        return nullptr;
    }
    // On success the caller owns readable as well; resumePart passes it to readChunks, which
    // closes it.
    return std::unique_ptr<PartFile>(new PartFile(*this, parent.release(), relative, part, file.release()));
}

void InstallRoot::PartFile::discard() noexcept
{
    // Makes a second call harmless, and a call after a commit or keep() has no effect. Further
    // down, a failed removal is ignored because this also runs in the destructor.
    if (_fd < 0)
        return;
    ::close(_fd);
    _fd = -1;
    ::unlinkat(_directory, _part.c_str(), 0);
}

int InstallRoot::openForReading(const std::string& relative) const
{
    const int fd = openBeneath(relative, O_RDONLY);
    if (fd < 0)
        failReading(absolute(relative), errno);
    struct stat info;
    // Opening a directory for reading succeeds, so the type is checked afterwards. EINVAL stands
    // in as the reason, since no call has failed in that case.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        failReading(absolute(relative), EINVAL);
    }
    return fd;
}

void InstallRoot::readChunks(int fd, const std::string& where, void (*sink)(void*, const unsigned char*, std::size_t),
                             void* context)
{
    // Takes over the descriptor, so it is closed at the end of the file and also when the sink
    // throws, as readSmallFile's does past its limit.
    Descriptor file(fd);
    // Left uninitialised: a small file's read touches only the pages it fills.
    constexpr std::size_t bufferSize = std::size_t{256} * 1024;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[bufferSize]);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.get(), bufferSize);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot read", where, errno);
        }
        if (got == 0)
            return;
        // The sink gets the pieces in order and must copy what it needs, because the next read
        // reuses the buffer. An empty file ends the loop before any call.
        sink(context, buffer.get(), static_cast<std::size_t>(got));
    }
}

void InstallRoot::syncDirectory(const std::string& relativeDirectory) const
{
    Descriptor directory(openDirectory(relativeDirectory));
    if (directory.get() < 0)
        fail("cannot open directory", absolute(relativeDirectory), errno);
    // Makes the names in the directory durable, such as those set by a rename. EINVAL is accepted
    // because some file systems cannot sync a directory.
    if (::fsync(directory.get()) != 0 && errno != EINVAL)
        fail("cannot sync directory", absolute(relativeDirectory), errno);
}

std::uint64_t InstallRoot::freeBytes() const
{
    struct statvfs info;
    if (::fstatvfs(_fd, &info) != 0)
        fail("cannot get the free space of", _path, errno);
    // f_bavail counts the blocks open to ordinary users, without those reserved for root, in units
    // of f_frsize: 1000 blocks of 4096 bytes give 4096000. The cast comes first so that the
    // product is formed in 64 bits.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

int InstallRoot::openForAppend(const std::string& relative, bool truncate) const
{
    // O_APPEND puts each write at the current end of the file. The file is created when missing,
    // but its directory has to exist. The descriptor belongs to the caller, who closes it with
    // closeFile.
    const int fd = openBeneath(relative, O_WRONLY | O_CREAT | O_APPEND | (truncate ? O_TRUNC : 0));
    if (fd < 0)
        failWriting(absolute(relative), errno);
    return fd;
}

void InstallRoot::appendDurably(int fd, const std::string& data, const std::string& where)
{
    const char* next = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail("error writing log file", where, errno);
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    // Empty data costs no flush. A failure may come after part of the data was written, so the
    // file can then end in an incomplete entry.
    if (!data.empty() && ::fdatasync(fd) != 0)
        fail("error writing log file", where, errno);
}

unsigned InstallRoot::mode(const std::string& relative) const
{
    // Going through openForReading makes anything but a regular file an error, and a file that
    // cannot be read as well.
    const int fd = openForReading(relative);
    Descriptor file(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0)
        fail("cannot stat", absolute(relative), errno);
    return info.st_mode & 07777;
}

void InstallRoot::linkAsBackup(const std::string& relative, const std::string& backup) const
{
    std::string name;
    Descriptor parent(openParent(relative, name));
    if (parent.get() < 0)
        fail("cannot move", absolute(relative), errno);
    std::string backupName;
    Descriptor backupParent(openParent(backup, backupName));
    if (backupParent.get() < 0)
        fail("cannot move", absolute(relative), errno);
    struct stat info;
    if (::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        fail("cannot move", absolute(relative), errno);
    if (!S_ISREG(info.st_mode))
        fail("cannot move", absolute(relative), EINVAL);
    // A second name for the file in use: the program never loses its own,
    // and linkat never replaces a name that is taken. linkat does not follow
    // the last component without AT_SYMLINK_FOLLOW.
    if (::linkat(parent.get(), name.c_str(), backupParent.get(), backupName.c_str(), 0) == 0)
        return;
    const int error = errno;
    // These errors say that a hard link is not possible here: unsupported, across file systems, or
    // too many links already. Anything else is final, including EEXIST for a backup name that is
    // taken.
    if (error != EPERM && error != EOPNOTSUPP && error != EXDEV && error != EMLINK)
        fail("cannot move", absolute(relative), error);
    // A file system without hard links (FAT) gets a copy under the backup name.
    if (::fstatat(backupParent.get(), backupName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        fail("cannot move", absolute(relative), EEXIST);
    std::unique_ptr<PartFile> copy = copyToPart(relative, backup);
    // The backup gets the original's permission bits, so a copied executable can still be run.
    copy->commitWithMode(mode(relative));
}

InstallRoot::OpenDirectory InstallRoot::openDirectoryHandle(const std::string& relative) const
{
    const int fd = openDirectory(relative);
    if (fd < 0)
        fail("cannot open directory", absolute(relative), errno);
    return OpenDirectory(absolute(relative), fd);
}

InstallRoot::OpenDirectory::OpenDirectory(OpenDirectory&& other) noexcept
    : _absolute(std::move(other._absolute)), _fd(other._fd)
{
    // Leaves the source without a descriptor, so that only one of the two objects closes it.
    other._fd = -1;
}

InstallRoot::OpenDirectory::~OpenDirectory()
{
    if (_fd >= 0)
        ::close(_fd);
}

InstallRoot::Kind InstallRoot::OpenDirectory::kind(const std::string& name) const
{
    struct stat info;
    // Every failure of the lookup reads as Missing here, unlike in InstallRoot::status, which
    // throws for unexpected ones.
    if (::fstatat(_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Kind::Missing;
    return statusFrom(info).kind;
}

void InstallRoot::OpenDirectory::remove(const std::string& name) const
{
    if (::unlinkat(_fd, name.c_str(), 0) != 0 && errno != ENOENT)
        fail("cannot remove file", _absolute + '/' + name, errno);
}

void InstallRoot::OpenDirectory::replace(const std::string& from, const std::string& to) const
{
    // A reference that only holds the file about to be replaced: the file
    // system frees a replaced archive's blocks when the last reference goes,
    // which takes a good part of a second for hundreds of megabytes. A thread
    // of its own spends that time instead of the caller.
    const int replaced = ::openat(_fd, to.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (::renameat(_fd, from.c_str(), _fd, to.c_str()) != 0) {
        // Saved first, because close may change errno before the message is made.
        const int error = errno;
        if (replaced >= 0)
            ::close(replaced);
        fail("cannot replace", _absolute + '/' + to, error);
    }
    // The rename has already taken effect here; an error says only that its durability is not
    // assured.
    if (::fsync(_fd) != 0 && errno != EINVAL) {
        const int error = errno;
        if (replaced >= 0)
            ::close(replaced);
        fail("cannot sync directory", _absolute, error);
    }
    // Nothing stood at the target, or it could not be opened, so there is no reference to let go.
    if (replaced < 0)
        return;
    // The descriptor is captured by value because the thread may outlive this call. If no thread
    // can be started, it is closed here, which costs time but leaks nothing.
    try {
        std::thread([replaced] { ::close(replaced); }).detach();
    } catch (const std::system_error&) {
        ::close(replaced);
    }
}

void InstallRoot::closeFile(int fd) noexcept
{
    ::close(fd);
}

} // namespace Launcher
