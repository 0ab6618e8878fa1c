// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/installation/InstallRoot.h"

#include "launcher/installation/RelativePath.h"
#include "launcher/installation/WindowsFiles.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <vector>

// Not in MinGW's winternl.h; exported by ntdll since Windows NT.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine, PVOID apcContext,
                                               PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                               FILE_INFORMATION_CLASS informationClass, BOOLEAN singleEntry,
                                               PUNICODE_STRING fileName, BOOLEAN restartScan);

namespace Launcher {

using namespace WindowsFiles;

namespace {

constexpr ULONG shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK directoryAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

[[noreturn]] void fail(const std::string& what, const std::string& path, DWORD error)
{
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
        throw std::runtime_error("Not enough free disk space to write `" + path + "'.");
    throw std::runtime_error(what + " `" + path + "': " + reason(error));
}

[[noreturn]] void failWriting(const std::string& path, DWORD error)
{
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
        throw std::runtime_error("Not enough free disk space to write `" + path + "'.");
    throw std::runtime_error("cannot open `" + path + "' for writing: " + reason(error));
}

[[noreturn]] void failReading(const std::string& path, DWORD error)
{
    throw std::runtime_error("cannot open `" + path + "' for reading: " + reason(error));
}

bool isMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY
        || error == ERROR_STOPPED_ON_SYMLINK || error == ERROR_INVALID_NAME;
}

std::vector<std::wstring> components(const std::string& relative, bool& valid)
{
    std::vector<std::wstring> parts;
    valid = true;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t slash = relative.find('/', start);
        const std::size_t end = slash == std::string::npos ? relative.size() : slash;
        const std::string part = relative.substr(start, end - start);
        if (!part.empty() && part != ".") {
            const std::wstring name = wide(part);
            if (!acceptableName(name))
                valid = false;
            parts.push_back(name);
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

std::wstring below(const std::wstring& directory, const std::wstring& name)
{
    if (directory.empty())
        return {};
    return directory.back() == L'\\' ? directory + name : directory + L'\\' + name;
}

// The system's path of a directory below the root, for the check of what was
// opened in it; empty when the root has none.
std::wstring pathBelow(const std::wstring& root, const std::string& relativeDirectory)
{
    if (root.empty())
        return {};
    bool valid = true;
    std::wstring path = root;
    for (const std::wstring& part : components(relativeDirectory, valid))
        path = below(path, part);
    return path;
}

// The name of the last component, as the door opens it.
std::wstring lastName(const std::string& relative)
{
    const std::size_t slash = relative.rfind('/');
    return wide(slash == std::string::npos ? relative : relative.substr(slash + 1));
}

// A real directory beneath `directory`, checked to be no link. Null with the
// last error set when it is not there or not a real directory.
HANDLE openSubdirectory(HANDLE directory, const std::wstring& directoryPath, const std::wstring& name,
                        ACCESS_MASK access = directoryAccess, ULONG share = shareAll)
{
    HANDLE opened = nullptr;
    const NTSTATUS status = openChild(directory, name, access, share, FILE_OPEN, FILE_DIRECTORY_FILE, opened);
    if (!NT_SUCCESS(status)) {
        SetLastError(errorOf(status));
        return nullptr;
    }
    Handle handle(opened);
    Identity identity;
    if (!identify(handle.get(), below(directoryPath, name), identity))
        return nullptr;
    if (identity.link) {
        SetLastError(ERROR_STOPPED_ON_SYMLINK);
        return nullptr;
    }
    return handle.release();
}

// The root once more, as a handle of its own: a duplicate would share the
// root's position in a directory listing with every other thread.
HANDLE reopened(HANDLE root)
{
    const HANDLE handle = ReOpenFile(root, directoryAccess | SYNCHRONIZE, shareAll, FILE_FLAG_BACKUP_SEMANTICS);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

// What stands at the name in the directory, not followed.
InstallRoot::Status statusIn(HANDLE directory, const std::wstring& directoryPath, const std::wstring& name,
                             const std::string& where)
{
    HANDLE opened = nullptr;
    const NTSTATUS status = openChild(directory, name, FILE_READ_ATTRIBUTES, shareAll, FILE_OPEN, 0, opened);
    if (!NT_SUCCESS(status)) {
        const DWORD error = errorOf(status);
        if (isMissing(error) || status == STATUS_DELETE_PENDING)
            return InstallRoot::Status{};
        fail("cannot stat", where, error);
    }
    Handle handle(opened);
    Identity identity;
    if (!identify(handle.get(), below(directoryPath, name), identity))
        fail("cannot stat", where, GetLastError());
    InstallRoot::Status result;
    if (identity.link)
        result.kind = InstallRoot::Kind::Symlink;
    else if (identity.directory)
        result.kind = InstallRoot::Kind::Directory;
    else
        result.kind = InstallRoot::Kind::File;
    // Windows has no execute bit; the stock client records none there either.
    result.executable = false;
    result.size = result.kind == InstallRoot::Kind::File ? identity.size : 0;
    return result;
}

// Removes the entry at the name itself: a link goes, never what it points
// at. A link that the system only shows by following it (Wine's view of a
// POSIX link) cannot be removed without following it, so it stays and the
// call fails. `directoryToo` allows an empty real directory.
void removeIn(HANDLE directory, const std::wstring& directoryPath, const std::wstring& name, bool directoryToo,
              const std::string& what, const std::string& where)
{
    HANDLE opened = nullptr;
    NTSTATUS status = openChild(directory, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, shareAll,
                                FILE_OPEN, 0, opened);
    if (!NT_SUCCESS(status)) {
        const DWORD error = errorOf(status);
        if (error == ERROR_FILE_NOT_FOUND || status == STATUS_DELETE_PENDING)
            return;
        fail(what, where, error);
    }
    Handle handle(opened);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag))
        fail(what, where, GetLastError());
    const bool surrogate =
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
    if (!surrogate) {
        const std::wstring actual = finalPath(handle.get());
        if (actual.empty())
            fail(what, where, GetLastError());
        if (!samePath(actual, below(directoryPath, name)))
            fail(what, where, ERROR_STOPPED_ON_SYMLINK);
        if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !directoryToo)
            fail(what, where, ERROR_DIRECTORY_NOT_SUPPORTED);
    }
    status = markForRemoval(handle.get());
    if (!NT_SUCCESS(status))
        fail(what, where, errorOf(status));
}

void flushDirectory(HANDLE parent, const std::wstring& parentPath, const std::wstring& name, const std::string& where)
{
    // Flushing a directory needs a handle open for writing; file systems that
    // cannot flush one (and Wine) say so, and their renames are as durable as
    // they get.
    Handle directory;
    if (name.empty()) {
        // The root's own handle may only read: the same directory again, for writing.
        const HANDLE writable =
            ReOpenFile(parent, directoryAccess | FILE_ADD_FILE | SYNCHRONIZE, shareAll, FILE_FLAG_BACKUP_SEMANTICS);
        if (writable == INVALID_HANDLE_VALUE)
            fail("cannot open directory", where, GetLastError());
        directory.reset(writable);
    } else {
        directory.reset(openSubdirectory(parent, parentPath, name, directoryAccess | FILE_ADD_FILE));
        if (!directory.get())
            fail("cannot open directory", where, GetLastError());
    }
    if (!FlushFileBuffers(directory.get())) {
        const DWORD error = GetLastError();
        if (error != ERROR_INVALID_FUNCTION && error != ERROR_ACCESS_DENIED && error != ERROR_INVALID_PARAMETER
            && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_HANDLE)
            fail("cannot sync directory", where, error);
    }
}

void writeAll(HANDLE file, const unsigned char* data, std::size_t size, const std::string& where)
{
    while (size > 0) {
        const DWORD chunk = DWORD(std::min<std::size_t>(size, std::size_t{1} << 30));
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr))
            failWriting(where, GetLastError());
        data += written;
        size -= written;
    }
}

} // namespace

