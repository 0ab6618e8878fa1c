// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/installation/InstallationLock.h"

#include "launcher/installation/WindowsFiles.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace Launcher {

using namespace WindowsFiles;

namespace {

[[noreturn]] void failLocking(const std::string& what, const std::string& path, DWORD error)
{
    throw std::runtime_error(what + " `" + path + "': " + reason(error));
}

} // namespace

std::unique_ptr<InstallationLock> InstallationLock::tryAcquire(const std::string& directory)
{
    // A directory cannot be locked on Windows, and a lock file would be an
    // entry of the installation. What is held instead is a semaphore named
    // after the directory's identity on its volume (the same folder under any
    // path, link or drive letter), with one unit: whoever took it holds the
    // installation, and the system gives it back when its last holder ends,
    // however it ends. Unlike a mutex, it is not tied to the thread that took it.
    const std::wstring path = std::filesystem::path(wide(directory)).wstring();
    Handle folder(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (folder.get() == INVALID_HANDLE_VALUE) {
        folder.release();
        failLocking("cannot open", directory, GetLastError());
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(folder.get(), &information))
        failLocking("cannot open", directory, GetLastError());
    wchar_t name[96];
    std::swprintf(name, sizeof name / sizeof name[0], L"Local\\Norvane.Tavren.Installation.%08lx.%08lx%08lx",
                  static_cast<unsigned long>(information.dwVolumeSerialNumber),
                  static_cast<unsigned long>(information.nFileIndexHigh),
                  static_cast<unsigned long>(information.nFileIndexLow));
    // Not inherited: the game client and the delta tool must not hold it on.
    Handle semaphore(CreateSemaphoreW(nullptr, 1, 1, name));
    if (!semaphore.get())
        failLocking("cannot lock", directory, GetLastError());
    switch (WaitForSingleObject(semaphore.get(), 0)) {
    case WAIT_OBJECT_0:
        return std::unique_ptr<InstallationLock>(new InstallationLock(semaphore.release()));
    case WAIT_TIMEOUT:
        return nullptr;
    default:
        failLocking("cannot lock", directory, GetLastError());
    }
}

InstallationLock::~InstallationLock()
{
    // Giving the unit back lets a launcher that opens the semaphore later in
    // this session have the installation; failing to would only keep it held
    // until this process ends.
    ReleaseSemaphore(_fd, 1, nullptr);
    CloseHandle(_fd);
}

} // namespace Launcher
