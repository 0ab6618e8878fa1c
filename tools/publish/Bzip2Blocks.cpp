// SPDX-License-Identifier: GPL-2.0-only
#include "Bzip2Blocks.h"

#include "PublishError.h"

#include <bzlib.h>

#include <limits>
#include <memory>

namespace Publish {

namespace {

// libbz2 ends a block once its run-length stage has put this many bytes into
// it; the margin below 100,000 per unit leaves room for the last run.
constexpr int blockLimit = 100000 * bzip2BlockSize - 19;

constexpr std::uint64_t endOfStreamMarker = 0x177245385090ULL;
constexpr int headerBits = 32; // "BZh" and the block size digit
constexpr int blockCrcOffset = 80; // after the header and the block marker
constexpr int streamEndBits = 48 + 32;

// How many bytes libbz2's run-length stage makes of a run: up to three stay
// as they are, four to 255 become four bytes and a count.
int encodedRunLength(int length)
{
    return length <= 3 ? length : 5;
}

// libbz2 asks for the same few large arrays for every block it compresses.
// Each thread keeps them from one block to the next: fresh ones would be
// mapped and zeroed page by page every time, a tenth of the work.
class KeptArrays {
public:
    void* take(std::size_t size)
    {
        for (std::size_t i = 0; i < _spare.size(); ++i) {
            if (_spare[i].size == size) {
                _inUse.push_back(std::move(_spare[i]));
                _spare.erase(_spare.begin() + std::ptrdiff_t(i));
                return _inUse.back().bytes.get();
            }
        }
        _inUse.push_back({size, std::make_unique<char[]>(size)});
        return _inUse.back().bytes.get();
    }
    void give(void* pointer)
    {
        for (std::size_t i = 0; i < _inUse.size(); ++i) {
            if (_inUse[i].bytes.get() == pointer) {
                _spare.push_back(std::move(_inUse[i]));
                _inUse.erase(_inUse.begin() + std::ptrdiff_t(i));
                return;
            }
        }
    }

private:
    struct Array {
        std::size_t size;
        std::unique_ptr<char[]> bytes;
    };
    std::vector<Array> _inUse;
    std::vector<Array> _spare;
};

thread_local KeptArrays keptArrays;

void* takeArray(void*, int count, int size)
{
    return keptArrays.take(std::size_t(count) * std::size_t(size));
}

void giveArray(void*, void* pointer)
{
    keptArrays.give(pointer);
}

// The stream of one block, as BZ2_bzBuffToBuffCompress makes it, with libbz2's
// arrays kept by the thread.
int compressStream(char* out, unsigned int& length, const char* data, unsigned int size)
{
    bz_stream stream{};
    stream.bzalloc = takeArray;
    stream.bzfree = giveArray;
    int result = BZ2_bzCompressInit(&stream, bzip2BlockSize, 0, 0);
    if (result != BZ_OK)
        return result;
    stream.next_in = const_cast<char*>(data);
    stream.avail_in = size;
    stream.next_out = out;
    stream.avail_out = length;
    result = BZ2_bzCompress(&stream, BZ_FINISH);
    length -= stream.avail_out;
    BZ2_bzCompressEnd(&stream);
    return result == BZ_STREAM_END ? BZ_OK : (result == BZ_FINISH_OK ? BZ_OUTBUFF_FULL : result);
}

std::uint64_t bitsAt(const QByteArray& bytes, std::int64_t from, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        const std::int64_t bit = from + i;
        value = (value << 1) | ((std::uint8_t(bytes[qsizetype(bit / 8)]) >> (7 - bit % 8)) & 1U);
    }
    return value;
}

} // namespace

std::vector<std::int64_t> BlockSplitter::feed(const char* data, std::int64_t size)
{
    // The same steps as libbz2's ADD_CHAR_TO_BLOCK: a run is added to the
    // block when a different byte (or the 256th equal one) arrives, and the
    // block is full once that addition reaches the limit. The byte that
    // caused it starts a run that belongs to the next block.
    std::vector<std::int64_t> starts;
    for (std::int64_t i = 0; i < size; ++i) {
        const int byte = std::uint8_t(data[i]);
        bool added = false;
        if (byte != _runByte && _runLength == 1) {
            _blockBytes += 1;
            _runByte = byte;
            added = true;
        } else if (byte != _runByte || _runLength == 255) {
            if (_runByte < 256) {
                _blockBytes += encodedRunLength(_runLength);
                added = true;
            }
            _runByte = byte;
            _runLength = 1;
        } else {
            ++_runLength;
        }
        if (added && _blockBytes >= blockLimit) {
            starts.push_back(_offset + i);
            _blockBytes = 0;
        }
    }
    _offset += size;
    return starts;
}

