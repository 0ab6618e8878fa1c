// SPDX-License-Identifier: GPL-2.0-only
#pragma once

// The Windows half of the door shares these: handles opened one name at a
// time beneath a directory handle (the NT call takes a RootDirectory, so no
// drive letter, device name or "..", and no reparse point at the name, is
// ever interpreted), and the check that what was opened is what was named.
//
// Wine opens a POSIX symbolic link as its target even when asked for the
// reparse point, and shows no reparse attribute; only the handle's final
// path tells. Every open is therefore checked twice: for a name-surrogate
// reparse point (symbolic link, junction, mount point) and for a final path
// other than the directory's own followed by the name.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS
#include <ntstatus.h>
#include <winternl.h>

#include <cstdint>
#include <string>

// Newer than MinGW's winerror.h.
#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#endif
#ifndef ERROR_STOPPED_ON_SYMLINK
#define ERROR_STOPPED_ON_SYMLINK 681L
#endif

namespace Launcher::WindowsFiles {

// Closes a handle when it goes out of scope.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : _handle(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return _handle; }
    void reset(HANDLE handle = nullptr)
    {
        if (_handle)
            CloseHandle(_handle);
        _handle = handle;
    }
    HANDLE release()
    {
        HANDLE handle = _handle;
        _handle = nullptr;
        return handle;
    }

private:
    HANDLE _handle;
};

std::wstring wide(const std::string& utf8);
// Empty when the name is no valid UTF-16 (such a name is nobody's release).
std::string utf8(const std::wstring& text);
// The system's words for a Windows error code.
std::string reason(DWORD error);

// Whether a single name may be opened beneath a directory: not empty, not "."
// or "..", no separator, no stream (':').
bool acceptableName(const std::wstring& name);

// The directory's or file's full path as the system resolves it; empty when
// the file system cannot tell.
std::wstring finalPath(HANDLE handle);
// Whether `path` is `directory` followed by the name, without regard to case
// (the file system decides about case, not the installation).
bool samePath(const std::wstring& path, const std::wstring& expected);

// One name beneath `directory`, the reparse point at it never followed.
// Returns the NT status; `out` holds the handle when it succeeded.
NTSTATUS openChild(HANDLE directory, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                   ULONG options, HANDLE& out);

struct Identity {
    bool directory = false;
    bool link = false; // a name-surrogate reparse point, or not where it was named (Wine)
    std::uint64_t size = 0;
    bool readOnly = false;
};
// What an open handle is; `expectedPath` empty skips the path check. False
// with the last error set when the system cannot tell.
bool identify(HANDLE handle, const std::wstring& expectedPath, Identity& identity);

// Marks the file open at `handle` (opened with DELETE) for removal; its name
// goes when the handle closes (at once where the system has POSIX semantics).
NTSTATUS markForRemoval(HANDLE handle);
// Renames the file open at `handle` (opened with DELETE) to `name` in
// `directory`, in one step.
NTSTATUS renameInto(HANDLE handle, HANDLE directory, const std::wstring& name, bool replace);

DWORD errorOf(NTSTATUS status);

} // namespace Launcher::WindowsFiles
