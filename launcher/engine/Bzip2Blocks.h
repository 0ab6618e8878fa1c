// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Launcher {

// A bzip2 stream is a header and blocks that each decompress on their own;
// only the stream's closing checksum ties them together. A download cut short
// can therefore go on from the start of a block, given the output of the
// blocks before it. Blocks start at any bit, marked by a 48-bit magic number.

// Finds where blocks start, in a stream given piece by piece.
class BlockStartFinder {
public:
    struct Found {
        std::optional<std::uint64_t> startBit;
        std::size_t consumed = 0; // bytes of the piece looked at
    };
    // Looks for the first block starting at or after the bit; until called,
    // nothing is looked for.
    void lookFrom(std::uint64_t bit);
    // `data` are the stream's next bytes. Stops after the byte that completes
    // a block's magic number.
    Found scan(const unsigned char* data, std::size_t size);

private:
    std::uint64_t _window = 0; // the last eight bytes seen
    std::uint64_t _seen = 0;
    std::optional<std::uint64_t> _from;
};

// The stream a decoder needs to go on from a block: a header of the original
// stream's block size, then the bits from that block's start, realigned to
// bytes. The end-of-stream marker is left out, since its checksum covers the
// blocks before the start too; the whole file's checksum is checked anyway.
class ContinuationStream {
public:
    // `level` is the original stream's block-size digit; `streamSize` its
    // length in bytes. The stream's bytes are given from byte startBit / 8 on.
    ContinuationStream(char level, std::uint64_t startBit, std::uint64_t streamSize);

    std::uint64_t firstByte() const { return _startBit / 8; }
    // Appends what the given bytes complete of the continuation to `out`.
    void feed(const unsigned char* data, std::size_t size, std::vector<unsigned char>& out);
    // After the stream's last byte: the rest, up to its end-of-stream marker.
    // Throws CorruptStream when the stream does not end with one.
    void finish(std::vector<unsigned char>& out);

private:
    unsigned char byteAt(std::uint64_t bit) const;
    void emitUpTo(std::uint64_t endBit, std::vector<unsigned char>& out);

    char _level;
    std::uint64_t _startBit;
    std::uint64_t _size;
    std::uint64_t _nextBit;
    std::uint64_t _heldFrom; // the stream offset of _held[0]
    std::vector<unsigned char> _held;
    bool _headerSent = false;
};

} // namespace Launcher
