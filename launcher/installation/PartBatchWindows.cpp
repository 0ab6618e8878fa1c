// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/installation/InstallRoot.h"

#include "launcher/installation/WindowsFiles.h"

#include <windows.h>

#include <stdexcept>

namespace Launcher {

namespace {

[[noreturn]] void failFlushing(const std::string& path, DWORD error)
{
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
        throw std::runtime_error("Not enough free disk space to write `" + path + "'.");
    throw std::runtime_error("cannot write `" + path + "': " + WindowsFiles::reason(error));
}

} // namespace

void InstallRoot::PartBatch::add(std::unique_ptr<PartFile> part, bool executable)
{
    part->setMode(part->modeFor(executable));
    _parts.push_back(std::move(part));
}

void InstallRoot::PartBatch::commit(const std::function<void(std::size_t)>& renamed)
{
    std::vector<std::unique_ptr<PartFile>> parts;
    parts.swap(_parts);
    // Windows has no flush of a whole file system short of the volume's
    // handle, which takes an administrator: each file is flushed, all of them
    // before the first rename.
    for (const std::unique_ptr<PartFile>& part : parts) {
        if (!FlushFileBuffers(part->_fd))
            failFlushing(_root.absolute(part->_target), GetLastError());
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        parts[i]->rename();
        renamed(i);
    }
}

} // namespace Launcher
