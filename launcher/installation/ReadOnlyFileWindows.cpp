// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/installation/ReadOnlyFile.h"

#include "launcher/installation/FileError.h"
#include "launcher/installation/WindowsFiles.h"

#include <QDir>

#include <algorithm>

namespace Launcher {

namespace {

QString systemReason(DWORD error)
{
    return qt_error_string(int(error));
}

} // namespace

ReadOnlyFile::ReadOnlyFile(const QString& path, const QString& where) : _path(path), _where(where)
{
    // Shared for reading and for renaming, so that a launcher comparing a
    // running program with its replacement does not stop the swap; a link at
    // the name is opened as itself and refused below.
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE handle =
        CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw fileError(QStringLiteral("open"), _path, systemReason(GetLastError()), _where);
    _descriptor = handle;
    WindowsFiles::Identity identity;
    if (!WindowsFiles::identify(handle, {}, identity)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        throw fileError(QStringLiteral("open"), _path, systemReason(error), _where);
    }
    if (identity.directory || identity.link || GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        if (identity.link)
            throw fileError(QStringLiteral("open"), _path, systemReason(ERROR_STOPPED_ON_SYMLINK), _where);
        if (identity.directory)
            throw fileError(QStringLiteral("open"), _path, QStringLiteral("Is a directory"), _where);
        throw fileError(QStringLiteral("open"), _path, QStringLiteral("Not a regular file"), _where);
    }
    _size = qint64(identity.size);
    // Windows keeps no permission bits; the read-only attribute is the one
    // that exists.
    _permissions = identity.readOnly ? 0444u : 0666u;
}

ReadOnlyFile::~ReadOnlyFile()
{
    // Nothing was written through this handle, so a failing close loses no
    // data and there is nothing to report.
    CloseHandle(_descriptor);
}

void ReadOnlyFile::adviseSequential() const
{
    // The file was opened for sequential reading already (FILE_FLAG_SEQUENTIAL_SCAN).
}

std::size_t ReadOnlyFile::read(char* buffer, std::size_t capacity)
{
    std::size_t filled = 0;
    while (filled < capacity) {
        const DWORD chunk = DWORD(std::min<std::size_t>(capacity - filled, std::size_t{1} << 30));
        DWORD count = 0;
        if (!ReadFile(_descriptor, buffer + filled, chunk, &count, nullptr))
            throw fileError(QStringLiteral("read"), _path, systemReason(GetLastError()), _where);
        if (count == 0)
            break;
        filled += count;
    }
    return filled;
}

} // namespace Launcher