InstallRoot::InstallRoot(const std::string& directory, Resolution resolution) : _resolution(resolution)
{
    std::error_code error;
    const std::filesystem::path given(directory.empty() ? std::wstring(L".") : wide(directory));
    const std::filesystem::path whole = std::filesystem::absolute(given, error);
    if (error)
        throw std::runtime_error("cannot get the current directory: " + error.message());
    _path = utf8(whole.lexically_normal().generic_wstring());
    if (_path.size() > 3 && _path.back() == '/')
        _path.pop_back();
    std::filesystem::create_directories(whole, error);
    // Which directory is the installation is the player's choice: a link on
    // the way to it is followed.
    const HANDLE root = CreateFileW(whole.lexically_normal().wstring().c_str(), directoryAccess | SYNCHRONIZE, shareAll,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (root == INVALID_HANDLE_VALUE)
        fail("cannot open", _path, GetLastError());
    _fd = root;
    // Where the file system cannot name the root, the reparse attribute alone
    // tells a link.
    _finalPath = finalPath(root);
}

InstallRoot::~InstallRoot()
{
    if (_fd)
        CloseHandle(_fd);
}

NativeHandle InstallRoot::openDirectory(const std::string& relative) const
{
    bool valid = true;
    const std::vector<std::wstring> parts = components(relative, valid);
    if (!valid) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    Handle current(reopened(_fd));
    if (!current.get())
        return nullptr;
    std::wstring currentPath = _finalPath;
    for (const std::wstring& part : parts) {
        HANDLE next = openSubdirectory(current.get(), currentPath, part);
        if (!next)
            return nullptr;
        current.reset(next);
        currentPath = below(currentPath, part);
    }
    return current.release();
}

NativeHandle InstallRoot::openParent(const std::string& relative, std::string& name) const
{
    const std::size_t slash = relative.rfind('/');
    name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    if (!acceptableName(wide(name))) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    return openDirectory(parentOf(relative));
}

InstallRoot::Status InstallRoot::status(const std::string& relative) const
{
    if (relative.empty() || relative == ".")
        return Status{Kind::Directory, false, 0};
    std::string name;
    Handle parent(openParent(relative, name));
    if (!parent.get()) {
        const DWORD error = GetLastError();
        if (isMissing(error))
            return Status{};
        fail("cannot stat", absolute(relative), error);
    }
    return statusIn(parent.get(), pathBelow(_finalPath, parentOf(relative)), wide(name), absolute(relative));
}

std::vector<InstallRoot::DirectoryEntry> InstallRoot::list(const std::string& relativeDirectory) const
{
    Handle directory(openDirectory(relativeDirectory));
    if (!directory.get())
        fail("cannot read directory", absolute(relativeDirectory), GetLastError());
    const std::wstring directoryPath = pathBelow(_finalPath, relativeDirectory);
    std::vector<DirectoryEntry> entries;
    std::vector<unsigned char> buffer(64 * 1024);
    for (bool first = true;; first = false) {
        IO_STATUS_BLOCK io{};
        const NTSTATUS status =
            NtQueryDirectoryFile(directory.get(), nullptr, nullptr, nullptr, &io, buffer.data(), ULONG(buffer.size()),
                                 FileDirectoryInformation, FALSE, nullptr, first ? TRUE : FALSE);
        if (status == STATUS_NO_MORE_FILES || (first && status == STATUS_NO_SUCH_FILE))
            break;
        if (!NT_SUCCESS(status))
            fail("cannot read directory", absolute(relativeDirectory), errorOf(status));
        std::size_t offset = 0;
        for (;;) {
            const auto* entry = reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(buffer.data() + offset);
            const std::wstring wideName(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            const std::string name = utf8(wideName);
            // A name that is not valid Unicode is no release's: it stays the
            // player's and is not listed.
            if (!name.empty() && wideName != L"." && wideName != L"..") {
                const Status entryStatus =
                    statusIn(directory.get(), directoryPath, wideName, absolute(childPath(relativeDirectory, name)));
                if (entryStatus.kind != Kind::Missing) // gone since it was listed
                    entries.push_back(DirectoryEntry{name, entryStatus});
            }
            if (entry->NextEntryOffset == 0)
                break;
            offset += entry->NextEntryOffset;
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

std::vector<std::string> InstallRoot::names(const std::string& relativeDirectory) const
{
    std::vector<std::string> found;
    for (DirectoryEntry& entry : list(relativeDirectory))
        found.push_back(std::move(entry.name));
    return found;
}

void InstallRoot::ensureDirectory(const std::string& relative) const
{
    bool valid = true;
    const std::vector<std::wstring> parts = components(relative, valid);
    if (!valid)
        failWriting(absolute(relative), ERROR_INVALID_NAME);
    Handle current(reopened(_fd));
    if (!current.get())
        fail("cannot open", _path, GetLastError());
    std::wstring currentPath = _finalPath;
    std::string walked;
    for (const std::wstring& part : parts) {
        if (!walked.empty())
            walked += '/';
        walked += utf8(part);
        if (statusIn(current.get(), currentPath, part, absolute(walked)).kind == Kind::Symlink)
            removeIn(current.get(), currentPath, part, false, "cannot remove", absolute(walked));
        HANDLE created = nullptr;
        const NTSTATUS status =
            openChild(current.get(), part, directoryAccess, shareAll, FILE_CREATE, FILE_DIRECTORY_FILE, created);
        if (NT_SUCCESS(status))
            CloseHandle(created);
        else if (status != STATUS_OBJECT_NAME_COLLISION)
            failWriting(absolute(walked), errorOf(status));
        HANDLE next = openSubdirectory(current.get(), currentPath, part);
        if (!next)
            failWriting(absolute(walked), GetLastError());
        current.reset(next);
        currentPath = below(currentPath, part);
    }
}

namespace {

// The entry itself, beneath its real parent; nothing there is fine.
void removeBelow(NativeHandle parent, const std::wstring& parentPath, const std::string& name, bool directory,
                 const std::string& what, const std::string& where)
{
    if (!parent) {
        // No real directory there: nothing of the installation at the path.
        const DWORD error = GetLastError();
        if (isMissing(error))
            return;
        fail(what, where, error);
    }
    removeIn(parent, parentPath, wide(name), directory, what, where);
}

} // namespace

void InstallRoot::removeFile(const std::string& relative) const
{
    std::string name;
    Handle parent(openParent(relative, name));
    removeBelow(parent.get(), pathBelow(_finalPath, parentOf(relative)), name, false, "cannot remove file",
                absolute(relative));
}

void InstallRoot::removeDirectory(const std::string& relative) const
{
    std::string name;
    Handle parent(openParent(relative, name));
    // A link or a file where the list had a directory is removed as what it is.
    removeBelow(parent.get(), pathBelow(_finalPath, parentOf(relative)), name, true, "cannot remove directory",
                absolute(relative));
}

void InstallRoot::setExecutable(const std::string& relative, bool executable) const
{
    // Windows has no execute bit: whether a file runs is its name's business.
    // The file must still be a file of the installation, as on POSIX.
    (void)executable;
    const Status found = status(relative);
    if (found.kind == Kind::Missing || found.kind == Kind::Symlink)
        fail("cannot change permissions of", absolute(relative),
             found.kind == Kind::Missing ? ERROR_FILE_NOT_FOUND : ERROR_STOPPED_ON_SYMLINK);
}

std::unique_ptr<InstallRoot::PartFile> InstallRoot::createPart(const std::string& relative) const
{
    std::string name;
    Handle parent(openParent(relative, name));
    if (!parent.get())
        failWriting(absolute(relative), GetLastError());
    const std::wstring parentPath = pathBelow(_finalPath, parentOf(relative));
    // Nothing is removed on a guess: the folder may hold the player's own
    // files. The player is told what stands in the way and what to do.
    if (statusIn(parent.get(), parentPath, wide(name), absolute(relative)).kind == Kind::Directory)
        throw std::runtime_error("The installation has a folder `" + absolute(relative)
                                 + "' where the release has a file: move that folder out of the installation and "
                                   "start the launcher again.");
    const std::string part = partNameFor(name);
    removeIn(parent.get(), parentPath, wide(part), false, "cannot remove file",
             absolute(parentOf(relative) + '/' + part));
    HANDLE file = nullptr;
    // FILE_CREATE never goes through anything already at the name.
    const NTSTATUS status = openChild(parent.get(), wide(part), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_CREATE, FILE_NON_DIRECTORY_FILE, file);
    if (!NT_SUCCESS(status))
        failWriting(absolute(relative), errorOf(status));
    return std::unique_ptr<PartFile>(new PartFile(*this, parent.release(), relative, part, file));
}

InstallRoot::PartFile::PartFile(const InstallRoot& root, NativeHandle directory, std::string target, std::string part,
                                NativeHandle fd)
    : _root(root), _directory(directory), _target(std::move(target)), _part(std::move(part)), _fd(fd)
{}

InstallRoot::PartFile::~PartFile()
{
    discard();
    if (_directory)
        CloseHandle(_directory);
}

void InstallRoot::PartFile::write(const unsigned char* data, std::size_t size)
{
    writeAll(_fd, data, size, _root.absolute(_target));
}

void InstallRoot::PartFile::commit(bool executable)
{
    (void)executable; // no execute bit on Windows
    commitWithMode(0);
}

void InstallRoot::PartFile::commitKeepingMode()
{
    commitWithMode(0);
}

void InstallRoot::PartFile::commitWithMode(unsigned mode)
{
    setMode(mode);
    if (!FlushFileBuffers(_fd))
        failWriting(_root.absolute(_target), GetLastError());
    rename();
}

// Permission bits mean nothing to Windows; its files inherit the folder's
// access rules.
unsigned InstallRoot::PartFile::modeFor(bool) const
{
    return 0;
}

void InstallRoot::PartFile::setMode(unsigned) {}

void InstallRoot::PartFile::rename()
{
    // Renamed through its own handle, so no name on the way is looked up again;
    // a file in use at the target (a running program) refuses.
    const NTSTATUS status = renameInto(_fd, _directory, lastName(_target), true);
    if (!NT_SUCCESS(status))
        failWriting(_root.absolute(_target), errorOf(status));
    CloseHandle(_fd);
    _fd = nullptr;
}

void InstallRoot::PartFile::discard() noexcept
{
    if (!_fd)
        return;
    // Marked through its own handle: the temporary name goes, whatever stands
    // at it by now.
    markForRemoval(_fd);
    CloseHandle(_fd);
    _fd = nullptr;
}

void InstallRoot::PartFile::syncData()
{
    if (!FlushFileBuffers(_fd))
        failWriting(_root.absolute(_target), GetLastError());
}

void InstallRoot::PartFile::keep() noexcept
{
    if (!_fd)
        return;
    CloseHandle(_fd);
    _fd = nullptr;
}

std::unique_ptr<InstallRoot::PartFile> InstallRoot::openKeptPart(const std::string& relative, std::uint64_t length,
                                                                 NativeHandle& readable) const
{
    std::string name;
    Handle parent(openParent(relative, name));
    if (!parent.get())
        failWriting(absolute(relative), GetLastError());
    const std::string part = partNameFor(name);
    HANDLE file = nullptr;
    const NTSTATUS status =
        openChild(parent.get(), wide(part), GENERIC_READ | GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_OPEN, FILE_NON_DIRECTORY_FILE, file);
    if (!NT_SUCCESS(status)) {
        if (isMissing(errorOf(status)))
            return nullptr;
        failWriting(absolute(relative), errorOf(status));
    }
    Handle handle(file);
    Identity identity;
    if (!identify(handle.get(), below(pathBelow(_finalPath, parentOf(relative)), wide(part)), identity))
        failWriting(absolute(relative), GetLastError());
    if (identity.link || identity.directory || identity.size < length)
        return nullptr;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFileInformationByHandle(handle.get(), FileEndOfFileInfo, &end, sizeof end)
        || !SetFilePointerEx(handle.get(), position, nullptr, FILE_BEGIN))
        failWriting(absolute(relative), GetLastError());
    // The kept bytes are read through a handle of their own, from the start,
    // while the part's own one stays at the end for what follows.
    readable = ReOpenFile(handle.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          FILE_FLAG_SEQUENTIAL_SCAN);
    if (readable == INVALID_HANDLE_VALUE) {
        readable = nullptr;
        failReading(absolute(relative), GetLastError());
    }
    return std::unique_ptr<PartFile>(new PartFile(*this, parent.release(), relative, part, handle.release()));
}

NativeHandle InstallRoot::openForReading(const std::string& relative) const
{
    std::string name;
    Handle parent(openParent(relative, name));
    if (!parent.get())
        failReading(absolute(relative), GetLastError());
    HANDLE file = nullptr;
    const NTSTATUS status = openChild(parent.get(), wide(name), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, file);
    if (!NT_SUCCESS(status))
        failReading(absolute(relative), errorOf(status));
    Handle handle(file);
    Identity identity;
    if (!identify(handle.get(), below(pathBelow(_finalPath, parentOf(relative)), wide(name)), identity))
        failReading(absolute(relative), GetLastError());
    if (identity.link || identity.directory)
        failReading(absolute(relative), identity.link ? ERROR_STOPPED_ON_SYMLINK : ERROR_INVALID_PARAMETER);
    return handle.release();
}

void InstallRoot::readChunks(NativeHandle fd, const std::string& where,
                             void (*sink)(void*, const unsigned char*, std::size_t), void* context)
{
    Handle file(fd);
    // Left uninitialised: a small file's read touches only the pages it fills.
    constexpr std::size_t bufferSize = std::size_t{256} * 1024;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[bufferSize]);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(fd, buffer.get(), DWORD(bufferSize), &got, nullptr))
            fail("cannot read", where, GetLastError());
        if (got == 0)
            return;
        sink(context, buffer.get(), got);
    }
}

void InstallRoot::syncDirectory(const std::string& relativeDirectory) const
{
    if (relativeDirectory.empty() || relativeDirectory == ".") {
        flushDirectory(_fd, _finalPath, L"", absolute(relativeDirectory));
        return;
    }
    std::string name;
    Handle parent(openParent(relativeDirectory, name));
    if (!parent.get())
        fail("cannot open directory", absolute(relativeDirectory), GetLastError());
    flushDirectory(parent.get(), pathBelow(_finalPath, parentOf(relativeDirectory)), wide(name),
                   absolute(relativeDirectory));
}

std::uint64_t InstallRoot::freeBytes() const
{
    ULARGE_INTEGER available{};
    std::wstring path = std::filesystem::path(wide(_path)).make_preferred().wstring();
    if (path.empty() || path.back() != L'\\')
        path += L'\\';
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr))
        fail("cannot get the free space of", _path, GetLastError());
    return available.QuadPart;
}

