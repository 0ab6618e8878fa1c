// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/core/NativeHandle.h"

#include <QString>

#include <cstddef>

namespace Launcher {

// A regular file opened for reading through its own descriptor, closed when the
// object goes. Failures throw PlatformError ("FileError") naming the file, the
// system's reason and `where`.
class ReadOnlyFile {
public:
    ReadOnlyFile(const QString& path, const QString& where);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    qint64 size() const { return _size; }
    // The permission bits (rwx for owner, group and others).
    unsigned permissions() const { return _permissions; }

    // Tells the kernel the file will be read once from start to end, so it reads
    // ahead generously; only a hint, so a refusal changes nothing.
    void adviseSequential() const;

    // Reads until `buffer` is full or the file ends; returns the bytes read, fewer
    // than `capacity` only at the end of the file.
    std::size_t read(char* buffer, std::size_t capacity);

private:
    QString _path;
    QString _where;
    NativeHandle _descriptor = noNativeHandle;
    qint64 _size = 0;
    unsigned _permissions = 0;
};

} // namespace Launcher
