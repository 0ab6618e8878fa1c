// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace Launcher {

// What the publisher released, as far as the patch engine needs to know it:
// the server's checksums only say that a file arrived as the server meant it,
// not that the publisher made it. When the run has one, the engine writes no
// path that it does not list and renames no file into place whose content it
// does not admit.
class ContentAdmission {
public:
    virtual ~ContentAdmission() = default;

    // Whether the entry at this relative, '/'-separated path (a directory or
    // a file of the server's list) may exist in the installation at all.
    virtual bool lists(const std::string& path) const = 0;

    // Whether this content may be put in place at the path: called with the
    // size and SHA-256 of the decompressed file, after its IcePatch2 checksum
    // checked out and before it is renamed over the target.
    virtual bool admits(const std::string& path, std::uint64_t size,
                        const std::array<unsigned char, 32>& sha256) const = 0;

    // The exact size of the file at the path, where the release says it:
    // decompression stops as soon as a download passes it, and the free
    // space a run needs is counted in these sizes.
    virtual std::optional<std::uint64_t> listedSize(const std::string& path) const
    {
        (void)path;
        return std::nullopt;
    }
};

} // namespace Launcher
