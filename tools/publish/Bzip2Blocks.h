// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace Publish {

// The pieces of a bzip2 stream that libbz2 (block size 5, as icepatch2calc
// uses it) would write for a file, made independently of each other so that
// they can be compressed on several cores and joined into exactly the bytes a
// single libbz2 stream holds. A bzip2 block depends only on the input bytes
// that went into it; where one block ends is fixed by libbz2's first,
// run-length stage, which BlockSplitter repeats.

// libbz2's block size in units of 100,000 bytes, as icepatch2calc sets it.
inline constexpr int bzip2BlockSize = 5;

// Finds where libbz2 starts a new block, fed the file's bytes in order.
class BlockSplitter {
public:
    // Feeds the next bytes; returns the offsets (counted from the start of the
    // file) at which a new block starts, in increasing order.
    std::vector<std::int64_t> feed(const char* data, std::int64_t size);

private:
    std::int64_t _offset = 0;
    int _blockBytes = 0; // what the current block holds after the run-length stage
    int _runByte = 256; // the byte of the run not yet added to a block; 256: none
    int _runLength = 0;
};

// One block compressed on its own: its bits as they appear inside a stream
// (without the stream's header and end), and the CRC of its input.
struct CompressedBlock {
    QByteArray bits; // the bit string, most significant bit first
    std::int64_t bitCount = 0;
    std::uint32_t crc = 0;
};

// Compresses one block's input (all of it goes into one block: the splitter's
// boundaries guarantee that). Throws PublishError when libbz2 fails.
CompressedBlock compressBlock(const char* data, std::int64_t size);

// Joins blocks, in order, into one bzip2 stream. The bytes are taken out as
// they are complete, so that a large file need not be held whole.
class StreamJoiner {
public:
    StreamJoiner();

    void add(const CompressedBlock& block);
    // Appends the stream's end: its marker, the combined CRC and the padding
    // to a whole byte.
    void finish();
    // The complete bytes written since the last call.
    QByteArray take();

private:
    void put(std::uint64_t value, int bits);

    QByteArray _bytes;
    std::uint64_t _pending = 0; // bits not yet forming a whole byte, in the low end
    int _pendingBits = 0;
    std::uint32_t _combinedCrc = 0;
};

} // namespace Publish
