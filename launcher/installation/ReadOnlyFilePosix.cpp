// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/installation/ReadOnlyFile.h"

#include "launcher/installation/FileError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Launcher {

ReadOnlyFile::ReadOnlyFile(const QString& path, const QString& where) : _path(path), _where(where)
{
    // O_NONBLOCK keeps a FIFO put in the file's place from blocking the open; it
    // is refused below anyway and means nothing for regular files.
    _descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (_descriptor < 0)
        throw fileError(QStringLiteral("open"), _path, errno, _where);
    struct stat status {};
    if (::fstat(_descriptor, &status) != 0) {
        const int error = errno;
        ::close(_descriptor);
        throw fileError(QStringLiteral("open"), _path, error, _where);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(_descriptor);
        if (S_ISDIR(status.st_mode))
            throw fileError(QStringLiteral("open"), _path, EISDIR, _where);
        throw fileError(QStringLiteral("open"), _path, QStringLiteral("Not a regular file"), _where);
    }
    _size = status.st_size;
    _permissions = status.st_mode & 0777;
}

ReadOnlyFile::~ReadOnlyFile()
{
    // Nothing was written through this descriptor, so a failing close loses no
    // data and there is nothing to report.
    ::close(_descriptor);
}

void ReadOnlyFile::adviseSequential() const
{
    ::posix_fadvise(_descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::size_t ReadOnlyFile::read(char* buffer, std::size_t capacity)
{
    std::size_t filled = 0;
    while (filled < capacity) {
        const ssize_t count = ::read(_descriptor, buffer + filled, capacity - filled);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw fileError(QStringLiteral("read"), _path, errno, _where);
        }
        if (count == 0)
            break;
        filled += std::size_t(count);
    }
    return filled;
}

} // namespace Launcher
