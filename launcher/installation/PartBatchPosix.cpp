// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/installation/InstallRoot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <stdexcept>
#include <system_error>

namespace Launcher {

namespace {

[[noreturn]] void failFlushing(const std::string& path, int error)
{
    if (error == ENOSPC || error == EDQUOT)
        throw std::runtime_error("Not enough free disk space to write `" + path + "'.");
    throw std::runtime_error("cannot write `" + path + "': " + std::generic_category().message(error));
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
    // One syncfs per file system the parts are on (a folder of the
    // installation may be a mount of its own): it returns once every dirty
    // page of that file system is on disk, and reports a write-back error
    // that happened since the descriptor was opened (Linux 5.8 and later).
    std::map<dev_t, std::size_t> fileSystems;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        struct stat info;
        if (::fstat(parts[i]->_fd, &info) != 0)
            failFlushing(_root.absolute(parts[i]->_target), errno);
        fileSystems.emplace(info.st_dev, i);
    }
    for (const auto& fileSystem : fileSystems) {
        const PartFile& first = *parts[fileSystem.second];
        if (::syncfs(first._fd) != 0)
            failFlushing(_root.absolute(first._target), errno);
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        parts[i]->rename();
        renamed(i);
    }
}

} // namespace Launcher