NativeHandle InstallRoot::openForAppend(const std::string& relative, bool truncate) const
{
    std::string name;
    Handle parent(openParent(relative, name));
    if (!parent.get())
        failWriting(absolute(relative), GetLastError());
    const std::wstring wideName = wide(name);
    const std::wstring expected = below(pathBelow(_finalPath, parentOf(relative)), wideName);
    // An existing file is opened without any change, and only a new one is
    // created (which never goes through a name already taken): nothing is
    // truncated or created before the check that no link was followed.
    Handle file;
    for (int attempt = 0; attempt < 4 && !file.get(); ++attempt) {
        HANDLE opened = nullptr;
        NTSTATUS status = openChild(parent.get(), wideName, FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE, opened);
        if (status == STATUS_OBJECT_NAME_NOT_FOUND)
            status = openChild(parent.get(), wideName, FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ, FILE_CREATE, FILE_NON_DIRECTORY_FILE, opened);
        if (NT_SUCCESS(status))
            file.reset(opened);
        else if (status != STATUS_OBJECT_NAME_COLLISION)
            failWriting(absolute(relative), errorOf(status));
    }
    if (!file.get())
        failWriting(absolute(relative), ERROR_STOPPED_ON_SYMLINK);
    Identity identity;
    if (!identify(file.get(), expected, identity))
        failWriting(absolute(relative), GetLastError());
    if (identity.link)
        failWriting(absolute(relative), ERROR_STOPPED_ON_SYMLINK);
    if (truncate) {
        FILE_END_OF_FILE_INFO end{};
        if (!SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &end, sizeof end))
            failWriting(absolute(relative), GetLastError());
    }
    return file.release();
}