CompressedBlock compressBlock(const char* data, std::int64_t size)
{
    // libbz2's documented bound for the compressed size, with room for the
    // stream's header and end.
    const std::int64_t bound = size + size / 100 + 600;
    if (size <= 0 || bound > std::numeric_limits<int>::max())
        throw PublishError(QStringLiteral("cannot compress a block of %1 bytes").arg(size));
    QByteArray stream(qsizetype(bound), Qt::Uninitialized);
    unsigned int length = static_cast<unsigned int>(bound);
    const int result = compressStream(stream.data(), length, data, static_cast<unsigned int>(size));
    if (result != BZ_OK)
        throw PublishError(QStringLiteral("libbz2 failed to compress (error %1)").arg(result));
    stream.truncate(qsizetype(length));

    // The stream is the header, the one block, the end marker with the CRC
    // (which for one block is the block's own) and up to seven zero bits to
    // fill the last byte. The marker cannot match at two places that close.
    CompressedBlock block;
    block.crc = std::uint32_t(bitsAt(stream, blockCrcOffset, 32));
    const std::int64_t total = std::int64_t(stream.size()) * 8;
    int padding = -1;
    for (int candidate = 0; candidate < 8 && total - candidate - streamEndBits > headerBits; ++candidate) {
        const std::int64_t end = total - candidate;
        if (bitsAt(stream, end - streamEndBits, 48) == endOfStreamMarker && bitsAt(stream, end - 32, 32) == block.crc
            && bitsAt(stream, end, candidate) == 0) {
            if (padding >= 0)
                throw PublishError(QStringLiteral("libbz2 wrote a stream whose end cannot be told apart"));
            padding = candidate;
        }
    }
    if (padding < 0)
        throw PublishError(QStringLiteral("libbz2 wrote a stream without its end marker"));
    block.bitCount = total - padding - streamEndBits - headerBits;
    block.bits = stream.mid(headerBits / 8, qsizetype((block.bitCount + 7) / 8));
    return block;
}

StreamJoiner::StreamJoiner()
{
    put('B', 8);
    put('Z', 8);
    put('h', 8);
    put(std::uint64_t('0') + bzip2BlockSize, 8);
}

void StreamJoiner::put(std::uint64_t value, int bits)
{
    _pending = (_pending << bits) | (value & ((std::uint64_t(1) << bits) - 1));
    _pendingBits += bits;
    while (_pendingBits >= 8) {
        _pendingBits -= 8;
        _bytes.append(char((_pending >> _pendingBits) & 0xff));
    }
    _pending &= (std::uint64_t(1) << _pendingBits) - 1;
}

void StreamJoiner::add(const CompressedBlock& block)
{
    const qsizetype wholeBytes = qsizetype(block.bitCount / 8);
    if (_pendingBits == 0) {
        _bytes.append(block.bits.constData(), wholeBytes);
    } else {
        // Each byte out is the bits still waiting followed by the first bits
        // of the next byte in; what is left of that one waits in turn.
        const int shift = _pendingBits;
        const std::uint32_t keep = (1U << shift) - 1;
        const auto* in = reinterpret_cast<const std::uint8_t*>(block.bits.constData());
        const qsizetype start = _bytes.size();
        _bytes.resize(start + wholeBytes);
        auto* out = reinterpret_cast<std::uint8_t*>(_bytes.data() + start);
        std::uint32_t waiting = std::uint32_t(_pending);
        for (qsizetype i = 0; i < wholeBytes; ++i) {
            out[i] = std::uint8_t((waiting << (8 - shift)) | (std::uint32_t(in[i]) >> shift));
            waiting = in[i] & keep;
        }
        _pending = waiting;
    }
    const int rest = int(block.bitCount % 8);
    if (rest > 0)
        put(std::uint8_t(block.bits[wholeBytes]) >> (8 - rest), rest);
    _combinedCrc = ((_combinedCrc << 1) | (_combinedCrc >> 31)) ^ block.crc;
}

void StreamJoiner::finish()
{
    put(endOfStreamMarker >> 24, 24);
    put(endOfStreamMarker & 0xffffff, 24);
    put(_combinedCrc, 32);
    if (_pendingBits > 0)
        put(0, 8 - _pendingBits);
}

QByteArray StreamJoiner::take()
{
    QByteArray bytes;
    bytes.swap(_bytes);
    return bytes;
}

} // namespace Publish
