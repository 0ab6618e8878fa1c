// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/core/NativeHandle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Launcher {

// The installation as the patch engine touches it: every operation names a
// relative, '/'-separated path (already checked) and is carried out through a
// descriptor of the installation root, so nothing a server names or a symbolic
// link inside the installation points at can lead it outside. No symbolic link
// below the root is ever followed; a link standing where an entry goes is
// treated as an entry of its own (removed or replaced, never written through).
//
// Every failure throws std::runtime_error naming the absolute path and the
// system's reason, the way the rest of the patch run reports file errors.
// The methods only read the root descriptor, so worker threads may share one.
class InstallRoot {
public:
    enum class Kind { Missing, File, Directory, Symlink, Other };
    struct Status {
        Kind kind = Kind::Missing;
        bool executable = false;
        std::uint64_t size = 0;
    };
    struct DirectoryEntry {
        std::string name;
        Status status;
    };

    class PartBatch;

    // A file being written under a temporary name beside its target.
    class PartFile {
    public:
        ~PartFile();
        PartFile(const PartFile&) = delete;
        PartFile& operator=(const PartFile&) = delete;

        void write(const unsigned char* data, std::size_t size);
        // Sets the owner-execute bit as given, flushes the content to disk and
        // renames it over the target. The directory is synced by the caller
        // (syncDirectory), once for all files renamed into it.
        void commit(bool executable);
        // Renames it over the target with the target's mode when a regular
        // file stands there (an emptied executable stays one), else with its
        // creation mode.
        void commitKeepingMode();
        // With exactly these permission bits.
        void commitWithMode(unsigned mode);
        // Removes the temporary file; the target stays as it was.
        void discard() noexcept;
        // Makes what was written so far durable, for a later run to go on from.
        void syncData();
        // Closes the temporary file and leaves it on disk for a later run.
        void keep() noexcept;

    private:
        friend class InstallRoot;
        friend class PartBatch;
        PartFile(const InstallRoot& root, NativeHandle directory, std::string target, std::string part,
                 NativeHandle fd);
        void setMode(unsigned mode);
        unsigned modeFor(bool executable) const;
        void rename();

        const InstallRoot& _root;
        NativeHandle _directory;
        std::string _target; // relative path
        std::string _part; // name in _directory
        NativeHandle _fd;
    };

    // Parts whose content is complete, made durable together and then renamed
    // over their targets: one flush of the file system for a batch of small
    // files instead of one per file, and still no rename before its file's
    // data is on disk. Parts not renamed are removed when the batch goes.
    class PartBatch {
    public:
        explicit PartBatch(const InstallRoot& root) : _root(root) {}
        // The owner's execute bit is set as commit(executable) sets it.
        void add(std::unique_ptr<PartFile> part, bool executable);
        std::size_t size() const { return _parts.size(); }
        // Flushes the data of every part to disk in one step, then renames
        // the parts in the order they were added, calling `renamed(i)` after
        // the i-th. The first failure throws, and the parts not yet renamed
        // are removed. The directories are synced by the caller, as after
        // commit().
        void commit(const std::function<void(std::size_t)>& renamed);

    private:
        const InstallRoot& _root;
        std::vector<std::unique_ptr<PartFile>> _parts;
    };

    // How paths below the root are resolved: by the kernel in one step where
    // it can (openat2), else one component at a time. Both refuse every link.
    enum class Resolution { Kernel, ComponentWalk };

    // Opens the directory (created when missing), following links on the way
    // to it: which directory is the installation is the player's choice.
    explicit InstallRoot(const std::string& directory, Resolution resolution = Resolution::Kernel);
    ~InstallRoot();
    InstallRoot(const InstallRoot&) = delete;
    InstallRoot& operator=(const InstallRoot&) = delete;

    const std::string& path() const { return _path; }
    std::string absolute(const std::string& relative) const;

    // What stands at the path, the last component not followed. A parent that
    // is missing, or is not a real directory, makes the path Missing.
    Status status(const std::string& relative) const;
    // The entries of a real directory below the root, "." for the root.
    std::vector<DirectoryEntry> list(const std::string& relativeDirectory) const;
    // Only their names, unsorted, without looking at what each one is: a
    // look for a few names among many needs no status of the others.
    std::vector<std::string> names(const std::string& relativeDirectory) const;

    // Creates the directory and any missing parent; a symbolic link standing
    // where one of them goes is removed first. Anything else in the way fails.
    void ensureDirectory(const std::string& relative) const;
    // Removes the entry itself (a link is removed, not followed). Nothing there
    // is fine; a directory that is not empty fails.
    void removeFile(const std::string& relative) const;
    void removeDirectory(const std::string& relative) const;
    void setExecutable(const std::string& relative, bool executable) const;

    // A descriptor of a real directory below the root, for work that must
    // stay in that directory whatever happens to the names on the way to it
    // (the delta tool runs there). Closed when it goes.
    class OpenDirectory {
    public:
        OpenDirectory(OpenDirectory&& other) noexcept;
        ~OpenDirectory();
        OpenDirectory(const OpenDirectory&) = delete;
        OpenDirectory& operator=(const OpenDirectory&) = delete;

