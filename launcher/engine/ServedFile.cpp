// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/engine/ServedFile.h"

#include "launcher/engine/Bzip2Decoder.h"

#include <algorithm>

namespace Launcher {

namespace {

constexpr int firstRequest = 16 * 1024;
// Well below Ice's default limit of 1 MiB for a reply.
constexpr int largestRequest = 512 * 1024;

} // namespace

std::string fetchServedFile(const IcePatch2::FileServerPrx& server, const std::string& path, std::uint64_t limit)
{
    const std::string tooLarge = path + " on the patch server is larger than " + std::to_string(limit) + " bytes";
    std::string content;
    Bzip2Decoder decoder(limit, [&content](const unsigned char* data, std::size_t size) {
        content.append(reinterpret_cast<const char*>(data), size);
    });
    // A stream that has not ended after this many compressed bytes is no
    // compressed copy of a file within the limit (bzip2 adds little even to
    // data it cannot shrink).
    const std::uint64_t compressedLimit = limit + limit / 4 + std::uint64_t(64) * 1024;
    Ice::Long position = 0;
    int request = firstRequest;
    for (;;) {
        if (std::uint64_t(position) >= compressedLimit)
            throw UnusableServedFile(tooLarge);
        const Ice::ByteSeq bytes = server->getLargeFileCompressed(path, position, request);
        if (bytes.empty())
            throw UnusableServedFile("the patch server sent nothing of " + path);
        try {
            // What follows the stream's end is the server's padding.
            decoder.feedUntilEnd(bytes.data(), bytes.size());
        } catch (const StreamTooLarge&) {
            throw UnusableServedFile(tooLarge);
        } catch (const CorruptStream& error) {
            throw UnusableServedFile(path + " on the patch server is damaged (" + error.what() + ")");
        }
        if (decoder.ended())
            return content;
        position += Ice::Long(bytes.size());
        request = std::min(request * 2, largestRequest);
    }
}

} // namespace Launcher
