// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <IcePatch2/FileServer.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Launcher {

// What the server served under a name is no usable file: larger than the
// caller's limit, not one bzip2 stream, or nothing at all. The text says which.
class UnusableServedFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The content of a file the patch server serves at `path`, fetched straight
// from its compressed copy: no file list is needed, nothing is written. The
// requests grow from a few KiB (a signature is tiny, and every reply is padded
// to the size asked for) and stop where the bzip2 stream ends. Throws
// UnusableServedFile when the content is larger than `limit` bytes or no
// bzip2 stream, and the server's Ice errors as they come (FileAccessException
// for a file it does not have).
std::string fetchServedFile(const IcePatch2::FileServerPrx& server, const std::string& path, std::uint64_t limit);

} // namespace Launcher