        NativeHandle descriptor() const { return _fd; }
        const std::string& absolutePath() const { return _absolute; }
        // What stands at the name in this directory, not followed.
        Kind kind(const std::string& name) const;
        // Removes the entry (nothing there is fine).
        void remove(const std::string& name) const;
        // Renames `from` over `to` in one step and makes it durable; a
        // directory called `to` makes it fail, and both names stay as they were.
        void replace(const std::string& from, const std::string& to) const;

    private:
        friend class InstallRoot;
        OpenDirectory(std::string absolute, NativeHandle fd) : _absolute(std::move(absolute)), _fd(fd) {}
        std::string _absolute; // for messages only
        NativeHandle _fd;
    };
    OpenDirectory openDirectoryHandle(const std::string& relative) const;

    // The permission bits of a regular file, not followed.
    unsigned mode(const std::string& relative) const;
    // Gives the regular file at `relative` the second name `backup` (a hard
    // link, or a durable copy where the file system has none), never
    // replacing anything already called `backup`. The file keeps its name,
    // except on Windows, where a running program's file may only be renamed:
    // there it moves to `backup`.
    void linkAsBackup(const std::string& relative, const std::string& backup) const;
    // The whole content of `from` in a new temporary file for `to`, not yet
    // renamed: a full disk fails here, before anything was moved.
    std::unique_ptr<PartFile> copyToPart(const std::string& from, const std::string& to) const;

    // A new temporary file for the target, in the target's (existing)
    // directory. A directory standing at the target fails now rather than
    // after the download.
    std::unique_ptr<PartFile> createPart(const std::string& relative) const;
    // The temporary file an earlier run kept for the target, cut back to its
    // first `length` bytes, which go to `consume`; written on from there.
    // Null when there is no such file of at least that length.
    template<typename Consumer>
    std::unique_ptr<PartFile> resumePart(const std::string& relative, std::uint64_t length, Consumer consume) const;
    // Reads a regular file, never through a link, in pieces.
    template<typename Consumer>
    void readFile(const std::string& relative, Consumer consume) const;
    // The whole content of a regular file of at most `limit` bytes.
    std::string readSmallFile(const std::string& relative, std::uint64_t limit) const;
    // Replaces the file by one holding `content`, durably: temporary file,
    // fsync, rename, directory fsync.
    void replaceFile(const std::string& relative, const std::string& content) const;
    void syncDirectory(const std::string& relativeDirectory) const;
    std::uint64_t freeBytes() const;

    // A file opened for appending (the change log), written with
    // appendDurably: the data is on disk when it returns.
    NativeHandle openForAppend(const std::string& relative, bool truncate) const;
    static void appendDurably(NativeHandle fd, const std::string& data, const std::string& where);
    static void closeFile(NativeHandle fd) noexcept;

    // Whether a name is one of the temporary files a run makes.
    static bool isPartName(const std::string& name);
    static std::string partNameFor(const std::string& name);
    // The record beside a kept temporary file that says how far it got.
    static bool isResumeName(const std::string& name);
    static std::string resumeNameFor(const std::string& name);
    // The kept temporary file a record is about.
    static std::string partNameOfResumeName(const std::string& resumeName);

private:
    // A descriptor of the real directory at the path (the root for "" or "."),
    // reached without following any link. noNativeHandle with errno (POSIX)
    // or the last error (Windows) set when it fails.
    NativeHandle openDirectory(const std::string& relative) const;
    NativeHandle openParent(const std::string& relative, std::string& name) const;
    NativeHandle openForReading(const std::string& relative) const;
    static void readChunks(NativeHandle fd, const std::string& where,
                           void (*sink)(void*, const unsigned char*, std::size_t), void* context);

    int openBeneath(const std::string& relative, int flags) const;
    std::unique_ptr<PartFile> openKeptPart(const std::string& relative, std::uint64_t length,
                                           NativeHandle& readable) const;

    std::string _path;
    NativeHandle _fd = noNativeHandle;
    Resolution _resolution;
#ifdef _WIN32
    std::wstring _finalPath; // the root as the system names it, to see that no link was followed
#endif
};

template<typename Consumer>
void InstallRoot::readFile(const std::string& relative, Consumer consume) const
{
    const NativeHandle fd = openForReading(relative);
    readChunks(
        fd, absolute(relative),
        [](void* context, const unsigned char* data, std::size_t size) {
            (*static_cast<Consumer*>(context))(data, size);
        },
        &consume);
}

template<typename Consumer>
std::unique_ptr<InstallRoot::PartFile> InstallRoot::resumePart(const std::string& relative, std::uint64_t length,
                                                               Consumer consume) const
{
    NativeHandle readable = noNativeHandle;
    std::unique_ptr<PartFile> part = openKeptPart(relative, length, readable);
    if (!part)
        return part;
    readChunks(
        readable, absolute(relative),
        [](void* context, const unsigned char* data, std::size_t size) {
            (*static_cast<Consumer*>(context))(data, size);
        },
        &consume);
    return part;
}

} // namespace Launcher
