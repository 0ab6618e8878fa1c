#pragma once

#include <IcePatch2/FileServer.h>

#include <QByteArray>

#include <string>

namespace Launcher {

// The content of a file the patch server serves at `path`, fetched straight
// from its compressed copy: no file list is needed, nothing is written. The
// requests grow from a few KiB (a signature is tiny, and every reply is padded
// to the size asked for) and stop where the bzip2 stream ends. Throws
// ReleaseRefused when the content is larger than `limit` bytes or no bzip2
// stream, and the server's Ice errors as they come (FileAccessException for a
// file it does not have).
QByteArray fetchServedFile(const IcePatch2::FileServerPrx& server, const std::string& path, qsizetype limit);

} // namespace Launcher