void InstallRoot::appendDurably(NativeHandle fd, const std::string& data, const std::string& where)
{
    if (data.empty())
        return;
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(fd, zero, nullptr, FILE_END))
        fail("error writing log file", where, GetLastError());
    const auto* next = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t left = data.size();
    while (left > 0) {
        const DWORD chunk = DWORD(std::min<std::size_t>(left, std::size_t{1} << 30));
        DWORD written = 0;
        if (!WriteFile(fd, next, chunk, &written, nullptr))
            fail("error writing log file", where, GetLastError());
        next += written;
        left -= written;
    }
    if (!FlushFileBuffers(fd))
        fail("error writing log file", where, GetLastError());
}

unsigned InstallRoot::mode(const std::string& relative) const
{
    Handle file(openForReading(relative));
    Identity identity;
    if (!identify(file.get(), {}, identity))
        fail("cannot stat", absolute(relative), GetLastError());
    // What the bits would be: Windows knows only the read-only attribute.
    return identity.readOnly ? 0444u : 0666u;
}

void InstallRoot::linkAsBackup(const std::string& relative, const std::string& backup) const
{
    // A running program's file on Windows may be renamed, but neither removed
    // nor replaced, and a second name would not let it be replaced either: it
    // is moved to the backup name, never replacing anything there. The caller
    // renames the new file in at once.
    std::string name;
    Handle parent(openParent(relative, name));
    if (!parent.get())
        fail("cannot move", absolute(relative), GetLastError());
    std::string backupName;
    Handle backupParent(openParent(backup, backupName));
    if (!backupParent.get())
        fail("cannot move", absolute(relative), GetLastError());
    HANDLE opened = nullptr;
    NTSTATUS status =
        openChild(parent.get(), wide(name), DELETE | FILE_READ_ATTRIBUTES, shareAll, FILE_OPEN, 0, opened);
    if (!NT_SUCCESS(status))
        fail("cannot move", absolute(relative), errorOf(status));
    Handle file(opened);
    Identity identity;
    if (!identify(file.get(), below(pathBelow(_finalPath, parentOf(relative)), wide(name)), identity))
        fail("cannot move", absolute(relative), GetLastError());
    if (identity.link || identity.directory)
        fail("cannot move", absolute(relative), identity.link ? ERROR_STOPPED_ON_SYMLINK : ERROR_INVALID_PARAMETER);
    status = renameInto(file.get(), backupParent.get(), wide(backupName), false);
    if (!NT_SUCCESS(status))
        fail("cannot move", absolute(relative), errorOf(status));
}

InstallRoot::OpenDirectory InstallRoot::openDirectoryHandle(const std::string& relative) const
{
    std::string name;
    if (relative.empty() || relative == ".") {
        const HANDLE root = reopened(_fd);
        if (!root)
            fail("cannot open directory", absolute(relative), GetLastError());
        return OpenDirectory(absolute(relative), root);
    }
    Handle parent(openParent(relative, name));
    if (!parent.get())
        fail("cannot open directory", absolute(relative), GetLastError());
    // Not shared for removal: while it is open, neither it nor a folder on the
    // way to it can be renamed, so its path keeps naming it.
    HANDLE directory = openSubdirectory(parent.get(), pathBelow(_finalPath, parentOf(relative)), wide(name),
                                        directoryAccess, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!directory)
        fail("cannot open directory", absolute(relative), GetLastError());
    return OpenDirectory(absolute(relative), directory);
}

InstallRoot::OpenDirectory::OpenDirectory(OpenDirectory&& other) noexcept
    : _absolute(std::move(other._absolute)), _fd(other._fd)
{
    other._fd = nullptr;
}

InstallRoot::OpenDirectory::~OpenDirectory()
{
    if (_fd)
        CloseHandle(_fd);
}

InstallRoot::Kind InstallRoot::OpenDirectory::kind(const std::string& name) const
{
    try {
        return statusIn(_fd, finalPath(_fd), wide(name), _absolute + '/' + name).kind;
    } catch (const std::runtime_error&) {
        return Kind::Missing;
    }
}

void InstallRoot::OpenDirectory::remove(const std::string& name) const
{
    removeIn(_fd, finalPath(_fd), wide(name), false, "cannot remove file", _absolute + '/' + name);
}

void InstallRoot::OpenDirectory::replace(const std::string& from, const std::string& to) const
{
    const std::wstring directoryPath = finalPath(_fd);
    HANDLE opened = nullptr;
    NTSTATUS status = openChild(_fd, wide(from), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_DATA, FILE_SHARE_READ,
                                FILE_OPEN, FILE_NON_DIRECTORY_FILE, opened);
    if (!NT_SUCCESS(status))
        fail("cannot replace", _absolute + '/' + to, errorOf(status));
    Handle file(opened);
    Identity identity;
    if (!identify(file.get(), below(directoryPath, wide(from)), identity))
        fail("cannot replace", _absolute + '/' + to, GetLastError());
    if (identity.link)
        fail("cannot replace", _absolute + '/' + to, ERROR_STOPPED_ON_SYMLINK);
    if (!FlushFileBuffers(file.get()))
        fail("cannot replace", _absolute + '/' + to, GetLastError());
    status = renameInto(file.get(), _fd, wide(to), true);
    if (!NT_SUCCESS(status))
        fail("cannot replace", _absolute + '/' + to, errorOf(status));
}

void InstallRoot::closeFile(NativeHandle fd) noexcept
{
    CloseHandle(fd);
}

} // namespace Launcher
